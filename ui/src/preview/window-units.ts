// What the preview's window takes as its units and how it estimates them: each top-level node
// of the converted document, save a table of many rows (or of few rows of many cells), a long
// list and the list of notes, whose rows or items are units of their own after the node itself
// (which stands for its start: a table's header, a list's margin). The pane draws such a node as
// a frame: a copy of it holding its start and only the rows or items in the window.

/** Line height and character width assumed by the estimates, in pixels (the preview's type at its usual size). */
const ESTIMATED_LINE_PX = 28;
const ESTIMATED_CHAR_PX = 8;
const ESTIMATED_CODE_LINE_PX = 22;
/** Space a block takes beyond its lines: its margin, and a code block's or table's padding. */
const ESTIMATED_BLOCK_EXTRA_PX = 18;
const HEADING = /^H[1-6]$/;

/**
 * What the estimates read of a top-level node: its kind and the counts of its text, lines, rows
 * and items. A node whose content the window let go of (see far-units) keeps only this.
 */
export interface UnitSummary {
  /** The element's tag; "" for a text node. */
  tag: string;
  codeBlock: boolean;
  chars: number;
  /** A text node of white space only (between blocks, it takes no room). */
  blank: boolean;
  lines: number;
  rows: number;
  items: number;
}

/** The summary of `node` that `estimateFrom` reads. */
export function summaryOf(node: ChildNode): UnitSummary {
  const text = node.textContent ?? "";
  const element = node instanceof Element ? node : null;
  const tag = element?.tagName ?? "";
  const codeBlock = element !== null && (tag === "PRE" || element.classList.contains("code-block"));
  let lines = 1;
  if (codeBlock) for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
  return {
    tag,
    codeBlock,
    chars: text.length,
    blank: element === null && text.trim() === "",
    lines,
    rows: tag === "TABLE" ? element!.querySelectorAll("tr").length : 0,
    items: tag === "UL" || tag === "OL" ? element!.querySelectorAll("li").length : 0,
  };
}

/** The estimated height of a top-level node not drawn yet, from its text and kind. */
export function estimateHeight(node: ChildNode, width: number): number {
  return estimateFrom(summaryOf(node), width);
}

/** The estimated height of a node of `summary` at `width`. */
export function estimateFrom(summary: UnitSummary, width: number): number {
  const { tag, chars } = summary;
  if (tag === "") return summary.blank ? 0 : ESTIMATED_LINE_PX;
  const perLine = Math.max(20, Math.floor(width / ESTIMATED_CHAR_PX));
  const wrapped = (count: number) => Math.max(1, Math.ceil(count / perLine));
  if (tag === "HR") return ESTIMATED_BLOCK_EXTRA_PX * 2;
  if (HEADING.test(tag)) return wrapped(chars * 1.5) * ESTIMATED_LINE_PX * 1.4 + ESTIMATED_BLOCK_EXTRA_PX * 2;
  if (summary.codeBlock) return summary.lines * ESTIMATED_CODE_LINE_PX + ESTIMATED_BLOCK_EXTRA_PX * 2;
  if (tag === "TABLE") return summary.rows * (ESTIMATED_LINE_PX + 8) + ESTIMATED_BLOCK_EXTRA_PX;
  if (tag === "TR") return ESTIMATED_LINE_PX + 8;
  if (tag === "LI") return wrapped(chars) * ESTIMATED_LINE_PX;
  if (tag === "UL" || tag === "OL") return Math.max(summary.items, wrapped(chars)) * ESTIMATED_LINE_PX + ESTIMATED_BLOCK_EXTRA_PX;
  return wrapped(chars) * ESTIMATED_LINE_PX + ESTIMATED_BLOCK_EXTRA_PX;
}

/** Rows or items a table or list must have before they are units of the window of their own. */
export const SPLIT_PARTS = 32;
/**
 * Cells past which a table's rows are units of their own however few: a row added to a table
 * drawn whole copied the whole table again (ten rows of 1,000 cells, each copy 30 to 170 ms).
 */
export const SPLIT_CELLS = 2000;

/** Where the parts of a split node are in the model (its table body, the list itself) and the parts. */
export interface SplitNode {
  body: Element;
  parts: Element[];
}

/** The element children of `element` when all of them have the tag `tag`; null otherwise. */
function childrenTagged(element: Element, tag: string): Element[] | null {
  const children = Array.from(element.children);
  return children.every((child) => child.tagName === tag) ? children : null;
}

/**
 * The rows of a table (its header, then one body), the items of a list or of the list of notes
 * (its heading, then the list), when there are more than SPLIT_PARTS of them; null for any
 * other node. A reversed list numbers its items from its end, which a frame holding some of
 * them could not say.
 */
export function splitOf(node: ChildNode): SplitNode | null {
  if (!(node instanceof Element)) return null;
  let body: Element | null = null;
  if (node.tagName === "TABLE") {
    const sections = Array.from(node.children);
    const tbody = sections.at(-1);
    const headOnly = sections.slice(0, -1).every((section) => section.tagName === "THEAD");
    if (tbody?.tagName === "TBODY" && sections.length <= 2 && headOnly) body = tbody;
  } else if (node.tagName === "UL" || node.tagName === "OL") {
    body = node;
  } else if (node.tagName === "SECTION" && node.hasAttribute("data-footnotes") && node.lastElementChild?.tagName === "OL") {
    body = node.lastElementChild;
  }
  if (body === null || body.hasAttribute("reversed") || body.childElementCount <= 1) return null;
  const wide = body.tagName === "TBODY" && body.childElementCount * (body.firstElementChild?.childElementCount ?? 0) > SPLIT_CELLS;
  if (body.childElementCount <= SPLIT_PARTS && !wide) return null;
  const parts = childrenTagged(body, body.tagName === "TBODY" ? "TR" : "LI");
  return parts === null ? null : { body, parts };
}

/** A split node's copy in the pane: its start and the parts in the window. */
export interface Frame {
  root: Element;
  /** Where the parts' copies go in the frame. */
  body: Element;
}

/** A copy of a split node without its parts: a table with its header and an empty body, an empty list (after its heading). */
export function frameOf(node: Element, split: SplitNode): Frame {
  const root = node.cloneNode(false) as Element;
  if (split.body === node) return { root, body: root };
  for (const section of node.children) {
    if (section !== split.body) root.appendChild(section.cloneNode(true));
  }
  const body = split.body.cloneNode(false) as Element;
  root.appendChild(body);
  return { root, body };
}

/** Gives a frame of an ordered list the number its first item drawn has in the list (the `from`th item). */
export function numberFrom(list: HTMLOListElement, frame: Element, from: number): void {
  const start = list.getAttribute("start");
  if (from === 0) {
    if (start === null) frame.removeAttribute("start");
    else frame.setAttribute("start", start);
    return;
  }
  const first = Number.parseInt(start ?? "1", 10);
  frame.setAttribute("start", String((Number.isNaN(first) ? 1 : first) + from));
}

/** The estimated height of a split node's start: a table's header rows, a list's margin. */
export function estimateStart(node: Element): number {
  const headerRows = node.tagName === "TABLE" ? node.querySelectorAll(":scope > thead > tr").length : 0;
  return headerRows * (ESTIMATED_LINE_PX + 8) + ESTIMATED_BLOCK_EXTRA_PX;
}

