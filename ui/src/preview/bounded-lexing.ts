// The page's converter lexes with bounded work and nesting (bounded-blocks.ts, bounded-inline.ts);
// the benchmarks and tests compare it with marked's own lexing. Both are applied the same way
// when the converter is made, so the comparison differs in nothing else.
import type { MarkedExtension } from "marked";
import { boundedBlocks, withContainedBlocks } from "./bounded-blocks";
import { withIndexedFootnotes } from "./bounded-footnotes";
import { boundedInline, plainRuns, withBracketTokenizers, withRememberedStarts, type StartOptions } from "./bounded-inline";
import { inlineRunTracker } from "./inline-run";

/** How a converter lexes: what it does to the page's own extensions, and the extensions registered last. */
export interface Lexing {
  /** For extensions whose inline tokenizers match only where their start search points. */
  withStarts(pack: MarkedExtension, options?: StartOptions): MarkedExtension;
  /**
   * For the footnote extension: definitions are containers, references match only at
   * "[^label]" and find their definition in an index.
   */
  footnotes(pack: MarkedExtension): MarkedExtension;
  /**
   * Registered after all others: the run tracker is tried before every other inline tokenizer,
   * after the plain-run shortcut only (a run it takes whole has no positions to track).
   */
  extensions: MarkedExtension[];
}

export const BOUNDED_LEXING: Lexing = {
  withStarts: withRememberedStarts,
  footnotes: (pack) => withBracketTokenizers(withContainedBlocks(withIndexedFootnotes(pack))),
  extensions: [boundedBlocks, boundedInline, inlineRunTracker, plainRuns],
};

/** marked's own lexing, as the page had it before. */
export const MARKED_LEXING: Lexing = {
  withStarts: (pack) => pack,
  footnotes: (pack) => pack,
  extensions: [],
};
