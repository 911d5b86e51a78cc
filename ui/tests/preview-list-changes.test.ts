// @vitest-environment happy-dom
// The window's list of the rendered document's nodes, brought up to date from
// the changes its observer saw: it must be the list read afresh, or nothing.
// The records are made here as the page's observer writes them (one for each
// change, naming the nodes on either side of it); the test DOM's own leave
// those out.
import { describe, expect, it } from "vitest";
import { listAfter } from "../src/preview/list-changes";

function paragraph(text: string): HTMLElement {
  const p = document.createElement("p");
  p.textContent = text;
  return p;
}

/** Takes out `count` children of `element` from `at` and puts `nodes` there, answering the record of it. */
function splice(element: HTMLElement, at: number, count: number, ...nodes: ChildNode[]): MutationRecord {
  const children = Array.from(element.childNodes);
  const removed = children.slice(at, at + count);
  const record = {
    addedNodes: nodes,
    removedNodes: removed,
    previousSibling: children[at - 1] ?? null,
    nextSibling: children[at + count] ?? null,
  } as unknown as MutationRecord;
  for (const node of removed) node.remove();
  const fragment = document.createDocumentFragment();
  fragment.append(...nodes);
  element.insertBefore(fragment, record.nextSibling);
  return record;
}

describe("listAfter", () => {
  it.each([
    ["a node replaced in the middle", (element: HTMLElement) => [splice(element, 5, 1, paragraph("new"))]],
    ["nodes put in at the start", (element: HTMLElement) => [splice(element, 0, 0, paragraph("a"), paragraph("b"))]],
    ["nodes taken out at the end", (element: HTMLElement) => [splice(element, 9, 1), splice(element, 8, 1)]],
    ["several changes, one after another", (element: HTMLElement) => [
      splice(element, 2, 1),
      splice(element, 7, 0, paragraph("x"), paragraph("y")),
      splice(element, 1, 0, paragraph("z")),
    ]],
  ])("gives the list read afresh after %s", (_name, change) => {
    const element = document.createElement("div");
    for (let i = 0; i < 10; i++) element.appendChild(paragraph(`p${i}`));
    const old = Array.from(element.childNodes);
    const slots = new Map(old.map((node, index) => [node, index]));
    const changed = listAfter(old, change(element), (node) => slots.get(node), 0);
    const fresh = Array.from(element.childNodes);
    expect(changed?.units.length).toBe(fresh.length);
    changed!.units.forEach((node, i) => expect(node).toBe(fresh[i]));
    // What it says the lists share at their ends, they do share.
    for (let i = 0; i < changed!.head; i++) expect(fresh[i]).toBe(old[i]);
    for (let i = 1; i <= changed!.tail; i++) expect(fresh.at(-i)).toBe(old.at(-i));
  });

  it("gives nothing for changes it cannot place among the nodes given", () => {
    const element = document.createElement("div");
    for (let i = 0; i < 10; i++) element.appendChild(paragraph(`p${i}`));
    const records = [splice(element, 3, 1)];
    const other = Array.from({ length: 10 }, (_, i) => paragraph(`q${i}`));
    expect(listAfter(other, records, () => undefined, 0)).toBeNull();
  });
});
