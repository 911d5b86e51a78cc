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
export const MAX_CONTAINER_NESTING = 32;

let containerNesting = 0;

/** Lexes a container (`lex` reads its content) one level deeper, or answers none past the bound. */
function contained<T>(lex: () => T): T | undefined {
  if (containerNesting >= MAX_CONTAINER_NESTING) return undefined;
  containerNesting++;
  try {
    return lex();
  } finally {
    containerNesting--;
  }
}

type Tokenize = (this: unknown, src: string, ...rest: unknown[]) => unknown;

function bounded(tokenize: Tokenize): Tokenize {
  return function (this: unknown, src: string, ...rest: unknown[]) {
    return contained(() => tokenize.call(this, src, ...rest));
  };
}

const original = Tokenizer.prototype as unknown as Record<string, Tokenize>;

/** marked's block quote and list tokenizers, nesting no deeper than the bound. */
export const boundedBlocks: MarkedExtension = {
  tokenizer: {
    blockquote: bounded(original.blockquote),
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
