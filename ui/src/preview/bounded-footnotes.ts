// Footnote references found in time independent of the number of footnotes and of the
// paragraph's length.
//
// marked-footnote's reference tokenizer finds a reference's definition by filtering all the
// definitions read so far, and the footnotes referenced so far, for its label: a document of
// n footnotes took n² label comparisons (8,000 footnotes in 200 KB took 6 s in the web view).
// The wrapper below hands the tokenizer, for the length of its call, only the definitions and
// footnotes with the reference's label, found in an index, so it does and answers what it
// would have; a footnote it starts to list is added to the real list after the call.
//
// Its rule reads a label to the next "]" or line end from every "[^": a line of "[^a[^a…"
// without a "]" was read to its end from each (30,000 of them took 10 s). Where the line
// holds none, the run's lookahead says so at once.
import type { MarkedExtension, TokenizerExtension, TokenizerThis } from "marked";
import { runOf } from "./inline-run";
import { lookaheadOf } from "./lookahead";

interface Labelled {
  label: string;
}

/** The extension's list of footnotes (marked-footnote keeps it as the lexer's first token). */
interface FootnoteList {
  rawItems: Labelled[];
  items: Labelled[];
}

/** The first entry of each label in a list that only grows, indexed as far as it has grown. */
class FirstByLabel {
  private readonly first = new Map<string, Labelled>();
  private indexed = 0;

  constructor(private readonly list: Labelled[]) {}

  get(label: string): Labelled | undefined {
    for (; this.indexed < this.list.length; this.indexed++) {
      const entry = this.list[this.indexed];
      if (!this.first.has(entry.label)) this.first.set(entry.label, entry);
    }
    return this.first.get(label);
  }
}

const indexes = new WeakMap<Labelled[], FirstByLabel>();

function indexOf(list: Labelled[]): FirstByLabel {
  let index = indexes.get(list);
  if (index === undefined) {
    index = new FirstByLabel(list);
    indexes.set(list, index);
  }
  return index;
}

const BRACKET = 91;
const CARET = 94;

/** marked-footnote's reference: "[^label]". */
const REFERENCE = /^\[\^([^\]\n]+)\]/;
const CLOSING_BRACKET = 93;

/** Whether REFERENCE cannot match `src` (which starts "[^"), told from the run's lookahead where the text is one. */
function referenceCannotMatch(src: string): boolean {
  const run = runOf(src);
  if (run === null) return false;
  const labelStart = run.offsetOf(src) + 2;
  const labelEnd = lookaheadOf(run).bracketOrLineEndFrom(labelStart);
  return labelEnd === labelStart || run.source.charCodeAt(labelEnd) !== CLOSING_BRACKET;
}

function isFootnoteList(token: unknown): token is FootnoteList {
  const list = token as Partial<FootnoteList> | undefined;
  return Array.isArray(list?.rawItems) && Array.isArray(list?.items);
}

function indexedReference(tokenize: TokenizerExtension["tokenizer"]): TokenizerExtension["tokenizer"] {
  return function (this: TokenizerThis, src, tokens) {
    if (src.charCodeAt(0) !== BRACKET || src.charCodeAt(1) !== CARET) return tokenize.call(this, src, tokens);
    // The tokenizer answers none where its rule does not match.
    if (referenceCannotMatch(src)) return undefined;
    const reference = REFERENCE.exec(src);
    const list = this.lexer.tokens[0];
    if (reference === null || !isFootnoteList(list)) return tokenize.call(this, src, tokens);
    const label = reference[1];
    const { rawItems, items } = list;
    const definition = indexOf(rawItems).get(label);
    const footnote = indexOf(items).get(label);
    const listed = footnote === undefined ? [] : [footnote];
    list.rawItems = definition === undefined ? [] : [definition];
    list.items = listed;
    try {
      return tokenize.call(this, src, tokens);
    } finally {
      list.rawItems = rawItems;
      list.items = items;
      for (const added of listed.slice(footnote === undefined ? 0 : 1)) items.push(added);
    }
  };
}

/**
 * The footnote extension with its reference tokenizer (the inline one without a start search,
 * named "footnoteRef") looking its label up in an index.
 */
export function withIndexedFootnotes(pack: MarkedExtension): MarkedExtension {
  const extensions = pack.extensions?.map((extension) => {
    const tokenizing = extension as TokenizerExtension;
    if (tokenizing.level !== "inline" || tokenizing.name !== "footnoteRef") return extension;
    return { ...extension, tokenizer: indexedReference(tokenizing.tokenizer) };
  });
  return { ...pack, extensions };
}
