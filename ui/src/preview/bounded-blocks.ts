// Block quotes, list items and footnote definitions nested no deeper than a bound.
//
// marked lexes the content of each block quote, list item and footnote definition again with a
// nested call, so every level reads all the levels inside it again and holds a frame of the
// call stack: 10 KB of ">" overflowed the stack (in the real window it took seconds and 1.3 GB),
// and a list nesting 1,000 levels deep took 23 s. As the reference parsers of this format do,
// containers nest at most MAX_CONTAINER_NESTING deep; the markers of deeper ones are text of
// the innermost container. The resulting page nests as little.
import { Tokenizer, type MarkedExtension, type TokenizerExtension } from "marked";

/**
 * How deeply block quotes, list items and footnote definitions nest, together. Documents nest
 * a handful of levels; each level costs a reading of everything inside it and, in the page, a
 * few elements of depth.
 */
export const MAX_CONTAINER_NESTING = 16;

let containerNesting = 0;

type Tokenize = (this: unknown, src: string, tokens?: unknown) => unknown;

/** A container tokenizer that lexes its content one level deeper, and answers none past the bound. */
function bounded(tokenize: Tokenize): Tokenize {
  return function (this: unknown, src: string, tokens?: unknown) {
    if (containerNesting >= MAX_CONTAINER_NESTING) return undefined;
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

const boundedQuote = bounded(original.blockquote);

/** marked's block quote tokenizer, nesting no deeper than the bound and going on after lazy lines a bounded number of times. */
function blockquote(this: unknown, src: string) {
  if (!quoteMarkerAt(src, 0)) return original.blockquote.call(this, src);
  const cut = quoteCut(src);
  return boundedQuote.call(this, cut < 0 ? src : src.slice(0, cut));
}

/** marked's block quote and list tokenizers, nesting no deeper than the bound. */
export const boundedBlocks: MarkedExtension = {
  tokenizer: {
    blockquote,
    list: bounded(original.list),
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
