// @vitest-environment happy-dom
// The window's list of the rendered document's nodes, brought up to date from
// the changes its observer saw: it must be the list read afresh, or nothing.
// The records are made here as the page's observer writes them (one for each
// change, naming the nodes on either side of it); the test DOM's own leave
// those out.
import { describe, expect, it } from "vitest";
import { listAfter, partsAfter } from "../src/preview/list-changes";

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

/** A list of `count` items, each followed by a line break, as the converter writes them. */
function listOf(count: number): HTMLElement {
  const list = document.createElement("ul");
  list.append("\n");
  for (let k = 0; k < count; k++) {
    const item = document.createElement("li");
    item.textContent = `item ${k}`;
    list.append(item, "\n");
  }
  return list;
}

/** Puts `count` new items in place of the `removed` items from `at`, each with its line break, as an edit of some items does. */
function replaceItems(list: HTMLElement, at: number, removed: number, count: number): void {
  const items = Array.from(list.children).slice(at, at + removed);
  const before = list.children[at + removed] ?? null;
  for (const item of items) {
    item.nextSibling?.remove();
    item.remove();
  }
  const fragment = document.createDocumentFragment();
  for (let k = 0; k < count; k++) {
    const item = document.createElement("li");
    item.textContent = `new ${k}`;
    fragment.append(item, "\n");
  }
  list.insertBefore(fragment, before);
}

describe("partsAfter", () => {
  /** The units of a document of a paragraph, a list and its items, and a paragraph; the list's records after `change`. */
  function changed(change: (list: HTMLElement) => void) {
    const list = listOf(12);
    const old: ChildNode[] = [paragraph("before"), list, ...Array.from(list.children), paragraph("after")];
    const slots = new Map<ChildNode, number>(old.map((node, index) => [node, index]));
    const observer = new MutationObserver(() => {});
    observer.observe(list, { childList: true });
    change(list);
    const records = observer.takeRecords();
    observer.disconnect();
    const fresh = [old[0], list, ...Array.from(list.children), old.at(-1)!];
    return { old, fresh, list, records, after: partsAfter(old, list, records, (node) => slots.get(node), 0) };
  }

  it.each([
    ["two items replaced by three in the middle", (list: HTMLElement) => replaceItems(list, 5, 2, 3)],
    ["an item put in", (list: HTMLElement) => replaceItems(list, 5, 0, 1)],
    ["the first item taken out", (list: HTMLElement) => replaceItems(list, 0, 1, 0)],
    ["the last two items replaced", (list: HTMLElement) => replaceItems(list, 10, 2, 2)],
  ])("gives the list read afresh after %s", (_what, change) => {
    const { old, fresh, after } = changed(change);
    expect(after).not.toBeNull();
    expect(after!.units.length).toBe(fresh.length);
    after!.units.forEach((node, i) => expect(node).toBe(fresh[i]));
    for (let i = 0; i < after!.head; i++) expect(fresh[i]).toBe(old[i]);
    for (let i = 1; i <= after!.tail; i++) expect(fresh.at(-i)).toBe(old.at(-i));
  });

  it.each([
    ["items replaced in two places", (list: HTMLElement) => {
      replaceItems(list, 2, 1, 1);
      replaceItems(list, 8, 1, 1);
    }],
    ["an item moved", (list: HTMLElement) => list.insertBefore(list.children[9], list.children[2])],
  ])("gives nothing after %s", (_what, change) => {
    expect(changed(change).after).toBeNull();
  });
});
