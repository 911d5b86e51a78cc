// TeX math is rendered before the Markdown conversion, so the converter sees
// KaTeX markup as inline HTML and never mangles "_" or "*" inside formulas.
import { katexLibrary, type Katex } from "../library-loader";
import { commonPrefix, commonSuffix } from "./common-affix";
import { indexOfKey } from "./sorted-index";
import { escapeHtml } from "./escape";
import { RenderMemo } from "./memo";

/** Three-backtick fences (shortest match, across lines) and single-backtick spans. */
const BACKTICK_CODE = /```[\s\S]*?```|`[^`\n]+`/g;
const DISPLAY_MATH = /\$\$\n([\s\S]+?)\n\$\$/g;
const INLINE_MATH = /(?<!\$)\$(?!\$)([^$\n]+?)\$(?!\$)/g;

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
    for (const match of prose.matchAll(INLINE_MATH)) {
      const start = match.index ?? 0;
      this.plain(prose.slice(last, start));
      this.tex(match[1], false);
      last = start + match[0].length;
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
    for (const block of prose.matchAll(DISPLAY_MATH)) {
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
