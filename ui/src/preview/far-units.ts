// The window's units whose content it let go of. A converted document of a few megabytes held
// whole as elements off the page takes hundreds of megabytes, several times its HTML: a unit
// once drawn and measured (or estimated) keeps only its own element, emptied, with its content
// as sanitised HTML and what the page asks of it without drawing it: the ids within it (for
// #anchors), its task boxes (for their numbering) and what its height estimate reads. A copy
// for the pane is read back from that HTML, so it is the element the converter and sanitiser
// made.
import { summaryOf, type UnitSummary } from "./window-units";

/** What an emptied unit keeps of its content. */
export interface FarContent {
  /** The element's content as sanitised HTML. */
  html: string;
  /** The ids of the elements within it, in document order (the unit's own is on the unit). */
  ids: string[];
  /** Its task boxes. */
  boxes: number;
  summary: UnitSummary;
}

export const TASK_BOX_SELECTOR = 'input[type="checkbox"]';

/**
 * Units kept whole: the ones the page changes in place (a diagram drawn into its block, the
 * list of notes that edits change item by item) or reads by position over the whole document
 * (the drawings' style elements, paired with their copies' in order).
 */
const KEPT_WHOLE_SELECTOR = ".mermaid-block, style, section[data-footnotes]";

/** Whether `unit` may be emptied: an element with content that the page never changes in place. */
export function mayEmpty(unit: ChildNode): unit is Element {
  if (!(unit instanceof Element) || !unit.hasChildNodes()) return false;
  return !unit.matches(KEPT_WHOLE_SELECTOR) && unit.querySelector(KEPT_WHOLE_SELECTOR) === null;
}

/** Empties `unit`, answering what it keeps of its content. */
export function empty(unit: Element): FarContent {
  const content: FarContent = {
    html: unit.innerHTML,
    ids: Array.from(unit.querySelectorAll("[id]"), (element) => element.id),
    boxes: unit.querySelectorAll(TASK_BOX_SELECTOR).length,
    summary: summaryOf(unit),
  };
  unit.replaceChildren();
  return content;
}

/**
 * A whole copy of the emptied `unit`, its content read back from `content` in the unit's own
 * context (a table's rows as a table's, a code block's leading line break kept), the inverse of
 * the serialising that made it.
 */
export function filledCopy(unit: Element, content: FarContent): Element {
  const copy = unit.cloneNode(false) as Element;
  copy.innerHTML = content.html;
  return copy;
}
