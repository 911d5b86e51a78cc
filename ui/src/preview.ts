// The live preview: the active document rendered as sanitised HTML, with a
// source map for coupled scrolling, task checkboxes, copy buttons and diagrams.
// The rendered document is kept off the page and the pane draws the part of it
// in view (see preview-window), its blocks once read kept as HTML (see
// far-units); whatever reads the whole document (exports, the source map, task
// boxes' numbering, #anchors) reads the rendered document through the window.
import { carryDrawings, drawAhead, drawDiagrams, loadMermaid, restoreDrawnStyles } from "./preview/diagrams";
import type { BlockPreview, ChunkOptions } from "./preview/block-render";
import type { ConversionGuard } from "./preview/conversion-worker";
import { convertFileSrc } from "./bridge/host";
import { afterNextPaint, afterPaints, nextPaint, yieldToPage } from "./common/tasks";
import { highlightLibrary, librariesArriving, markdownLibrary, type MarkdownEngine } from "./common/library-loader";
import { rewriteImageSources } from "./preview/image-sources";
import { breakLongWords } from "./preview/soft-breaks";
import type { DiagramFence, PictureReference } from "./preview/diagram-fences";
import type { BlockPosition, SourceMapEntry } from "./preview/source-map";
import { PreviewWindow } from "./preview/preview-window";
import { KeptSourceMap } from "./preview/kept-source-map";
import { paneLayout, type PaneLayout } from "./preview/pane-layout";
import { anchorOf, drawnAnchor, taskBoxIndex, wholeCopy, type Anchor } from "./preview/window-reading";

export { setupPreviewLinks, type PreviewLinkActions } from "./preview/links";
export { setupSplitScrollSync, type LineScrollPane, type ScrollSyncState } from "./preview/scroll-sync";
export type { SourceMapEntry } from "./preview/source-map";
export type { DiagramFence, PictureReference } from "./preview/diagram-fences";
export { localImageUrl } from "./preview/image-sources";

/** The converter's chunk; a caller reaches here only after a render has been shown. */
function loadedEngine(): MarkdownEngine {
  const engine = markdownLibrary.loaded;
  if (engine === undefined) throw new Error("The Markdown converter has not arrived");
  return engine;
}

/** The diagram fences of `text`, found by the preview's lexer (the converter must have arrived). */
export function findDiagramFences(text: string): DiagramFence[] {
  return loadedEngine().findDiagramFences(text);
}

/** The picture references of `text` that `wanted` accepts, once the converter has arrived. */
export async function findPictureReferences(text: string, wanted: (href: string) => boolean): Promise<PictureReference[]> {
  return (await markdownLibrary.load()).findPictureReferences(text, wanted);
}

export type CheckboxToggleCallback = (index: number, checked: boolean) => void;
export type PreviewScrollCallback = (line: number) => void;

/** What the preview shows in place of a document the converter failed on, before the error's text. */
export const PREVIEW_FAILURE_TEXT = "The preview could not show this document:";

/** The class of a picture that failed to load, while it is shown (exports leave it out). */
const MISSING_PICTURE_CLASS = "picture-missing";
/** Marks a missing picture whose shown name is its file's, the document having given it none. */
const NAMED_BY_FILE_ATTRIBUTE = "data-named-by-file";

/** Source characters a reader of the whole document has shown in each step while it waits. */
const FINISH_STEP_CHARS = 32 * 1024;

/** How long a copy button reads "Copied!" after a successful copy. */
const COPIED_LABEL_MS = 1500;
const COPY_BUTTON_CLASS = "code-copy-btn";
/** Marks a code block's header made only to hold the copy button. */
const CONTROLS_ONLY_ATTRIBUTE = "data-controls-only";
/** The page's own controls inside the rendered document, which no export or printout carries. */
export const PAGE_CONTROLS_SELECTOR = `.${COPY_BUTTON_CLASS}, .code-block-lang[${CONTROLS_ONLY_ATTRIBUTE}]`;

