// TeX math is rendered before the Markdown conversion, so the converter sees
// KaTeX markup as inline HTML and never mangles "_" or "*" inside formulas.
import { katexLibrary, type Katex } from "../common/lazy-libraries";
import { commonPrefix, commonSuffix, rememberSharedEnds } from "./common-affix";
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

/** Drops the formulas kept for typing (the document was closed). */
export function forgetFormulas(): void {
  texMemo.clear();
}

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
  /** Where its rendering starts in the rendered text. */
  at: number;
}

function renderProse(prose: string, start: number, end: number): ProseSegment {
  // Every formula starts with "$": prose without one is its own rendering (most of it, and all
  // of it between adjacent code spans).
  if (!prose.includes("$")) return { start, end, text: prose, spans: [], at: 0 };
  const writer = new MathWriter();
  writer.prose(prose);
  return { start, end, text: writer.text, spans: writer.spans, at: 0 };
}

/** Index of the first of `values` (ascending) at or above `value`. */
function firstAtOrAbove(values: readonly number[], value: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (values[mid] < value) low = mid + 1;
    else high = mid;
  }
  return low;
}

/**
 * The math pre-pass of a text that changes a little at a time. The text is
 * prose between backtick code, each prose segment rendered on its own: prose
 * lying wholly in the part of the text an edit left alone keeps its earlier
 * rendering. The search for code starts again after the last code before
 * the edit and stops at the first code after it that starts where code
 * started before (the search reads only forward, so all after it is as it
 * was); the rendered text is the earlier one with the part between replaced.
 */
export class MathPrePass {
  private source = "";
  /** The prose segments, one more than the code spans: each code span lies between two. */
  private segments: ProseSegment[] = [];
  /** Where each code span starts and ends in the source. */
  private codeStarts: number[] = [];
  private codeEnds: number[] = [];
  private rendered: MathRendered = { text: "", spans: [] };
  // Prose rendered before KaTeX arrived holds its math as written; none of it is reused after.
  private katex = katexLibrary.loaded;

  /** Lets go of the last text and its rendering (the document was closed); the next text is rendered whole. */
  forget(): void {
    this.source = "";
    this.segments = [];
    this.codeStarts = [];
    this.codeEnds = [];
    this.rendered = { text: "", spans: [] };
  }

  render(source: string): MathRendered {
    if (this.katex !== katexLibrary.loaded) {
      this.katex = katexLibrary.loaded;
      this.forget();
    }
    const old = this.source;
    const oldSegments = this.segments;
    const prefix = commonPrefix(old, source);
    const suffix = commonSuffix(old, source, Math.min(old.length, source.length) - prefix);
    const delta = source.length - old.length;
    const unchangedFrom = source.length - suffix;

    // The code spans wholly before the change stay, and so do the prose segments before them;
    // unless it touches a backtick: a fence the search found no end for read on to the text's end.
    const touchesCode =
      source.slice(Math.max(prefix - 1, 0), unchangedFrom + 1).includes("`") ||
      old.slice(Math.max(prefix - 1, 0), old.length - suffix + 1).includes("`");
    const kept = oldSegments.length === 0 || touchesCode ? 0 : firstAtOrAbove(this.codeEnds, prefix + 1);
    const restart = kept === 0 ? 0 : this.codeEnds[kept - 1];
    const headLength = kept === 0 ? 0 : oldSegments[kept].at;
    const segments = oldSegments.slice(0, kept);
    const codeStarts = this.codeStarts.slice(0, kept);
    const codeEnds = this.codeEnds.slice(0, kept);
    const pieces: string[] = [];
    const spans: number[] = [];
    let length = headLength;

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
      segments.push({ ...segment, at: length });
      length += segment.text.length;
    };

    let last = restart;
    let inStep = -1;
    BACKTICK_CODE.lastIndex = restart;
    for (let code = BACKTICK_CODE.exec(source); code !== null; code = BACKTICK_CODE.exec(source)) {
      const start = code.index;
      if (start >= unchangedFrom) {
        const index = indexOfKey(this.codeStarts, start - delta, (offset) => offset);
        if (index >= kept) {
          inStep = index;
          break;
        }
      }
      prose(last, start);
      codeStarts.push(start);
      codeEnds.push(start + code[0].length);
      pieces.push(code[0]);
      length += code[0].length;
      last = start + code[0].length;
    }
    let text: string;
    let tailLength = 0;
    if (inStep < 0) {
      prose(last, source.length);
      text = this.rendered.text.slice(0, headLength) + pieces.join("");
    } else {
      prose(last, this.codeStarts[inStep] + delta);
      // From the code span in step on, the rendered text is the earlier one, moved by what changed before it.
      const tailFrom = oldSegments[inStep].at + oldSegments[inStep].text.length;
      const moved = length - tailFrom;
      tailLength = this.rendered.text.length - tailFrom;
      // The earlier records are not read again: each is moved where it lies, none made anew (a
      // keystroke at the start of a large document moves thousands).
      for (let k = inStep; k < this.codeStarts.length; k++) {
        codeStarts.push(this.codeStarts[k] + delta);
        codeEnds.push(this.codeEnds[k] + delta);
        const segment = oldSegments[k + 1];
        segment.start += delta;
        segment.end += delta;
        segment.at += moved;
        segments.push(segment);
      }
      const tailSpans = this.rendered.spans;
      // A span ending where the code starts is the prose's before it, rendered again.
      for (let k = firstAtOrAbove(tailSpans, tailFrom + 1); k < tailSpans.length; k++) spans.push(tailSpans[k] + moved);
      text = this.rendered.text.slice(0, headLength) + pieces.join("") + this.rendered.text.slice(tailFrom);
    }
    const headSpans = this.rendered.spans.slice(0, firstAtOrAbove(this.rendered.spans, headLength));
    const allSpans = headSpans.concat(spans);
    // Without formulas the rendering is the source itself: no second 5 MB string to join and copy.
    const rendered = { text: allSpans.length === 0 ? source : text, spans: allSpans };
    const ends = this.rendered.text === old && rendered.text === source
      ? { prefix, suffix }
      : renderedEnds(this.rendered.text, rendered.text, headLength, tailLength);
    // The reader of the rendering asks next what it shares with the last one: found here from the
    // part rendered again, in place of comparing both texts whole.
    rememberSharedEnds(this.rendered.text, rendered.text, ends.prefix, ends.suffix);
    this.source = source;
    this.segments = segments;
    this.codeStarts = codeStarts;
    this.codeEnds = codeEnds;
    this.rendered = rendered;
    return this.rendered;
  }
}

/**
 * What two renderings share at their start and end (the end never overlapping the start), as
 * `sharedEnds` tells, knowing that they share their first `head` and last `tail` characters:
 * only the part between is compared.
 */
function renderedEnds(before: string, after: string, head: number, tail: number): { prefix: number; suffix: number } {
  const shortest = Math.min(before.length, after.length);
  const prefix = head + commonPrefix(before.slice(head), after.slice(head));
  const rest = shortest - prefix;
  if (tail >= rest) return { prefix, suffix: rest };
  return { prefix, suffix: tail + commonSuffix(before.slice(0, before.length - tail), after.slice(0, after.length - tail), rest - tail) };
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
