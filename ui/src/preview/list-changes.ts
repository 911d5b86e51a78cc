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

/**
 * `old` after child-list `changes` of one split node's `body` that replaced a run of its parts
 * with another, as an edit of a table's rows or a list's items does; null for any other
 * changes. Only the body's elements are units, not the line breaks between them.
 */
export function partsAfter(
  old: readonly ChildNode[],
  body: Node,
  changes: readonly MutationRecord[],
  slotOf: (node: ChildNode) => number | undefined,
  drift: number,
): ChangedList | null {
  const removed: ChildNode[] = [];
  const added = new Set<Element>();
  for (const change of changes) {
    if (change.target !== body) return null;
    for (const node of change.removedNodes) {
      if (!(node instanceof Element)) continue;
      // Put in and taken out again among these changes: it never was a unit.
      if (added.has(node)) added.delete(node);
      else removed.push(node);
    }
    for (const node of change.addedNodes) if (node instanceof Element) added.add(node);
  }
  const parts = Array.from(added);
  if (removed.length + parts.length > MAX_CHANGED_NODES || parts.some((part) => part.parentNode !== body)) return null;
  const reach = removed.length + parts.length + Math.abs(drift);
  let at: number;
  if (removed.length > 0) {
    at = placeOf(old, removed[0], slotOf(removed[0]), drift, reach);
    if (at < 0 || removed.some((node, k) => old[at + k] !== node)) return null;
  } else {
    const before = parts[0]?.previousElementSibling;
    if (!before) return null;
    const found = placeOf(old, before, slotOf(before), drift, reach);
    if (found < 0) return null;
    at = found + 1;
  }
  const next = old[at + removed.length];
  const following = next?.parentNode === body ? next : null;
  // The parts put in are one run, between the parts that stayed on either side.
  for (let k = 0; k < parts.length; k++) {
    const after = k + 1 < parts.length ? parts[k + 1] : following;
    if (parts[k].nextElementSibling !== after) return null;
  }
  const units = [...old.slice(0, at), ...parts, ...old.slice(at + removed.length)];
  return { units, head: at, tail: old.length - at - removed.length };
}

/** Where `node` is in `units`, searched near `slot` (moved by up to `shift`, give or take `reach`); -1 when not there. */
function placeOf(units: readonly ChildNode[], node: ChildNode, slot: number | undefined, shift: number, reach: number): number {
  if (slot === undefined) return units.indexOf(node);
  const guess = slot + Math.min(shift, 0);
  const span = reach + Math.abs(shift);
  for (let k = Math.max(guess - span, 0); k <= Math.min(guess + span, units.length - 1); k++) if (units[k] === node) return k;
  return -1;
}
