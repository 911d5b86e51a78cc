// A scrolling pane laid out by hand, for the windowed preview in a test page that lays out
// nothing: each drawn block is as high as `heightOf` says, a spacer as its style says, and a
// table or list as its rows or items stacked, a long code block as its runs of lines.
import { expect, vi } from "vitest";
import { Preview } from "../../src/preview";
import { SPACER_CLASS } from "../../src/preview/preview-window";
import type { PaneLayout } from "../../src/preview/pane-layout";

/** Elements as high as their children stacked. */
const STACKED = new Set(["TABLE", "THEAD", "TBODY", "UL", "OL", "SECTION"]);
/** A long code block, its code and the element between, as high as their runs (and its language) stacked. */
const HOLDS_RUNS = ":scope > pre > code > .code-run, :scope > code > .code-run, :scope > .code-run";

export class HandLaidPane implements PaneLayout {
  top = 0;

  constructor(
    private readonly live: () => HTMLElement,
    private readonly heightOf: (element: Element) => number,
    /** 0 for a hidden pane. */
    public height = 500,
  ) {}

  private nodeHeight(node: Node): number {
    if (!(node instanceof Element)) return 0;
    if (node.classList.contains(SPACER_CLASS)) return Number.parseFloat((node as HTMLElement).style.height) || 0;
    if (STACKED.has(node.tagName) || node.querySelector(HOLDS_RUNS) !== null) {
      let height = 0;
      for (const child of node.childNodes) height += this.nodeHeight(child);
      return height;
    }
    return this.heightOf(node);
  }

  /** The height of everything drawn. */
  total(): number {
    let total = 0;
    for (const node of this.live().childNodes) total += this.nodeHeight(node);
    return total;
  }

  scrollTop(): number {
    return this.top;
  }

  setScrollTop(top: number): void {
    this.top = Math.min(Math.max(top, 0), Math.max(this.total() - this.height, 0));
  }

  viewportHeight(): number {
    return this.height;
  }

  textWidth(): number {
    return 800;
  }

  topOf(element: Element): number {
    const live = this.live();
    if (element === live) return 0;
    const parent = element.parentElement;
    let top = parent === null || parent === live ? 0 : this.topOf(parent);
    for (let node = element.previousSibling; node !== null; node = node.previousSibling) top += this.nodeHeight(node);
    return top;
  }

  endOf(element: Element): number {
    return this.topOf(element) + this.nodeHeight(element);
  }

  marginTop(): number {
    return 0;
  }
}

/** A preview that shows every text whole at once, in a pane laid out by hand with `heightOf`. */
export function handLaidPreview(heightOf: (element: Element) => number): { preview: Preview; pane: HandLaidPane } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  let pane: HandLaidPane | null = null;
  const preview = new Preview(container, (path) => path, { wholeChars: Infinity }, {}, (root) => {
    pane = new HandLaidPane(() => root.querySelector<HTMLElement>(".preview-content")!, heightOf);
    return pane;
  });
  return { preview, pane: pane! };
}

/** Scrolls the preview's pane to `top`, as the user would. */
export function scrollPreview(preview: Preview, pane: HandLaidPane, top: number): void {
  pane.setScrollTop(top);
  preview.root.dispatchEvent(new Event("scroll"));
}

/**
 * Scrolls to `share` of the pane, ticks the task box of the first drawn item whose text holds
 * "task N b" and expects the tick reported by that box's place among all the document's boxes:
 * the documents' items come in pairs "task N a", "task N b".
 */
export function expectTickByDocumentPlace(preview: Preview, pane: HandLaidPane, share: number): void {
  const toggled = vi.fn();
  preview.onCheckboxToggle(toggled);
  scrollPreview(preview, pane, pane.total() * share);
  const item = Array.from(preview.content.querySelectorAll("li")).find((li) => /task \d+ b/.test(li.textContent ?? ""))!;
  const box = item.querySelector<HTMLInputElement>('input[type="checkbox"]')!;
  const part = Number(/task (\d+) b/.exec(item.textContent ?? "")![1]);
  box.checked = !box.checked;
  box.dispatchEvent(new Event("change", { bubbles: true }));
  expect(toggled).toHaveBeenCalledWith(part * 2 + 1, box.checked);
}

/** The top-level nodes of a fresh full render of `text`, as HTML, in the order the preview draws them. */
export function fullRender(text: string): string[] {
  const container = document.createElement("div");
  const preview = new Preview(container, (path) => path, { wholeChars: Infinity });
  preview.render(text, "/w");
  return Array.from(preview.content.childNodes).map((node) => (node instanceof Element ? node.outerHTML : node.textContent ?? ""));
}

/** The nodes the pane draws between its spacers, as HTML. */
export function drawnHtml(preview: Preview): string[] {
  return Array.from(preview.content.childNodes)
    .filter((node) => !(node instanceof Element && node.classList.contains(SPACER_CLASS)))
    .map((node) => (node instanceof Element ? node.outerHTML : node.textContent ?? ""));
}