export class Preview {
  readonly root: HTMLElement;
  /** What the pane draws: the part of the rendered document in view. */
  readonly content: HTMLElement;
  /** The rendered document, off the page. */
  private readonly rendered: HTMLElement;
  private readonly window: PreviewWindow;
  private readonly layout: PaneLayout;
  /** The last scroll was the window's own, keeping a block in place: no one else moved the pane. */
  private ownScroll = false;
  private checkboxCb: CheckboxToggleCallback | null = null;
  // Made by the first render, once the converter has arrived.
  private blocks: BlockPreview | null = null;
  private readonly chunks: Partial<ChunkOptions>;
  private readonly guard: Partial<ConversionGuard>;
  private folder: string | null = null;
  // The map is paired when scrolling needs it, not on every keystroke.
  private mappedSource: string | null = "";
  private readonly map = new KeptSourceMap();
  private pendingSource = "";
  private scheduled: { markdown: string; folder: string } | null = null;
  private frameRequested = false;
  /** The line a move asked for while a text waited to be shown; made once it is. */
  private lineAsked: number | null = null;
  // The newest wait for a library that a requested render needs.
  private arrival: Promise<void> | null = null;
  private readonly toAssetUrl: (path: string) => string;
  // A drawn block holds the diagram, no longer its source; a redraw needs the source back.
  private readonly diagramSources = new WeakMap<Element, string>();

  /**
   * `toAssetUrl` turns a local file path into a URL the page may load (the
   * host's asset protocol); `chunks` sets how a large render is cut up,
   * `guard` where a conversion too slow for the page goes, and `layoutOf` how
   * the scrolling pane's layout is read (tests lay it out themselves).
   */
  constructor(
    container: HTMLElement,
    toAssetUrl: (path: string) => string = convertFileSrc,
    chunks: Partial<ChunkOptions> = {},
    guard: Partial<ConversionGuard> = {},
    layoutOf: (pane: HTMLElement) => PaneLayout = paneLayout,
  ) {
    this.toAssetUrl = toAssetUrl;
    this.chunks = chunks;
    this.guard = guard;
    this.root = document.createElement("div");
    this.root.className = "preview-pane";
    // A click in the pane gives it the keyboard focus, so the scrolling keys move it: the page
    // sends them to the element clicked last, and the pane drops the blocks it no longer draws.
    this.root.tabIndex = -1;
    for (const type of ["keydown", "wheel", "pointerdown"]) {
      this.root.addEventListener(type, () => this.window.inputCame(), { passive: true });
    }
    this.content = document.createElement("div");
    this.content.className = "preview-content markdown-body";
    this.root.appendChild(this.content);
    container.appendChild(this.root);
    this.rendered = document.createElement("div");
    this.rendered.className = this.content.className;
    this.layout = layoutOf(this.root);
    this.window = new PreviewWindow(this.rendered, this.content, this.layout, {
      refreshed: () => this.showBusy(),
      copied: (unit, copy) => {
        if (unit instanceof Element && copy instanceof Element) carryDrawings(unit, copy);
      },
      keepsContent: (unit) => this.blocks?.changing(unit) ?? false,
      waiting: (unit) => this.blocks?.waitingContentOf(unit) ?? null,
      bringIn: (units) => this.bringIn(units),
    });
    // Before any other scroll listener, so they read the window drawn for where the pane is now.
    this.root.addEventListener("scroll", () => {
      this.ownScroll = this.window.isOwnScroll(this.layout.scrollTop());
      this.window.refresh();
    });
    this.watchWidth();
    // A printout reads the page: it shows the whole document while it prints.
    window.addEventListener("beforeprint", () => this.window.setWhole(true));
    window.addEventListener("afterprint", () => this.window.setWhole(false));
    // One listener for every box: boxes come and go with the blocks, and a box's
    // index is its place among all boxes of the document when it is clicked.
    this.content.addEventListener("change", (event) => {
      const box = event.target;
      if (!(box instanceof HTMLInputElement) || box.type !== "checkbox") return;
      const index = taskBoxIndex(this.window, box);
      if (index >= 0) this.checkboxCb?.(index, box.checked);
    }, true);
    // One listener for the copy buttons: the pane draws copies of the rendered blocks, which
    // carry no listeners of their own.
    this.content.addEventListener("click", (event) => {
      const button = event.target instanceof Element ? event.target.closest(`.${COPY_BUTTON_CLASS}`) : null;
      const block = button?.closest(".code-block");
      // A long block's frame holds only the lines in view: the code copied is the whole block's.
      const original = block ? this.window.originalOf(block) : null;
      const whole = original === null ? block : this.window.wholeCopyOf(original);
      const code = whole instanceof Element ? whole.querySelector("code") : null;
      if (button instanceof HTMLButtonElement && code) copyCode(button, code);
    });
    // A picture that cannot be loaded gets a box large enough for the web view to draw its
    // broken-picture mark and its alternative text in (it draws neither in a box sized to the
    // text alone, and nothing for a picture without one).
    this.content.addEventListener("error", (event) => {
      if (event.target instanceof HTMLImageElement) markMissingPicture(event.target);
    }, true);
    // Diagrams are coloured when drawn, so a theme switch draws them again (settings that
    // set the same theme again change nothing).
    const root = document.documentElement;
    new MutationObserver((records) => {
      if (records.some((record) => record.oldValue !== root.getAttribute("data-theme"))) void this.redrawDiagrams();
    }).observe(root, { attributes: true, attributeFilter: ["data-theme"], attributeOldValue: true });
  }

