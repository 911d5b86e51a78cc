// What the preview reads of its whole document through the window, units emptied or not (see
// far-units), converted or not (see far-blocks): the unit holding an #anchor's element, a task
// box's place among all the document's boxes, and a copy of the whole document.
import { TASK_BOX_SELECTOR } from "./far-units";
import type { PreviewWindow } from "./preview-window";

/** An id of the rendered document and the unit of the window holding its element: the element itself, or one within it. */
export interface Anchor {
  id: string;
  unit: ChildNode;
  within: boolean;
}

/** The first element with `id` in the rendered document and the unit holding it; null when the document has none. */
export function anchorOf(window: PreviewWindow, id: string): Anchor | null {
  for (const unit of window.unitsInOrder()) {
    if (!(unit instanceof Element)) continue;
    if (unit.id === id) return { id, unit, within: false };
    const ids = window.farContent(unit)?.ids ?? ownElements(window, unit, "[id]").map((element) => element.id);
    if (ids.includes(id)) return { id, unit, within: true };
  }
  return null;
}

/** The anchor's element as drawn in `copy`, the copy of its unit. */
export function drawnAnchor(copy: ChildNode | null, anchor: Anchor): Element | null {
  if (!(copy instanceof Element)) return null;
  if (!anchor.within) return copy;
  for (const candidate of copy.querySelectorAll("[id]")) if (candidate.id === anchor.id) return candidate;
  return null;
}

/** The place of `box`, a task box drawn in the pane, among all boxes of the rendered document; -1 for a box not drawn by the window. */
export function taskBoxIndex(window: PreviewWindow, box: HTMLInputElement): number {
  const unit = window.unitOf(box);
  const copy = unit === null ? null : window.copyOf(unit);
  if (unit === null || !(copy instanceof Element)) return -1;
  const within = Array.from(copy.querySelectorAll(TASK_BOX_SELECTOR)).indexOf(box);
  const before = boxesBefore(window, unit);
  return within < 0 || before < 0 ? -1 : before + within;
}

/** The boxes of the rendered document before the unit `unit`, emptied units' among them; -1 when it is not the document's. */
function boxesBefore(window: PreviewWindow, unit: ChildNode): number {
  let count = 0;
  for (const each of window.unitsInOrder()) {
    if (each === unit) return count;
    if (each instanceof Element) count += window.farContent(each)?.boxes ?? ownElements(window, each, TASK_BOX_SELECTOR).length;
  }
  return -1;
}

/** The elements matching `selector` within the unit `unit` (itself left out) that are its own, not its parts'. */
function ownElements(window: PreviewWindow, unit: Element, selector: string): Element[] {
  const found = Array.from(unit.querySelectorAll(selector));
  return window.isSplit(unit) ? found.filter((element) => window.unitHolding(element) === unit) : found;
}

/**
 * A copy of the rendered document `model` with all its content, and each of its nodes' copy:
 * units that stand for blocks not converted yet are converted for the copy alone by
 * `convertWaiting`, a run of them at a time.
 */
export function wholeCopy(
  window: PreviewWindow,
  model: HTMLElement,
  convertWaiting: (nodes: readonly ChildNode[]) => DocumentFragment,
): { copy: HTMLElement; copies: Map<ChildNode, ChildNode> } {
  const copy = model.cloneNode(false) as HTMLElement;
  const copies = new Map<ChildNode, ChildNode>();
  let waiting: ChildNode[] = [];
  const convertRun = () => {
    if (waiting.length > 0) copy.appendChild(convertWaiting(waiting));
    waiting = [];
  };
  for (const node of model.childNodes) {
    if (window.isWaiting(node)) {
      waiting.push(node);
      continue;
    }
    convertRun();
    const whole = window.wholeCopyOf(node);
    copies.set(node, whole);
    copy.appendChild(whole);
  }
  convertRun();
  return { copy, copies };
}
