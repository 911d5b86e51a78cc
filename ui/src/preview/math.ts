// TeX math is rendered before the Markdown conversion, so the converter sees
// KaTeX markup as inline HTML and never mangles "_" or "*" inside formulas.
import { katexLibrary, type Katex } from "../library-loader";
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

/** `preRenderMath`, telling also where the markup it wrote lies (the rest is the document's own text). */
export function preRenderMathSpans(text: string): MathRendered {
  const writer = new MathWriter();
  let last = 0;
  for (const code of text.matchAll(BACKTICK_CODE)) {
    const start = code.index ?? 0;
    writer.prose(text.slice(last, start));
    writer.plain(code[0]);
    last = start + code[0].length;
  }
  writer.prose(text.slice(last));
  return { text: writer.text, spans: writer.spans };
}

/** Replaces display and inline math outside backtick code by KaTeX markup. */
export function preRenderMath(text: string): string {
  return preRenderMathSpans(text).text;
}
