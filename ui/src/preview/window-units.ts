// What the preview's window takes as its units and how it estimates them: each top-level node
// of the converted document, save a table of many rows (or of few rows of many cells), a long
// list, the list of notes and a long code block, whose rows, items or runs of lines are units
// of their own after the node itself (which stands for its start: a table's header, a list's
// margin, a code block's language). The pane draws such a node as a frame: a copy of it holding
// its start and only the rows, items or runs in the window.
import { CODE_RUN_CLASS } from "./code-runs";

/** Line height and character width assumed by the estimates, in pixels (the preview's type at its usual size). */
const ESTIMATED_LINE_PX = 28;
const ESTIMATED_CHAR_PX = 8;
/** A line of code as the preview draws it: 12.6 px type, 1.55 lines apart. */
const ESTIMATED_CODE_LINE_PX = 19.5;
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
  /** A run of lines of a long code block (see code-runs). */
  codeRun: boolean;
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
  const codeRun = tag === "SPAN" && element!.classList.contains(CODE_RUN_CLASS);
  let lines = 1;
  if (codeBlock || codeRun) for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
  // A run ends with its last line's break, save the block's last run.
  if (codeRun && text.endsWith("\n")) lines--;
  return {
    tag,
    codeBlock,
    codeRun,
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
  if (summary.codeRun) return summary.lines * ESTIMATED_CODE_LINE_PX;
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

/** The runs of a long code block, when its code element holds nothing else. */
function codeRunsOf(node: Element): SplitNode | null {
  const body = node.querySelector(":scope > pre > code");
  if (body === null || body.childElementCount < 2 || body.childNodes.length !== body.childElementCount) return null;
  const parts = Array.from(body.children);
  return parts.every((part) => part.tagName === "SPAN" && part.classList.contains(CODE_RUN_CLASS)) ? { body, parts } : null;
}

/**
 * The rows of a table (its header, then one body), the items of a list or of the list of notes
 * (its heading, then the list), when there are more than SPLIT_PARTS of them, and the runs of
 * lines of a long code block; null for any other node. A reversed list numbers its items from
 * its end, which a frame holding some of them could not say.
 */
export function splitOf(node: ChildNode): SplitNode | null {
  if (!(node instanceof Element)) return null;
  if (node.tagName === "DIV" && node.classList.contains("code-block")) return codeRunsOf(node);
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

/**
 * A copy of a split node without its parts: a table with its header and an empty body, an
 * empty list (after its heading), a code block with its language and an empty code element.
 * Every element from the node down to its body is copied alone, the elements beside them whole.
 */
export function frameOf(node: Element, split: SplitNode): Frame {
  const root = node.cloneNode(false) as Element;
  const path: Element[] = [];
  for (let at = split.body; at !== node && at.parentElement !== null; at = at.parentElement) path.unshift(at);
  let original: Element = node;
  let copy = root;
  for (const step of path) {
    let stepCopy: Element | null = null;
    for (const child of original.children) {
      if (child !== step) {
        copy.appendChild(child.cloneNode(true));
        continue;
      }
      stepCopy = step.cloneNode(false) as Element;
      copy.appendChild(stepCopy);
    }
    original = step;
    copy = stepCopy!;
  }
  return { root, body: copy };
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
  if (node.classList.contains("code-block")) return ESTIMATED_LINE_PX + ESTIMATED_BLOCK_EXTRA_PX * 2;
  const headerRows = node.tagName === "TABLE" ? node.querySelectorAll(":scope > thead > tr").length : 0;
  return headerRows * (ESTIMATED_LINE_PX + 8) + ESTIMATED_BLOCK_EXTRA_PX;
}

