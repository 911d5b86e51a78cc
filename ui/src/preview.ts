// The live preview: the active document rendered as sanitised HTML, with a
// source map for coupled scrolling, task checkboxes, copy buttons and diagrams.
import { drawDiagrams, initialiseMermaid, pageMermaid } from "./preview/diagrams";
import { renderMarkdownFragment } from "./preview/markdown-renderer";
import { convertFileSrc } from "./host";
import { rewriteImageSources } from "./preview/image-sources";
import {
  blockStartLines,
  lineAtOffset,
  mappedBlocks,
  offsetForLine,
  pairSourceMap,
  type BlockPosition,
  type SourceMapEntry,
} from "./preview/source-map";

export { setupPreviewLinks, type PreviewLinkActions } from "./preview/links";
export { setupSplitScrollSync, type LineScrollPane, type ScrollSyncState } from "./preview/scroll-sync";
export type { SourceMapEntry } from "./preview/source-map";
export { findDiagramFences, findPictureReferences, type DiagramFence, type PictureReference } from "./preview/diagram-fences";
export { localImageUrl } from "./preview/image-sources";

export type CheckboxToggleCallback = (index: number, checked: boolean) => void;
export type PreviewScrollCallback = (line: number) => void;

/** How long a copy button reads "Copied!" after a successful copy. */
const COPIED_LABEL_MS = 1500;

initialiseMermaid();

export class Preview {
  readonly root: HTMLElement;
  readonly content: HTMLElement;
  sourceMap: SourceMapEntry[] = [];
  private checkboxCb: CheckboxToggleCallback | null = null;
  private readonly toAssetUrl: (path: string) => string;
  // A drawn block holds the diagram, no longer its source; a redraw needs the source back.
  private readonly diagramSources = new WeakMap<Element, string>();

  /** `toAssetUrl` turns a local file path into a URL the page may load (the host's asset protocol). */
  constructor(container: HTMLElement, toAssetUrl: (path: string) => string = convertFileSrc) {
    this.toAssetUrl = toAssetUrl;
    this.root = document.createElement("div");
    this.root.className = "preview-pane";
    this.content = document.createElement("div");
    this.content.className = "preview-content markdown-body";
    this.root.appendChild(this.content);
    container.appendChild(this.root);
    // Diagrams are coloured when drawn, so a theme switch draws them again (settings that
    // set the same theme again change nothing).
    const root = document.documentElement;
    new MutationObserver((records) => {
      if (records.some((record) => record.oldValue !== root.getAttribute("data-theme"))) void this.redrawDiagrams();
    }).observe(root, { attributes: true, attributeFilter: ["data-theme"], attributeOldValue: true });
  }

  /** Shows `markdown`; `folder` is the document's folder, "" for a gist document (no image rewrite). */
  render(markdown: string, folder: string): void {
    const rendered = renderMarkdownFragment(markdown);
    rewriteImageSources(rendered, folder, this.toAssetUrl);
    this.content.replaceChildren(rendered);
    this.buildSourceMap(markdown);
    this.enableCheckboxes();
    this.addCopyButtons();
    void this.renderMermaid();
  }

  scrollToLine(line: number): void {
    const offset = offsetForLine(this.blockPositions(), line);
    if (offset !== null) this.root.scrollTop = offset;
  }

  onScroll(callback: PreviewScrollCallback): void {
    this.root.addEventListener("scroll", () => {
      if (this.sourceMap.length === 0) return;
      callback(lineAtOffset(this.blockPositions(), this.root.scrollTop));
    });
  }

  onCheckboxToggle(callback: CheckboxToggleCallback): void {
    this.checkboxCb = callback;
  }

  /** The rendered document with every checkbox disabled, for export and copy. */
  getHtml(): string {
    const copy = this.content.cloneNode(true) as HTMLElement;
    for (const box of copy.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')) {
      box.setAttribute("disabled", "");
    }
    return copy.innerHTML;
  }

  clear(): void {
    this.content.replaceChildren();
    this.sourceMap = [];
  }

  buildSourceMap(source: string): void {
    this.sourceMap = pairSourceMap(blockStartLines(source), mappedBlocks(this.content));
  }

  enableCheckboxes(): void {
    const boxes = this.content.querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    boxes.forEach((box, index) => {
      box.disabled = false;
      box.addEventListener("change", () => this.checkboxCb?.(index, box.checked));
    });
  }

  addCopyButtons(): void {
    for (const block of this.content.querySelectorAll<HTMLElement>(".code-block")) {
      const code = block.querySelector("code");
      if (!code) continue;
      headerOf(block).appendChild(copyButton(code));
    }
  }

  /** Finishes after `render` has returned. */
  async renderMermaid(): Promise<void> {
    const blocks = Array.from(this.content.querySelectorAll<HTMLElement>(".mermaid-block"));
    for (const block of blocks) {
      if (!this.diagramSources.has(block)) this.diagramSources.set(block, block.textContent ?? "");
    }
    await drawDiagrams(blocks, pageMermaid());
  }

  /** Draws the shown diagrams again from their sources, in the colours of the current theme. */
  async redrawDiagrams(): Promise<void> {
    const blocks = Array.from(this.content.querySelectorAll<HTMLElement>(".mermaid-block"));
    for (const block of blocks) {
      const source = this.diagramSources.get(block);
      if (source === undefined) continue;
      block.classList.remove("mermaid-rendered");
      block.textContent = source;
    }
    await drawDiagrams(blocks, pageMermaid());
  }

  private blockPositions(): BlockPosition[] {
    return this.sourceMap.map((entry) => ({ line: entry.line, top: entry.el.offsetTop }));
  }
}

function headerOf(block: HTMLElement): HTMLElement {
  const existing = block.querySelector<HTMLElement>(":scope > .code-block-lang");
  if (existing) return existing;
  const header = document.createElement("div");
  header.className = "code-block-lang";
  block.prepend(header);
  return header;
}

function copyButton(code: Element): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = "code-copy-btn";
  button.textContent = "Copy";
  button.setAttribute("aria-label", "Copy code to clipboard");
  button.addEventListener("click", () => {
    // A refused clipboard write is left to the page's handler for unhandled failures.
    void navigator.clipboard.writeText(code.textContent ?? "").then(() => {
      button.textContent = "Copied!";
      setTimeout(() => {
        button.textContent = "Copy";
      }, COPIED_LABEL_MS);
    });
  });
  return button;
}
