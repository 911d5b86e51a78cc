// TeX math is rendered before the Markdown conversion, so the converter sees
// KaTeX markup as inline HTML and never mangles "_" or "*" inside formulas.
import { katexLibrary, type Katex } from "../common/lazy-libraries";
import { commonPrefix, commonSuffix } from "./common-affix";
import { indexOfKey } from "./sorted-index";
import { escapeHtml } from "./escape";
import { RenderMemo } from "./memo";

/** Three-backtick fences (shortest match, across lines) and single-backtick spans. */
const BACKTICK_CODE = /```[\s\S]*?```|`[^`\n]+`/g;
/** A display formula: "$$", a line end, the formula, a line end and "$$" (tried at one place). */
const DISPLAY_MATH_AT = /\$\$\n([\s\S]+?)\n\$\$/y;
const DISPLAY_OPENER = "$$\n";
const DISPLAY_CLOSER = "\n$$";

/**
 * The display formulas of a text, as a global search for DISPLAY_MATH_AT finds them. Tried from
 * every "$$" line with none closing after it, that search read to the text's end from each.
 */
function* displayFormulas(text: string): Generator<RegExpExecArray> {
  const lastCloser = text.lastIndexOf(DISPLAY_CLOSER);
  // A formula holds a character at least: its closer starts 4 after its opener, or later.
  for (let at = text.indexOf(DISPLAY_OPENER); at >= 0 && lastCloser >= at + 4; at = text.indexOf(DISPLAY_OPENER, at)) {
    DISPLAY_MATH_AT.lastIndex = at;
    const formula = DISPLAY_MATH_AT.exec(text);
    if (formula === null) {
      at++;
      continue;
    }
    yield formula;
    at = formula.index + formula[0].length;
  }
}

/**
 * The inline formulas of a text: a "$" neither after nor before another "$", the formula (no
 * "$" or line end), and a "$" not before another. The same as the search for
 * /(?<!\$)\$(?!\$)([^$\n]+?)\$(?!\$)/g, whose look-behind the web view cannot compile.
 */
function* inlineFormulas(text: string): Generator<{ index: number; length: number; tex: string }> {
  let lineEnd = -1;
  for (let at = text.indexOf("$"); at >= 0; at = text.indexOf("$", at + 1)) {
    if (text[at - 1] === "$" || text[at + 1] === "$") continue;
    const close = text.indexOf("$", at + 1);
    if (close < 0) return;
    if (lineEnd < at) lineEnd = text.indexOf("\n", at) < 0 ? text.length : text.indexOf("\n", at);
    if (lineEnd < close || text[close + 1] === "$") continue;
    yield { index: at, length: close + 1 - at, tex: text.slice(at + 1, close) };
    at = close;
  }
}

/** Far more formulas than one document holds, so typing never evicts them. */
const TEX_MEMO_CAPACITY = 5000;
const texMemo = new RenderMemo(TEX_MEMO_CAPACITY);

function renderTex(tex: string, displayMode: boolean): string {
  const katex = katexLibrary.loaded;
  // Before KaTeX has arrived (the preview waits for it) a formula keeps its source, unmemoised.
  if (katex === undefined) return escapeHtml(displayMode ? `$$\n${tex}\n$$` : `$${tex}$`);
  return texMemo.get(`${displayMode ? "display" : "inline"}\u0000${tex}`, () => renderTexUncached(katex, tex, displayMode));
}

function renderTexUncached(katex: Katex, tex: string, displayMode: boolean): string {
  try {
    return katex.renderToString(tex, { displayMode, throwOnError: false });
  } catch {
    const escaped = escapeHtml(tex);
    return displayMode
      ? `<pre class="katex-error">${escaped}</pre>`
      : `<code class="katex-error">${escaped}</code>`;
  }
}

/** Pre-rendered text with the [start, end) offsets of every piece of KaTeX markup in it. */
export interface MathRendered {
  text: string;
  spans: number[];
}

class MathWriter {
  text = "";
  readonly spans: number[] = [];

  plain(piece: string): void {
    this.text += piece;
  }

  tex(tex: string, displayMode: boolean): void {
    this.spans.push(this.text.length);
    this.text += renderTex(tex, displayMode);
    this.spans.push(this.text.length);
  }

  inline(prose: string): void {
    let last = 0;
    for (const formula of inlineFormulas(prose)) {
      this.plain(prose.slice(last, formula.index));
      this.tex(formula.tex, false);
      last = formula.index + formula.length;
    }
    this.plain(prose.slice(last));
  }

  /**
   * Display blocks first, then inline spans in the text between them, so a "$"
   * in a rendered block's markup can never pair with one in the prose.
   */
  prose(prose: string): void {
    // Without a "$" nothing matches, and the inline rule's look-behind is interpreted, position by position.
    if (!prose.includes("$")) {
      this.plain(prose);
      return;
    }
    let last = 0;
    for (const block of displayFormulas(prose)) {
      const start = block.index ?? 0;
      this.inline(prose.slice(last, start));
      this.tex(block[1].trim(), true);
      last = start + block[0].length;
    }
    this.inline(prose.slice(last));
  }
}

interface ProseSegment {
  /** Where the prose lies in the source. */
  start: number;
  end: number;
  /** Its rendering, with the spans of KaTeX markup counted from the rendering's start. */
  text: string;
  spans: number[];
}

function renderProse(prose: string, start: number, end: number): ProseSegment {
  // Every formula starts with "$": prose without one is its own rendering (most of it, and all
  // of it between adjacent code spans).
  if (!prose.includes("$")) return { start, end, text: prose, spans: [] };
  const writer = new MathWriter();
  writer.prose(prose);
  return { start, end, text: writer.text, spans: writer.spans };
}

/**
 * The math pre-pass of a text that changes a little at a time. The prose
 * between backtick code is rendered on its own, so prose lying wholly in the
 * part of the text an edit left alone keeps its earlier rendering; only the
 * cheap search for code runs over the whole text.
 */
export class MathPrePass {
  private source = "";
  private segments: ProseSegment[] = [];
  // Prose rendered before KaTeX arrived holds its math as written; none of it is reused after.
  private katex = katexLibrary.loaded;

  render(source: string): MathRendered {
    if (this.katex !== katexLibrary.loaded) {
      this.katex = katexLibrary.loaded;
      this.source = "";
      this.segments = [];
    }
    const old = this.source;
    const oldSegments = this.segments;
    const prefix = commonPrefix(old, source);
    const suffix = commonSuffix(old, source, Math.min(old.length, source.length) - prefix);
    const delta = source.length - old.length;
    const unchangedFrom = source.length - suffix;

    const pieces: string[] = [];
    const spans: number[] = [];
    const segments: ProseSegment[] = [];
    let length = 0;
    const reused = (start: number, end: number): ProseSegment | null => {
      const shift = end <= prefix ? 0 : start >= unchangedFrom ? delta : null;
      if (shift === null) return null;
      const index = indexOfKey(oldSegments, start - shift, (segment) => segment.start);
      const segment = index < 0 ? null : oldSegments[index];
      return segment && segment.end === end - shift ? { ...segment, start, end } : null;
    };
    const prose = (start: number, end: number) => {
      const segment = reused(start, end) ?? renderProse(source.slice(start, end), start, end);
      for (const offset of segment.spans) spans.push(length + offset);
      pieces.push(segment.text);
      length += segment.text.length;
      segments.push(segment);
    };
    let last = 0;
    for (const code of source.matchAll(BACKTICK_CODE)) {
      const start = code.index ?? 0;
      prose(last, start);
      pieces.push(code[0]);
      length += code[0].length;
      last = start + code[0].length;
    }
    prose(last, source.length);
    this.source = source;
    this.segments = segments;
    return { text: pieces.join(""), spans };
  }
}

/** `preRenderMath`, telling also where the markup it wrote lies (the rest is the document's own text). */
export function preRenderMathSpans(text: string): MathRendered {
  return new MathPrePass().render(text);
}

/** Replaces display and inline math outside backtick code by KaTeX markup. */
export function preRenderMath(text: string): string {
  return preRenderMathSpans(text).text;
}

/** What the family names of the formula faces begin with. */
const MATH_FACE_PREFIX = "KaTeX_";

/**
 * Fetches the formula faces not fetched yet. A face first asked for when a
 * formula is laid out arrives a little later and makes the page lay out all
 * of the preview again: a large render asks for them while little is shown.
 */
export function loadMathFaces(): void {
  if (typeof document === "undefined" || !document.fonts) return;
  for (const face of document.fonts) {
    if (face.status !== "unloaded" || !face.family.replace(/^["']/, "").startsWith(MATH_FACE_PREFIX)) continue;
    // A face that fails to load falls back like any other.
    face.load().catch(() => undefined);
  }
}
