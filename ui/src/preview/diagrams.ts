// Drawing of fenced "mermaid" blocks with the page-wide diagram library, a large classic
// script the page loads only when a document first shows a diagram.
import { yieldToPage } from "../common/tasks";
import { EXPORT_PALETTE } from "../common/text-utils";

export interface MermaidRenderResult {
  svg: string;
}

export interface MermaidLike {
  initialize(config: Record<string, unknown>): void;
  render(id: string, text: string): Promise<MermaidRenderResult>;
}

declare global {
  interface Window {
    mermaid?: MermaidLike;
  }
}

const DARK_DIAGRAM_THEMES = new Set(["dark", "kelvane-dark"]);
const FALLBACK_ACCENT = "#8b9cf7";
const FALLBACK_SECONDARY_BACKGROUND = "#1f2129";
const HEX_COLOUR = /^#([0-9a-fA-F]{6})$/;

// "strict" keeps diagram text from turning into markup and disables click
// handlers; "loose" would let a document's diagram call into the page's bridge.
const SECURITY_LEVEL = "strict";

export function pageMermaid(): MermaidLike | undefined {
  return typeof window === "undefined" ? undefined : window.mermaid;
}

/** The diagram library's script, served next to the page. */
const MERMAID_SCRIPT = "mermaid.min.js";

let mermaidLoading: Promise<MermaidLike | undefined> | null = null;

/**
 * The diagram library, its script added to the page on the first call; undefined when it
 * cannot be loaded. Every diagram pass initialises it again with the theme.
 */
export function loadMermaid(): Promise<MermaidLike | undefined> {
  const loaded = pageMermaid();
  if (loaded) return Promise.resolve(loaded);
  mermaidLoading ??= new Promise((resolve) => {
    const script = document.createElement("script");
    script.src = MERMAID_SCRIPT;
    script.addEventListener("load", () => {
      pageMermaid()?.initialize({ startOnLoad: false, theme: "default", securityLevel: SECURITY_LEVEL });
      resolve(pageMermaid());
    });
    script.addEventListener("error", () => {
      // A later diagram tries again.
      mermaidLoading = null;
      script.remove();
      resolve(undefined);
    });
    document.head.appendChild(script);
  });
  return mermaidLoading;
}

/** Adds round(255 × amount) to each channel, clamped; a colour that is not "#rrggbb" comes back unchanged. */
export function lightenHex(colour: string, amount: number): string {
  const match = HEX_COLOUR.exec(colour);
  if (!match) return colour;
  // Round the product first: 255 × 0.7 is 178.49999… in binary floating point.
  const step = Math.round(Math.round(255 * amount * 1e6) / 1e6);
  const value = Number.parseInt(match[1], 16);
  const channels = [16, 8, 0].map((shift) => {
    const channel = ((value >> shift) & 0xff) + step;
    return Math.min(255, Math.max(0, channel));
  });
  return `#${channels.map((c) => c.toString(16).padStart(2, "0")).join("")}`;
}

export function darkenHex(colour: string, amount: number): string {
  return lightenHex(colour, -amount);
}

export interface DiagramPalette {
  dark: boolean;
  accent: string;
  secondaryBackground: string;
}

export function readDiagramPalette(root: HTMLElement = document.documentElement): DiagramPalette {
  const style = getComputedStyle(root);
  return {
    dark: DARK_DIAGRAM_THEMES.has(root.getAttribute("data-theme") ?? ""),
    accent: style.getPropertyValue("--color-accent").trim() || FALLBACK_ACCENT,
    secondaryBackground:
      style.getPropertyValue("--color-bg-secondary").trim() || FALLBACK_SECONDARY_BACKGROUND,
  };
}

export function diagramConfig(palette: DiagramPalette): Record<string, unknown> {
  const { dark, accent, secondaryBackground } = palette;
  return {
    startOnLoad: false,
    securityLevel: SECURITY_LEVEL,
    theme: dark ? "dark" : "default",
    themeVariables: {
      primaryColor: dark ? lightenHex(secondaryBackground, 0.08) : lightenHex(accent, 0.7),
      primaryBorderColor: accent,
      lineColor: dark ? lightenHex(accent, 0.15) : darkenHex(accent, 0.15),
      edgeLabelBackground: dark ? lightenHex(secondaryBackground, 0.12) : "#ffffff",
      fontSize: "14px",
    },
  };
}

// The library sizes edge-label boxes to the text exactly, which clips glyphs.
const LABEL_EXTRA_WIDTH = 16;
const LABEL_EXTRA_HEIGHT = 8;

function adjustAttribute(el: Element, name: string, change: (value: number) => number | null): void {
  const raw = el.getAttribute(name);
  const value = raw === null ? 0 : Number.parseFloat(raw);
  if (Number.isNaN(value)) return;
  const updated = change(value);
  if (updated !== null) el.setAttribute(name, String(updated));
}

