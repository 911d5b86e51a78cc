// TeX math is rendered before the Markdown conversion, so the converter sees
// KaTeX markup as inline HTML and never mangles "_" or "*" inside formulas.
import katex from "katex";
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
  return texMemo.get(`${displayMode ? "display" : "inline"}\u0000${tex}`, () => renderTexUncached(tex, displayMode));
}

function renderTexUncached(tex: string, displayMode: boolean): string {
  try {
    return katex.renderToString(tex, { displayMode, throwOnError: false });
  } catch {
    const escaped = escapeHtml(tex);
    return displayMode
      ? `<pre class="katex-error">${escaped}</pre>`
      : `<code class="katex-error">${escaped}</code>`;
  }
}

function renderInlineMath(prose: string): string {
  return prose.replace(INLINE_MATH, (_match, tex: string) => renderTex(tex, false));
}

/**
 * Display blocks first, then inline spans in the text between them, so a "$"
 * in a rendered block's markup can never pair with one in the prose.
 */
function renderMathInProse(prose: string): string {
  let result = "";
  let last = 0;
  for (const block of prose.matchAll(DISPLAY_MATH)) {
    const start = block.index ?? 0;
    result += renderInlineMath(prose.slice(last, start)) + renderTex(block[1].trim(), true);
    last = start + block[0].length;
  }
  return result + renderInlineMath(prose.slice(last));
}

/** Replaces display and inline math outside backtick code by KaTeX markup. */
export function preRenderMath(text: string): string {
  let result = "";
  let last = 0;
  for (const code of text.matchAll(BACKTICK_CODE)) {
    const start = code.index ?? 0;
    result += renderMathInProse(text.slice(last, start)) + code[0];
    last = start + code[0].length;
  }
  return result + renderMathInProse(text.slice(last));
}