  /** Shows `markdown`; `folder` is the document's folder, "" for a gist document (no image rewrite). */
  render(markdown: string, folder: string): void {
    this.show(markdown, folder);
    // A move asked for while the text waited is made once it is shown (not while it waits for a library).
    if (this.lineAsked !== null && this.scheduled === null) this.scrollToLine(this.lineAsked);
  }

  private show(markdown: string, folder: string): void {
    this.scheduled = null;
    const arriving = librariesArriving(markdown);
    if (arriving) {
      this.renderOnArrival(arriving, markdown, folder);
      return;
    }
    const engine = markdownLibrary.loaded;
    if (engine === undefined) {
      // Its fetch failed: nothing can be shown now; it is fetched again for the next render.
      void markdownLibrary.load().catch(() => undefined);
      return;
    }
    const blocks = this.blocksOf(engine);
    if (folder !== this.folder) {
      blocks.reset();
      this.folder = folder;
    }
    let added: ChildNode[];
    try {
      added = blocks.update(markdown);
    } catch (error) {
      // A fault of the converter on one text: the caller (a tab switch, say) still completes,
      // and the preview says what failed rather than keep the previous document.
      this.showFailure(error);
      return;
    }
    this.mappedSource = null;
    this.pendingSource = markdown;
    this.drawWindow();
    void this.renderMermaid(added);
  }

  /** The pane says while a text given to it is not shown (an assistive reader waits, and so do tests). */
  private showBusy(): void {
    this.root.setAttribute("aria-busy", String(this.rendering || this.scheduled !== null || this.arrival !== null));
  }

  /** Draws the part of the document in view now (a text shown whole for a reader of the page is drawn in view again). */
  private drawWindow(): void {
    if (this.window.whole) this.window.setWhole(false);
    else this.window.refresh();
  }

  /** Measures every block again when the pane's width changes (their lines wrap elsewhere). */
  private watchWidth(): void {
    if (typeof ResizeObserver === "undefined") return;
    let width = -1;
    new ResizeObserver(() => {
      const now = this.root.clientWidth;
      if (now === width) return;
      const first = width < 0;
      width = now;
      if (!first) this.window.remeasure();
    }).observe(this.root);
  }

  private showFailure(error: unknown): void {
    console.error("The preview could not be rendered:", error);
    this.blocks?.reset();
    const note = document.createElement("p");
    note.className = "preview-failure";
    note.textContent = `${PREVIEW_FAILURE_TEXT} ${error instanceof Error ? error.message : String(error)}`;
    this.rendered.replaceChildren(note);
    this.pendingSource = "";
    this.mappedSource = null;
    this.drawWindow();
  }

  private blocksOf(engine: MarkdownEngine): BlockPreview {
    this.blocks ??= new engine.BlockPreview(
      this.rendered,
      (fragment) => this.prepare(fragment),
      (added) => {
        this.mappedSource = null;
        this.window.refresh();
        void this.renderMermaid(added);
      },
      // After the first screenful is drawn: a drawing takes up to a few tenths of a second.
      (sources) => afterNextPaint(() => void loadMermaid().then((mermaid) => drawAhead(sources, mermaid))),
      this.chunks,
      this.guard,
    );
    return this.blocks;
  }

  /**
   * Shows `markdown` once the next frame (or the next `frames`) has been drawn, so the editor
   * paints the keystroke before the preview works; requests before then give one render, of the newest text.
   */
  scheduleRender(markdown: string, folder: string, frames = 1): void {
    this.scheduled = { markdown, folder };
    if (this.frameRequested) return;
    this.frameRequested = true;
    this.showBusy();
    afterPaints(frames, () => {
      this.frameRequested = false;
      const next = this.scheduled;
      if (next) this.render(next.markdown, next.folder);
    });
  }