export function widenEdgeLabels(block: Element): void {
  for (const box of block.querySelectorAll(".edgeLabel foreignObject")) {
    adjustAttribute(box, "width", (w) => (w > 0 ? w + LABEL_EXTRA_WIDTH : null));
    adjustAttribute(box, "height", (h) => (h > 0 ? h + LABEL_EXTRA_HEIGHT : null));
    adjustAttribute(box, "x", (x) => x - LABEL_EXTRA_WIDTH / 2);
    adjustAttribute(box, "y", (y) => y - LABEL_EXTRA_HEIGHT / 2);
  }
}

/**
 * The library writes the same keyframes into every drawing's style element.
 * A style element with keyframes coming into the page makes it resolve the
 * styles and lay out the whole preview again (0.5 s each at 1 MB), where
 * other rules cost next to nothing; so a drawing is shown without them, and
 * the page holds one copy of each in a style element of its own.
 */
const KEYFRAMES_RULE = /@keyframes\s+[\w-]+\s*\{(?:[^{}]*\{[^{}]*\})*[^{}]*\}/g;
const pageKeyframes = new Set<string>();
let pageKeyframesElement: HTMLStyleElement | null = null;
/** The style text a shown drawing was made with, by its style element. */
const drawnStyles = new WeakMap<Element, string>();

function addPageKeyframes(rules: readonly string[]): void {
  const fresh = rules.filter((rule) => !pageKeyframes.has(rule));
  if (fresh.length === 0) return;
  for (const rule of fresh) pageKeyframes.add(rule);
  pageKeyframesElement ??= document.head.appendChild(document.createElement("style"));
  pageKeyframesElement.textContent = Array.from(pageKeyframes).join("\n");
}

/** Shows `svg` in `block`, its keyframes kept by the page (`restoreDrawnStyles` gives them back). */
function showDrawing(block: HTMLElement, svg: string): void {
  // Read in an inert template, so the style text is the one the page reads (the library's
  // markup writes ">" as "&gt;"; text cut from the markup would keep the entity and break every
  // rule with a child selector, such as the names in a sequence diagram's boxes).
  const drawing = document.createElement("template");
  drawing.innerHTML = svg;
  const style = drawing.content.querySelector("style");
  const made = style?.textContent ?? "";
  const rules = made.match(KEYFRAMES_RULE);
  if (style && rules) {
    addPageKeyframes(rules);
    style.textContent = made.replace(KEYFRAMES_RULE, "");
    drawnStyles.set(style, made);
  }
  block.replaceChildren(drawing.content);
}

/**
 * Gives the drawings in `copy`, a deep copy of `shown`, the style text they
 * were made with, so what leaves the page (exports, copies) is the drawing as
 * the library wrote it.
 */
export function restoreDrawnStyles(shown: ParentNode, copy: ParentNode): void {
  const copies = copy.querySelectorAll("style");
  shown.querySelectorAll("style").forEach((style, i) => {
    const made = drawnStyles.get(style);
    if (made !== undefined && copies[i]) copies[i].textContent = made;
  });
}

/**
 * Gives the drawings in `copy`, a deep copy of `drawn`, what the page keeps of the drawings
 * in `drawn` (their sources and style texts), so a copy shown in the page exports as the
 * drawing does.
 */
export function carryDrawings(drawn: Element, copy: Element): void {
  const copies = selfAndBelow(copy, ".mermaid-block");
  selfAndBelow(drawn, ".mermaid-block").forEach((block, i) => {
    const source = drawnSources.get(block);
    if (source !== undefined && copies[i]) drawnSources.set(copies[i], source);
  });
  const styles = selfAndBelow(copy, "style");
  selfAndBelow(drawn, "style").forEach((style, i) => {
    const made = drawnStyles.get(style);
    if (made !== undefined && styles[i]) drawnStyles.set(styles[i], made);
  });
}

function selfAndBelow(root: Element, selector: string): Element[] {
  const below = Array.from(root.querySelectorAll(selector));
  return root.matches(selector) ? [root, ...below] : below;
}

function showDiagramError(block: HTMLElement, source: string): void {
  const error = document.createElement("pre");
  error.className = "mermaid-error";
  error.textContent = source;
  block.replaceChildren(error);
}

/**
 * Drawings by colours and source: typing elsewhere in the document redraws nothing. A drawing
 * still under way is kept too, so a block shown while it is drawn ahead waits for it.
 */
const DIAGRAM_MEMO_CAPACITY = 200;
const drawnDiagrams = new Map<string, { svg: Promise<string>; done: boolean }>();

function memoKey(source: string, colours: string): string {
  return `${colours}\u0000${source}`;
}

/** The end of the last drawing asked of the library; the next one starts after it. */
let libraryTurn: Promise<unknown> = Promise.resolve();

/**
 * Draws `source` with the library configured by `config`. The library holds one configuration
 * for the whole page and reads it while it draws, so each drawing sets its own and runs alone:
 * passes in different colours at the same moment (a theme switch during a render) would
 * otherwise draw in each other's.
 */
function drawInTurn(mermaid: MermaidLike, config: Record<string, unknown>, id: string, source: string): Promise<string> {
  const draw = async () => {
    mermaid.initialize(config);
    return (await mermaid.render(id, source)).svg;
  };
  const drawing = libraryTurn.then(draw, draw);
  libraryTurn = drawing.catch(() => undefined);
  return drawing;
}

