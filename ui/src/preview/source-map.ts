// Pairing of source lines with the top-level blocks of the rendered document,
// and the conversions between a source line and a preview scroll offset.
import { Lexer } from "marked";
import { budgetedLexerOptions, PAGE_BUDGET, runBudgeted } from "./conversion-budget";
import { tuneMarkedRules } from "./marked-tuning";
import { CODE_RUN_CLASS } from "./code-runs";
import { splitOf } from "./window-units";

tuneMarkedRules();

export interface SourceMapEntry {
  el: HTMLElement;
  line: number;
}

/** Top-level rendered elements that start a block of the source. */
export const MAPPED_BLOCK_SELECTOR =
  "h1, h2, h3, h4, h5, h6, p, pre, .code-block, .mermaid-block, .markdown-alert, details, blockquote, table, ul, ol, hr";

/**
 * The 1-based start line of every top-level block of `source` that is not
 * blank space; none for a text whose blocks take the lexer longer than the
 * page's budget (it has no coupled scrolling then, rather than a page that
 * stops at each scroll).
 */
export function blockStartLines(source: string): number[] {
  const lines: number[] = [];
  let line = 1;
  // Block tokens only: the inline pass would double the cost and changes no raw text.
  const lexer = new Lexer(budgetedLexerOptions());
  const lexed = runBudgeted(PAGE_BUDGET, () => lexer.blockTokens(source.replace(/\r\n?/g, "\n")));
  if (!lexed.ok) return [];
  for (const token of lexed.value) {
    if (token.type !== "space") lines.push(line);
    line += countLineBreaks(token.raw);
  }
  return lines;
}

function countLineBreaks(text: string): number {
  let count = 0;
  for (let i = text.indexOf("\n"); i >= 0; i = text.indexOf("\n", i + 1)) count++;
  return count;
}

/** Whether `node`, a top-level node of the rendered document, is one the map pairs with a line. */
export function isMappedBlock(node: Node): node is HTMLElement {
  return node instanceof HTMLElement && node.matches(MAPPED_BLOCK_SELECTOR);
}

export function mappedBlocks(content: HTMLElement): HTMLElement[] {
  return Array.from(content.children).filter(isMappedBlock);
}

/** Pairs the k-th block start line with the k-th mapped element. */
export function pairSourceMap(lines: readonly number[], elements: readonly HTMLElement[]): SourceMapEntry[] {
  const count = Math.min(lines.length, elements.length);
  const entries: SourceMapEntry[] = [];
  for (let k = 0; k < count; k++) entries.push({ el: elements[k], line: lines[k] });
  return entries;
}

/** A fenced code block's opening line; an indented one has none, its code starting on its first line. */
const FENCE = /^ {0,3}(?:`{3,}|~{3,})/;

/**
 * `entries` with an entry after each long code block's for each of its runs of lines (see
 * code-runs), at the line the run starts on: a line inside such a block is placed by the run
 * holding it, drawn or not, rather than by a share of the whole block's height. `breaksIn` tells
 * the line breaks of a run (the window may have let go of its content).
 */
export function withCodeRuns(
  entries: readonly SourceMapEntry[],
  source: string,
  breaksIn: (run: Element) => number = (run) => countLineBreaks(run.textContent ?? ""),
): SourceMapEntry[] {
  let lines: string[] | null = null;
  const withRuns: SourceMapEntry[] = [];
  for (const entry of entries) {
    withRuns.push(entry);
    const split = entry.el.classList.contains("code-block") ? splitOf(entry.el) : null;
    if (split === null || !split.parts[0].classList.contains(CODE_RUN_CLASS)) continue;
    lines ??= source.split("\n");
    let line = entry.line + (FENCE.test(lines[entry.line - 1] ?? "") ? 1 : 0);
    for (const run of split.parts) {
      withRuns.push({ el: run as HTMLElement, line });
      line += breaksIn(run);
    }
  }
  return withRuns;
}

/** A map entry reduced to what the scroll arithmetic needs. */
export interface BlockPosition {
  line: number;
  top: number;
}

/** Scroll offset that puts source line `target` (may be fractional) at the top; null for an empty map. */
export function offsetForLine(blocks: readonly BlockPosition[], target: number): number | null {
  if (blocks.length === 0) return null;
  let prev: BlockPosition | undefined;
  let next: BlockPosition | undefined;
  for (const block of blocks) {
    if (block.line <= target) prev = block;
    else {
      next = block;
      break;
    }
  }
  if (!prev) return 0;
  if (!next) return prev.top;
  return prev.top + ((target - prev.line) / (next.line - prev.line)) * (next.top - prev.top);
}

/** Tolerance for a block that sits just below the scroll offset still counting as shown at the top. */
const TOP_TOLERANCE_PX = 5;

/** Source line (may be fractional) shown at scroll offset `top`. */
export function lineAtOffset(blocks: readonly BlockPosition[], top: number): number {
  let line = 1;
  for (let i = 0; i < blocks.length; i++) {
    const block = blocks[i];
    if (block.top > top + TOP_TOLERANCE_PX) break;
    line = block.line;
    const following = blocks[i + 1];
    if (following && following.top > top) {
      line = block.line + ((top - block.top) / (following.top - block.top)) * (following.line - block.line);
      break;
    }
  }
  return line;
}