  /**
   * A text that needs a library not fetched yet (the converter, math, highlighting, emoji) is shown once it
   * has arrived, never without it; requests meanwhile give one render, of the newest text.
   */
  private renderOnArrival(arriving: Promise<void>, markdown: string, folder: string): void {
    this.scheduled = { markdown, folder };
    // The frame already due is drawn first: at start-up that is the window's first frame, which
    // a large document's render would otherwise hold back for as long as it takes.
    const arrival = arriving.then(nextPaint).then(() => {
      if (this.arrival === arrival) this.arrival = null;
      const next = this.scheduled;
      if (next) this.render(next.markdown, next.folder);
    });
    this.arrival = arrival;
  }

  /**
   * Resolves once the newest text given to `render` is drawn whole in the pane (it may wait for
   * a library, or for its conversion off the page), for readers of the whole page: printing and
   * the exports. It stays drawn whole until `showWindow`, or the next render.
   */
  async whenShown(): Promise<void> {
    await this.whenConverted();
    this.window.setWhole(true);
  }

  /** Draws only the part of the document in view again, after a reader of the whole page (an export) is done with it. */
  showWindow(): void {
    this.window.setWhole(false);
  }

  /** Resolves once the newest text given to `render` is converted whole, the pane drawing the part in view. */
  async whenConverted(): Promise<void> {
    // A text waiting for the next frame is converted now: its reader is waiting for it.
    if (this.scheduled !== null && this.arrival === null) this.render(this.scheduled.markdown, this.scheduled.folder);
    for (;;) {
      while (this.arrival) await this.arrival;
      const converted = this.blocks?.offPageDone;
      if (converted) {
        await converted;
        continue;
      }
      // In small steps, each leaving the page a moment: one task lexing and converting megabytes
      // keeps all it made until it ends, and the page's memory stays at that peak after (steps
      // of 256 KB still took a 5 MB document's to 1.1 GB more than tasks of 16 ms).
      while (this.blocks?.showingOnPage) {
        this.blocks.finish(FINISH_STEP_CHARS);
        this.window.refresh();
        await yieldToPage();
      }
      this.finishRender();
      // Showing the rest may itself have sent the text off the page.
      if (this.blocks?.offPageDone) continue;
      this.blocks?.drawCutBlocksWhole();
      this.window.refresh();
      return;
    }
  }

  /**
   * Draws the block holding the element with `id` at the pane's top, for an in-document
   * link; answers the element as drawn, or null when the document has none.
   */
  revealAnchor(id: string): Element | null {
    const found = this.convertedAnchor(id);
    return found === null ? null : drawnAnchor(this.window.reveal(found.unit), found);
  }

  /** The anchor `id` as `anchorOf` finds it, its block converted first when it waited (it is drawn next). */
  private convertedAnchor(id: string): Anchor | null {
    const found = anchorOf(this.window, id);
    if (found === null || !this.window.isWaiting(found.unit)) return found;
    this.bringIn([found.unit]);
    return anchorOf(this.window, id);
  }

  /**
   * Scrolls the pane to the element with `id` over a few frames, as an in-document link
   * scrolls, drawing the blocks it passes; false when the document has none.
   */
  glideToAnchor(id: string): boolean {
    const found = this.convertedAnchor(id);
    if (found === null) return false;
    // The block is drawn at the pane's top: an element inside it is brought there too.
    return this.window.glide(found.unit, (copy) => {
      if (found.within) drawnAnchor(copy, found)?.scrollIntoView({ behavior: "auto" });
    });
  }

  /**
   * Sends a small sample through the converter, the sanitiser and the pane's layout in idle
   * time, so the first document shown does not run cold code; resolves when done (at once when
   * the converter cannot be fetched).
   */
  async warmUp(): Promise<void> {
    const engine = await markdownLibrary.load().catch(() => undefined);
    // The highlighter too: the first document with code would wait for it, and run it cold.
    await highlightLibrary.load().catch(() => undefined);
    if (engine === undefined) return;
    await engine.warmUp({
      prepare: (fragment) => this.prepare(fragment),
      layOut: (nodes) => this.layOutUnseen(nodes),
      schedule: (task) => requestIdleCallback(() => task()),
      overtaken: () => this.rendering,
    });
  }

  /**
   * Converts the blocks the waiting `units` stand for (the window is about to draw them); the
   * source map's entries of those it replaced are given the elements now in their place.
   */
  private bringIn(units: readonly ChildNode[]): void {
    for (const { replaced, nodes } of this.blocks?.bringIn(units) ?? []) {
      if (this.mappedSource !== null && !this.map.replace(loadedEngine(), replaced, nodes)) this.mappedSource = null;
    }
  }