function drawnDiagram(
  mermaid: MermaidLike,
  config: Record<string, unknown>,
  id: string,
  source: string,
  colours: string,
): Promise<string> {
  const key = memoKey(source, colours);
  const known = drawnDiagrams.get(key);
  if (known !== undefined) return known.svg;
  if (drawnDiagrams.size >= DIAGRAM_MEMO_CAPACITY) drawnDiagrams.clear();
  // A library that throws at once gives a failed drawing like any other.
  const drawing = { svg: drawInTurn(mermaid, config, id, source), done: false };
  drawnDiagrams.set(key, drawing);
  drawing.svg.then(
    () => {
      drawing.done = true;
    },
    // A failed drawing is tried again by the next block that shows it.
    () => {
      if (drawnDiagrams.get(key) === drawing) drawnDiagrams.delete(key);
    },
  );
  return drawing.svg;
}

/** The source each shown drawing was made from, for drawing it again for an export. */
const drawnSources = new WeakMap<Element, string>();

/** The colours of the exported page, which is light whatever the window's theme. */
const EXPORT_DIAGRAM_PALETTE: DiagramPalette = Object.freeze({
  dark: false,
  accent: EXPORT_PALETTE.accent,
  secondaryBackground: EXPORT_PALETTE.bgSecondary,
});

/**
 * The drawings of the diagram blocks in `container`, in order, as they should leave the page
 * for a light one: the shown drawing when the window's theme is light (or the block is not
 * drawn), else the same diagram drawn again in the exported page's colours (its light lines
 * and names would be lost on white). A block with no drawing gets null.
 */
export async function drawingsForLightPage(container: ParentNode): Promise<(SVGSVGElement | null)[]> {
  const blocks = Array.from(container.querySelectorAll(".mermaid-block"));
  const shown = blocks.map((block) => (block.classList.contains("mermaid-rendered") ? block.querySelector("svg") : null));
  const mermaid = pageMermaid();
  if (!readDiagramPalette().dark || !mermaid) return shown;
  const config = diagramConfig(EXPORT_DIAGRAM_PALETTE);
  const colours = JSON.stringify(config);
  const stamp = Date.now();
  const drawings: (SVGSVGElement | null)[] = [];
  for (const [i, block] of blocks.entries()) {
    const source = drawnSources.get(block);
    if (!shown[i] || source === undefined) {
      drawings.push(shown[i]);
      continue;
    }
    try {
      const template = document.createElement("template");
      template.innerHTML = await drawnDiagram(mermaid, config, `mermaid-export-${stamp}-${i}`, source, colours);
      drawings.push(template.content.querySelector("svg") ?? shown[i]);
    } catch {
      drawings.push(shown[i]);
    }
  }
  return drawings;
}

function isDrawn(source: string, colours: string): boolean {
  return drawnDiagrams.get(memoKey(source, colours))?.done === true;
}

/**
 * Draws `sources` into the memo, one per task, before their blocks are shown: each drawing
 * lays out the whole page, which costs far less while a large render has shown little of it.
 */
export async function drawAhead(sources: readonly string[], mermaid: MermaidLike | undefined): Promise<void> {
  if (!mermaid || sources.length === 0) return;
  const config = diagramConfig(readDiagramPalette());
  const colours = JSON.stringify(config);
  const stamp = Date.now();
  for (const [i, source] of sources.slice(0, DIAGRAM_MEMO_CAPACITY / 2).entries()) {
    await yieldToPage();
    // A failure shows when the block itself is drawn.
    await drawnDiagram(mermaid, config, `mermaid-ahead-${stamp}-${i}`, source, colours).catch(() => undefined);
  }
}

/**
 * Draws every diagram block in order. Results land after the caller has
 * returned; a block replaced by a newer render meanwhile is simply not shown.
 */
export async function drawDiagrams(blocks: readonly HTMLElement[], mermaid: MermaidLike | undefined): Promise<void> {
  if (blocks.length === 0) return;
  const sources = blocks.map((block) => block.textContent ?? "");
  if (!mermaid) {
    blocks.forEach((block, i) => showDiagramError(block, sources[i]));
    return;
  }
  const config = diagramConfig(readDiagramPalette());
  const colours = JSON.stringify(config);
  const stamp = Date.now();
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    // A drawing can take half a second in a large document: the page draws its frames between
    // them. Drawings made before go in together, as each one put in lays out the whole page again.
    if (i > 0 && !isDrawn(sources[i], colours)) await yieldToPage();
    try {
      const svg = await drawnDiagram(mermaid, config, `mermaid-${stamp}-${i}`, sources[i], colours);
      // The library's strict mode sanitises the labels it puts into the SVG.
      showDrawing(block, svg);
      drawnSources.set(block, sources[i]);
      block.classList.add("mermaid-rendered");
      widenEdgeLabels(block);
    } catch {
      showDiagramError(block, sources[i]);
    }
  }
}
