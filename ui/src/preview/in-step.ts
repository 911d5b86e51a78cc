// What two lists share at their ends, and a parent's children made a wanted list by changing
// only what lies between those ends: the window's copies stay in the pane across scrolls and
// edits, which add and drop at the ends or change the middle.

/** How many entries `a` and `b` share at their start, and then at their end (never overlapping). */
export function inStep<T>(a: readonly T[], b: readonly T[]): { head: number; tail: number } {
  const limit = Math.min(a.length, b.length);
  let head = 0;
  while (head < limit && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < limit - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { head, tail };
}

/**
 * Makes `wanted` the children of `parent`, in order. What is there already stays: the nodes in
 * step at the start and at the end are kept, the ones between replaced (a scroll adds and drops
 * at the ends, an edit changes the middle).
 */
export function putInStep(parent: ParentNode, wanted: readonly ChildNode[]): void {
  const present = Array.from(parent.childNodes);
  const { head, tail } = inStep(wanted, present);
  for (let i = head; i < present.length - tail; i++) present[i].remove();
  if (head < wanted.length - tail) {
    const fragment = document.createDocumentFragment();
    for (let i = head; i < wanted.length - tail; i++) fragment.appendChild(wanted[i]);
    parent.insertBefore(fragment, tail > 0 ? present[present.length - tail] : null);
  }
}