  /** Lays out copies of `nodes` in the pane, unseen, and takes them out in the same task (nothing is drawn). */
  private layOutUnseen(nodes: readonly ChildNode[]): void {
    const sample = document.createElement("div");
    sample.className = this.content.className;
    sample.setAttribute("aria-hidden", "true");
    sample.style.cssText = "position: absolute; top: 0; left: 0; visibility: hidden; pointer-events: none;";
    sample.style.width = `${this.content.clientWidth || this.root.clientWidth}px`;
    for (const node of nodes) sample.appendChild(node.cloneNode(true));
    this.root.appendChild(sample);
    void sample.offsetHeight;
    sample.remove();
  }

  /** Source line of each top-level block, paired when first asked for after a render. */
  get sourceMap(): SourceMapEntry[] {
    if (this.mappedSource === null) {
      this.buildSourceMap(this.pendingSource);
      this.mappedSource = this.pendingSource;
    }
    return this.map.entries;
  }

  scrollToLine(line: number): void {
    // The line is the newest text's, not shown yet: the move waits for it (the editor puts a
    // tab's line at its top before the preview beside it has converted the tab's text).
    this.lineAsked = this.scheduled === null ? null : line;
    if (this.lineAsked !== null) return;
    // Before the converter has arrived nothing is shown, so there is nothing to scroll.
    const engine = markdownLibrary.loaded;
    if (engine === undefined) return;
    // Twice: the blocks drawn at the first guess are measured, which places the line exactly.
    for (let pass = 0; pass < 2; pass++) {
      const offset = engine.offsetForLine(this.blockPositions(), line);
      if (offset === null) return;
      this.layout.setScrollTop(offset);
      this.window.refresh();
    }
  }

  onScroll(callback: PreviewScrollCallback): void {
    this.root.addEventListener("scroll", () => {
      const engine = markdownLibrary.loaded;
      if (engine === undefined || this.ownScroll || this.sourceMap.length === 0) return;
      callback(engine.lineAtOffset(this.blockPositions(), this.layout.scrollTop()));
    });
  }

  onCheckboxToggle(callback: CheckboxToggleCallback): void {
    this.checkboxCb = callback;
  }

  /** Whether part of the document is still to be shown (a large render goes on after `render` returns). */
  get rendering(): boolean {
    return this.blocks?.waiting ?? false;
  }

  /** Shows at once whatever part of the document is still to be shown. */
  finishRender(): void {
    this.blocks?.finish();
    this.window.refresh();
  }

  /** The rendered document with every checkbox disabled, for export and copy; blocks shown in part are whole in it. */
  getHtml(): string {
    this.finishRender();
    const { copy, copies } = wholeCopy(this.window, this.rendered, (nodes) => this.blocks!.convertedCopy(nodes));
    restoreDrawnStyles(this.rendered, copy);
    this.wholeBlocksInto(copies);
    for (const box of copy.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')) {
      box.setAttribute("disabled", "");
    }
    for (const picture of copy.querySelectorAll<HTMLImageElement>(`img.${MISSING_PICTURE_CLASS}`)) unmarkMissingPicture(picture);
    return copy.innerHTML;
  }

  /** Puts in a copy of the content (`copies`: its copy of each node of the content) the whole of every block shown in part. */
  private wholeBlocksInto(copies: ReadonlyMap<ChildNode, ChildNode>): void {
    for (const { nodes, whole } of this.blocks?.cutBlocks() ?? []) {
      const first = copies.get(nodes[0]);
      if (first === undefined) continue;
      first.before(whole());
      for (const node of nodes) copies.get(node)?.remove();
    }
  }

  /** Shows nothing, letting go of everything kept for the document shown (its tab was closed). */
  clear(): void {
    this.scheduled = null;
    this.lineAsked = null;
    this.blocks?.forget();
    this.rendered.replaceChildren();
    this.window.reset();
    this.window.setWhole(false);
    this.pendingSource = "";
    this.mappedSource = "";
    this.map.clear();
  }

  buildSourceMap(source: string): void {
    const engine = markdownLibrary.loaded;
    if (engine === undefined) {
      this.map.clear();
      return;
    }
    // A run ends with its last line's break, which its summary does not count as a line of its own.
    this.map.build(engine, source, this.rendered, (run) => this.window.farContent(run)?.summary.lines ?? (run.textContent ?? "").split("\n").length - 1);
  }

