// The preview window's list of the rendered document's top-level nodes kept up
// to date: from the changes its observer saw when they can be placed, since
// reading the list of a large document's nodes again costs a keystroke more
// than all else.

/** Top-level nodes put in or taken out beyond which the list is read whole rather than changed in place. */
const MAX_CHANGED_NODES = 4096;

/** A list of nodes after changes, and how many at its start and end it shares with the list before. */
export interface ChangedList {
  units: ChildNode[];
  head: number;
  tail: number;
}

/**
 * `old` after the child-list `changes` of the element it lists, in order;
 * null when a change cannot be placed among the old nodes (the list is then
 * read whole). `slotOf` tells where a node was when last numbered, which has
 * moved by `drift` since for the nodes after the last change.
 */
export function listAfter(
  old: readonly ChildNode[],
  changes: readonly MutationRecord[],
  slotOf: (node: ChildNode) => number | undefined,
  drift: number,
): ChangedList | null {
  let moved = 0;
  for (const change of changes) moved += change.addedNodes.length + change.removedNodes.length;
  if (moved > MAX_CHANGED_NODES) return null;
  const units = old.slice();
  let head = units.length;
  let tail = units.length;
  let shift = 0;
  for (const change of changes) {
    const after = change.previousSibling as ChildNode | null;
    const at = after === null ? 0 : placeOf(units, after, slotOf(after), shift, moved + Math.abs(drift)) + 1;
    if (at === 0 && after !== null) return null;
    const removed = Array.from(change.removedNodes) as ChildNode[];
    for (let k = 0; k < removed.length; k++) if (units[at + k] !== removed[k]) return null;
    if ((units[at + removed.length] ?? null) !== change.nextSibling) return null;
    head = Math.min(head, at);
    tail = Math.min(tail, units.length - at - removed.length);
    units.splice(at, removed.length, ...(Array.from(change.addedNodes) as ChildNode[]));
    shift += change.addedNodes.length - removed.length;
  }
  return { units, head, tail };
}

/** Where `node` is in `units`, searched near `slot` (moved by up to `shift`, give or take `reach`); -1 when not there. */
function placeOf(units: readonly ChildNode[], node: ChildNode, slot: number | undefined, shift: number, reach: number): number {
  if (slot === undefined) return units.indexOf(node);
  const guess = slot + Math.min(shift, 0);
  const span = reach + Math.abs(shift);
  for (let k = Math.max(guess - span, 0); k <= Math.min(guess + span, units.length - 1); k++) if (units[k] === node) return k;
  return -1;
}
