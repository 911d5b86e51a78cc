// Block quotes, list items and footnote definitions nested no deeper than a bound, and block
// rules that read a lot in one call kept from freezing the page.
//
// marked lexes the content of each block quote, list item and footnote definition again with a
// nested call, so every level reads all the levels inside it again and holds a frame of the
// call stack: 10 KB of ">" overflowed the stack (in the real window it took seconds and 1.3 GB),
// and a list nesting 1,000 levels deep took 23 s. As the reference parsers of this format do,
// containers nest at most MAX_CONTAINER_NESTING deep, and less where the text they hold is
// large; the markers of deeper ones are text of the innermost container. The resulting page
// nests as little.
//
// A table's tokenizer splits all its rows into cells, and a list's or block quote's reads all
// their lines, in one call the page's budget cannot stop (a 300,000-cell table took 150 ms to a
// second): in a step with a budget they first estimate that call and stop the step before it
// when it would overrun, so the text goes to the conversion worker at once. The HTML block
// tokenizer trims its block from the end instead of splitting all of it into lines.
import { Tokenizer, type MarkedExtension, type TokenizerExtension } from "marked";
import { checkAhead, stepArmed } from "./conversion-budget";

/**
 * How deeply block quotes, list items and footnote definitions nest, together. Documents nest
 * a handful of levels; each level costs a reading of everything inside it and, in the page, a
 * few elements of depth.
 */
export const MAX_CONTAINER_NESTING = 16;

/**
 * Containers nested this deep or deeper open only while the text at their level, read again by
 * every level, stays within NESTED_READ_CHARS for all the levels down to them: a list nesting
 * 1,000 levels in 1 MB was read 16 times over (seconds). Ordinary documents nest a few levels
 * in a few kilobytes.
 */
export const FREE_NESTING = 4;
export const NESTED_READ_CHARS = 2 * 1024 * 1024;

let containerNesting = 0;

type Tokenize = (this: unknown, src: string, tokens?: unknown) => unknown;

/** Whether a container may open at the current nesting with `src` (the text of its level) left. */
function mayNest(src: string): boolean {
  if (containerNesting >= MAX_CONTAINER_NESTING) return false;
  return containerNesting < FREE_NESTING || src.length * (containerNesting + 1) <= NESTED_READ_CHARS;
}

/** A container tokenizer that lexes its content one level deeper, and answers none past the bound. */
function bounded(tokenize: Tokenize): Tokenize {
  return function (this: unknown, src: string, tokens?: unknown) {
    if (!mayNest(src)) return undefined;
    containerNesting++;
    try {
      return tokenize.call(this, src, tokens);
    } finally {
      containerNesting--;
    }
  };
}

const original = Tokenizer.prototype as unknown as Record<string, Tokenize>;

/**
 * How many times a block quote may go on after lines without the marker (lazy lines, which
 * continue its last paragraph): marked reads the rest of the quote again at each such place and
 * copies the paragraph grown so far, so a quote alternating "> a" and "b" lines took seconds.
 * After that many, the quote ends with the lazy lines; the next marked line opens another. A
 * quoted letter whose paragraphs each have lazy lines stays well within.
 */
export const MAX_QUOTE_CONTINUATIONS = 64;

const BLANK = /^[ \t]*$/;

/** Up to three blanks and ">" at `index` of `text`. */
function quoteMarkerAt(text: string, index: number): boolean {
  let at = index;
  while (at < index + 3 && text.charCodeAt(at) === 32) at++;
  return text.charCodeAt(at) === 62;
}

/**
 * Where a block quote starting `src` is cut to go on at most MAX_QUOTE_CONTINUATIONS times
 * after lazy lines: before the marked line that would go on once more; -1 when it need not be.
 * Lines are read until the quote surely ended (a blank line without a marker).
 */
function quoteCut(src: string): number {
  let continuations = 0;
  let previousMarked = true;
  for (let at = 0; at < src.length; ) {
    const lineEnd = src.indexOf("\n", at);
    const end = lineEnd < 0 ? src.length : lineEnd;
    const marked = quoteMarkerAt(src, at);
    if (!marked && BLANK.test(src.slice(at, end))) return -1;
    if (marked && !previousMarked && ++continuations >= MAX_QUOTE_CONTINUATIONS) return at;
    previousMarked = marked;
    at = end + 1;
  }
  return -1;
}

/**
 * What reading the lines of a list or block quote costs its tokenizer in one call, in ms per
 * character (it reads them all before it lexes what they hold), in the web view with room for a
 * loaded machine: 1 MB of a list's lines took 60 to 200 ms.
 */
const CONTAINER_LINE_MS_PER_CHAR = 0.0002;
/** Below this many characters left, the reading is not worth estimating. */
const ESTIMATED_FROM_CHARS = 64 * 1024;
const BLANK_LINE_AT = /\n[ \t]*(?:\n|$)/g;

/**
 * Stops a lexing step that has a budget before a container's tokenizer reads more lines in
 * one call than its budget allows (it cannot be stopped inside that call): the lines to the
 * first blank line, which the container reads at least.
 */
function checkContainerAhead(src: string): void {
  if (src.length < ESTIMATED_FROM_CHARS || !stepArmed()) return;
  BLANK_LINE_AT.lastIndex = 0;
  const blank = BLANK_LINE_AT.exec(src);
  checkAhead((blank === null ? src.length : blank.index) * CONTAINER_LINE_MS_PER_CHAR);
}

