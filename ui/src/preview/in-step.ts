// A parent's children made a wanted list while what is drawn already stays where it is: the
// window's copies in the pane, and the rows or items in a frame, across scrolls and edits.

/**
 * Makes `wanted` the children of `parent`, in order: the nodes no longer wanted are taken out
 * and the wanted ones not there put in among them (they keep their order), so an edit at the
 * start of the list that also moves its end moves nothing between.
 */
export function putInStep(parent: ParentNode, wanted: readonly ChildNode[]): void {
  const keep = new Set(wanted);
  for (const node of Array.from(parent.childNodes)) if (!keep.has(node)) node.remove();
  let next = parent.firstChild;
  for (let i = 0; i < wanted.length; ) {
    if (wanted[i] === next) {
      next = next.nextSibling;
      i++;
      continue;
    }
    const fragment = document.createDocumentFragment();
    while (i < wanted.length && wanted[i] !== next) fragment.appendChild(wanted[i++]);
    parent.insertBefore(fragment, next);
  }
}