  /** What every converted piece gets before it is shown: page-loadable images, live boxes, copy buttons, breaks in very long words. */
  private prepare(fragment: DocumentFragment): void {
    breakLongWords(fragment);
    rewriteImageSources(fragment, this.folder ?? "", this.toAssetUrl);
    for (const box of fragment.querySelectorAll<HTMLInputElement>('input[type="checkbox"]')) box.disabled = false;
    for (const block of fragment.querySelectorAll<HTMLElement>(".code-block")) {
      const code = block.querySelector("code");
      if (code) headerOf(block).appendChild(copyButton());
    }
  }

  /** Draws the diagrams among `nodes` (all shown ones by default); finishes after `render` has returned. */
  async renderMermaid(nodes: readonly ChildNode[] = Array.from(this.rendered.childNodes)): Promise<void> {
    const blocks: HTMLElement[] = [];
    for (const node of nodes) {
      if (!(node instanceof HTMLElement)) continue;
      if (node.matches(".mermaid-block")) blocks.push(node);
      blocks.push(...node.querySelectorAll<HTMLElement>(".mermaid-block"));
    }
    for (const block of blocks) {
      if (!this.diagramSources.has(block)) this.diagramSources.set(block, block.textContent ?? "");
    }
    if (blocks.length === 0) return;
    await drawDiagrams(blocks, await loadMermaid());
    this.window.refresh();
  }

  /** Draws the shown diagrams again from their sources, in the colours of the current theme. */
  async redrawDiagrams(): Promise<void> {
    const blocks = Array.from(this.rendered.querySelectorAll<HTMLElement>(".mermaid-block"));
    for (const block of blocks) {
      const source = this.diagramSources.get(block);
      if (source === undefined) continue;
      block.classList.remove("mermaid-rendered");
      block.textContent = source;
    }
    if (blocks.length === 0) return;
    await drawDiagrams(blocks, await loadMermaid());
    this.window.refresh();
  }

  private blockPositions(): BlockPosition[] {
    const map = this.sourceMap;
    const tops = this.window.topsOf(map.map((entry) => entry.el));
    return map.map((entry, k) => ({ line: entry.line, top: tops[k] }));
  }
}

/** The last part of a picture's source, as a name to show for a picture that has no text of its own. */
function pictureName(source: string): string {
  let decoded = source;
  try {
    decoded = decodeURIComponent(source);
  } catch {
    // shown as written
  }
  return decoded.slice(decoded.lastIndexOf("/") + 1) || source;
}

function markMissingPicture(picture: HTMLImageElement): void {
  picture.classList.add(MISSING_PICTURE_CLASS);
  if (picture.getAttribute("alt")) return;
  // A picture with no text of its own would show nothing at all: it is named by its file.
  picture.setAttribute("alt", pictureName(picture.getAttribute("src") ?? ""));
  picture.setAttribute(NAMED_BY_FILE_ATTRIBUTE, "");
}

/** The picture as the document wrote it, for exports. */
function unmarkMissingPicture(picture: HTMLImageElement): void {
  picture.classList.remove(MISSING_PICTURE_CLASS);
  if (picture.classList.length === 0) picture.removeAttribute("class");
  if (!picture.hasAttribute(NAMED_BY_FILE_ATTRIBUTE)) return;
  picture.setAttribute("alt", "");
  picture.removeAttribute(NAMED_BY_FILE_ATTRIBUTE);
}

function headerOf(block: HTMLElement): HTMLElement {
  const existing = block.querySelector<HTMLElement>(":scope > .code-block-lang");
  if (existing) return existing;
  const header = document.createElement("div");
  header.className = "code-block-lang";
  // The exports and the printout leave it out with the button.
  header.setAttribute(CONTROLS_ONLY_ATTRIBUTE, "");
  block.prepend(header);
  return header;
}

function copyButton(): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = COPY_BUTTON_CLASS;
  button.textContent = "Copy";
  button.setAttribute("aria-label", "Copy code to clipboard");
  return button;
}

function copyCode(button: HTMLButtonElement, code: Element): void {
  // A refused clipboard write is left to the page's handler for unhandled failures.
  void navigator.clipboard.writeText(code.textContent ?? "").then(() => {
    button.textContent = "Copied!";
    setTimeout(() => {
      button.textContent = "Copy";
    }, COPIED_LABEL_MS);
  });
}