const boundedQuote = bounded(original.blockquote);
const boundedList = bounded(original.list);

/** marked's block quote tokenizer, nesting no deeper than the bound and going on after lazy lines a bounded number of times. */
function blockquote(this: unknown, src: string) {
  if (!quoteMarkerAt(src, 0)) return original.blockquote.call(this, src);
  const cut = quoteCut(src);
  const quote = cut < 0 ? src : src.slice(0, cut);
  if (mayNest(quote)) checkContainerAhead(quote);
  return boundedQuote.call(this, quote);
}

interface ListTokenizerThis {
  rules: { block: { list: RegExp } };
}

/** marked's list tokenizer, nesting no deeper than the bound. */
function list(this: ListTokenizerThis, src: string) {
  if (!this.rules.block.list.test(src)) return undefined;
  if (mayNest(src)) checkContainerAhead(src);
  return boundedList.call(this, src);
}

/**
 * What splitting a table's rows into cells costs its tokenizer in one call, in ms per cell, in
 * the web view with room for a loaded machine (300,000 cells took 150 ms to a second).
 */
const TABLE_CELL_MS = 0.002;
/** Below this many "|" ahead, the table is not worth estimating. */
const ESTIMATED_FROM_PIPES = 4096;

/** Whether the first line of `src` holds `char` (read no further than that line). */
function firstLineHolds(src: string, char: string): boolean {
  const lineEnd = src.indexOf("\n");
  return (lineEnd < 0 ? src : src.slice(0, lineEnd)).includes(char);
}

/** Up to `limit` "|" in `src` before its first blank line. */
function pipesAhead(src: string, limit: number): number {
  BLANK_LINE_AT.lastIndex = 0;
  const blank = BLANK_LINE_AT.exec(src);
  const end = blank === null ? src.length : blank.index;
  let count = 0;
  for (let at = src.indexOf("|"); at >= 0 && at < end && count < limit; at = src.indexOf("|", at + 1)) count++;
  return count;
}

/** marked's table tokenizer, after stopping a step with a budget that could not take it in one call. */
function table(this: unknown, src: string) {
  if (stepArmed() && src.length > ESTIMATED_FROM_PIPES && firstLineHolds(src, "|")) {
    const pipes = pipesAhead(src, Number.POSITIVE_INFINITY);
    if (pipes >= ESTIMATED_FROM_PIPES) checkAhead(pipes * TABLE_CELL_MS);
  }
  return original.table.call(this, src);
}

const BLANK_LINE = /^[ \t]*$/;

/**
 * The text without its trailing blank lines when more than one follows its last line with text,
 * as marked trims an HTML block: it splits the whole block into lines for that, which for a
 * block of 300,000 lines (a comment left open) took 70 ms in one call. Read from the end here.
 */
export function trimmedBlock(text: string): string {
  let end = text.length;
  let blankLines = 0;
  for (;;) {
    const start = end === 0 ? 0 : text.lastIndexOf("\n", end - 1) + 1;
    if (!BLANK_LINE.test(text.slice(start, end))) break;
    blankLines++;
    if (start === 0) {
      end = -1;
      break;
    }
    end = start - 1;
  }
  if (blankLines <= 1) return text;
  return end < 0 ? "" : text.slice(0, end);
}

interface BlockTokenizerThis {
  rules: { block: Record<string, RegExp>; other: { htmlBeginRegex(indent: number): RegExp } };
  options: { pedantic?: boolean };
  lexer: { state: { lastToken?: { type: string } } };
}

/** marked's HTML block tokenizer, its block trimmed from the end. */
function html(this: BlockTokenizerThis, src: string) {
  const match = this.rules.block.html.exec(src);
  if (!match) return undefined;
  const last = this.lexer.state.lastToken?.type;
  if (!this.options.pedantic && (last === "paragraph" || last === "text") && !this.rules.other.htmlBeginRegex(4).test(src)) return undefined;
  const raw = trimmedBlock(match[0]);
  return { type: "html", block: true, raw, pre: match[1] === "pre" || match[1] === "script" || match[1] === "style", text: raw };
}

/**
 * marked's block quote and list tokenizers, nesting no deeper than the bound; its HTML block
 * tokenizer; and, in a lexing step with a budget, its table, list and block quote tokenizers
 * stopping the step before a call too long for it.
 */
export const boundedBlocks: MarkedExtension = {
  tokenizer: {
    blockquote,
    list,
    html,
    table,
  } as unknown as NonNullable<MarkedExtension["tokenizer"]>,
};

/**
 * The same extensions with each block tokenizer counted as a container: the footnote
 * definitions of marked-footnote lex their text as blocks, where another definition may start
 * ("[^a]: [^b]: …").
 */
export function withContainedBlocks(pack: MarkedExtension): MarkedExtension {
  const extensions = pack.extensions?.map((extension) => {
    const tokenizing = extension as TokenizerExtension;
    if (tokenizing.level !== "block") return extension;
    return { ...extension, tokenizer: bounded(tokenizing.tokenizer as Tokenize) as TokenizerExtension["tokenizer"] };
  });
  return { ...pack, extensions };
}
