// Inline lexing whose work stays linear in the length of a paragraph, whatever it holds.
//
// marked lexes a paragraph position by position and hands each tokenizer the whole rest of it.
// Several of its tokenizers, and the start searches of extensions, scan ahead for a closer and
// give up at the paragraph's end, so a paragraph repeating an unclosed construct ("*a*a…",
// "[a](<[a](<…", "<a@<a@…") made that scan from every position: quadratic, 30 s for 100 KB in
// the web view. The tokenizers here answer what marked's answer: each first rules out, from what
// was found once for the paragraph (lookahead.ts), the starts that cannot match, and leaves the
// others to marked's own tokenizer.
import { Tokenizer, type MarkedExtension, type TokenizerExtension, type TokenizerStartFunction } from "marked";
import { atNestingLimit, boundedDel, boundedEmStrong, enterNesting, leaveNesting } from "./bounded-emphasis";
import { boundedInlineText, markBracketTokenizer, markStartTokenizer, rememberedStartSearches } from "./bounded-text";
import { noteStart, runAfterFirstOf, runOf, RunMemo, SHORT_REST } from "./inline-run";
import { lookaheadOf, type Lookahead } from "./lookahead";

/** What a start search answered last in a run: where it looked from and the place it found. */
interface StartMemo {
  searchedFrom: number;
  /** Offset in the run of the place answered; NO_START when the search found none. */
  startAt: number;
}
const NO_START = Number.POSITIVE_INFINITY;

/** What an extension's tokenizer needs around the place its start search answers. */
export interface StartOptions {
  /**
   * The tokenizer matches only after white space (or at a paragraph's start, where marked tries
   * it anyway). A search handed the text after the current position cannot see the character
   * before that text's first one, so it may answer a start there that the tokenizer will refuse;
   * such answers are passed over. Otherwise, in "###…", every character is cut apart.
   */
  afterWhiteSpace?: boolean;
  /**
   * The tokenizer matches only where one of these (anchored at the start) does; other answers
   * are passed over too, so a run of refused starts (" # # #…") is not cut at each one.
   */
  startsWith?: readonly RegExp[];
}

/** Whether the extension's tokenizer may accept a start at `index` of `source`. */
function mayStartAt(source: string, index: number, options: StartOptions): boolean {
  if (options.afterWhiteSpace && !WHITE_SPACE.test(source[index - 1] ?? " ")) return false;
  if (options.startsWith === undefined) return true;
  const rest = source.slice(index);
  return options.startsWith.some((pattern) => pattern.test(rest));
}

const WHITE_SPACE = /\s/;

/** The search's first answer past `rest`'s start (offset `offset` in `run`) that the tokenizer may accept. */
function searchStart(
  this: ThisParameterType<TokenizerStartFunction>,
  start: TokenizerStartFunction,
  rest: string,
  source: string,
  offset: number,
  options: StartOptions,
): number | undefined {
  let from = 0;
  for (;;) {
    const found = start.call(this, from === 0 ? rest : rest.slice(from));
    if (typeof found !== "number" || found < 0) return undefined;
    const at = from + found;
    if (mayStartAt(source, offset + at, options)) return at;
    from = at + 1;
  }
}

/**
 * A start search that answers, until the place it found is passed, from what it found. marked
 * asks every extension for its next start from each position where it cuts plain text, and
 * the place ahead stays the first one until it is passed.
 */
function rememberedStart(start: TokenizerStartFunction, options: StartOptions): TokenizerStartFunction {
  const kind = new RunMemo<StartMemo>(() => ({ searchedFrom: NO_START, startAt: NO_START }));
  const remembered = function (this: ThisParameterType<TokenizerStartFunction>, rest: string) {
    const run = runAfterFirstOf(rest);
    if (run === null) return start.call(this, rest);
    const offset = run.offsetOf(rest);
    if (rest.length < SHORT_REST) {
      const found = searchStart.call(this, start, rest, run.source, offset, options);
      noteStart(run, offset, found);
      return found;
    }
    const memo = run.memo(kind);
    if (!(memo.searchedFrom <= offset && offset <= memo.startAt)) {
      const found = searchStart.call(this, start, rest, run.source, offset, options);
      memo.searchedFrom = offset;
      memo.startAt = found === undefined ? NO_START : offset + found;
    }
    const answer = memo.startAt === NO_START ? undefined : memo.startAt - offset;
    noteStart(run, offset, answer);
    return answer;
  };
  rememberedStartSearches.add(remembered);
  return remembered;
}

function inlineExtensionsOf(pack: MarkedExtension): TokenizerExtension[] {
  return (pack.extensions ?? []).filter((extension): extension is TokenizerExtension => (extension as TokenizerExtension).level === "inline");
}

/**
 * The same extensions with each inline start search remembered through its run. Their
 * tokenizers match only where their start search points, which lets plain text run past other
 * places in one piece.
 */
export function withRememberedStarts(pack: MarkedExtension, options: StartOptions = {}): MarkedExtension {
  const extensions = pack.extensions?.map((extension) => {
    const tokenizing = extension as TokenizerExtension;
    if (tokenizing.level !== "inline" || tokenizing.start === undefined) return extension;
    markStartTokenizer(tokenizing.tokenizer);
    return { ...extension, start: rememberedStart(tokenizing.start, options) };
  });
  return { ...pack, extensions };
}

/**
 * The same extensions, declared to match inline only at a "[" with a "]" somewhere after it, as
 * the footnote references of marked-footnote do ("[^label]"); plain text may run past others.
 */
export function withBracketTokenizers(pack: MarkedExtension): MarkedExtension {
  for (const extension of inlineExtensionsOf(pack)) {
    if (extension.start === undefined) markBracketTokenizer(extension.tokenizer);
  }
  return pack;
}

interface TokenizerThis {
  lexer: { state: { inLink: boolean; inRawBlock: boolean } };
}

type Tokenize = (this: TokenizerThis, src: string, ...rest: unknown[]) => unknown;

const LESS_THAN = 60;
const BRACKET = 91;
const BANG = 33;
const BACKTICK = 96;

/** A tag closes with ">": a comment with "-->", an instruction with "?>", a CDATA section with "]]>". */
function tagMayClose(src: string, offset: number, look: Lookahead): boolean {
  if (src[1] === "?") return look.occursFrom("?>", offset + 2);
  if (src.startsWith("<!--")) return src[4] === ">" || src.startsWith("->", 4) || look.occursFrom("-->", offset + 4);
  if (src.startsWith("<![CDATA[")) return look.occursFrom("]]>", offset + 9);
  return look.occursFrom(">", offset + 1);
}

/** marked's tag tokenizer, after ruling out a tag that cannot close. */
function tag(this: TokenizerThis, src: string) {
  if (src.charCodeAt(0) !== LESS_THAN) return undefined;
  if (src.length < SHORT_REST) return false;
  const run = runOf(src);
  if (run !== null && !tagMayClose(src, run.offsetOf(src), lookaheadOf(run))) return undefined;
  return false;
}

/** marked's autolink tokenizer ("<scheme:…>", "<local@domain>"), after ruling out one with no ">" after it. */
function autolink(this: TokenizerThis, src: string) {
  if (src.charCodeAt(0) !== LESS_THAN) return undefined;
  if (src.length < SHORT_REST) return false;
  const run = runOf(src);
  if (run !== null && !lookaheadOf(run).occursFrom(">", run.offsetOf(src) + 1)) return undefined;
  return false;
}

/** Whether a link or reference starting `src` cannot match: none has a "]" after it, or it is nested too deep. */
function bracketCannotMatch(src: string): boolean {
  const first = src.charCodeAt(0);
  if (first !== BRACKET && first !== BANG) return true;
  if (src.length < SHORT_REST) return atNestingLimit();
  const run = runOf(src);
  if (run !== null && !lookaheadOf(run).occursFrom("]", run.offsetOf(src) + 1)) return true;
  return atNestingLimit();
}

/** marked's link tokenizer; a link's text is lexed again, one level deeper. */
function link(this: TokenizerThis, src: string) {
  if (bracketCannotMatch(src)) return undefined;
  enterNesting();
  try {
    return original.link.call(this, src);
  } finally {
    leaveNesting();
  }
}

/** marked's reference link tokenizer, likewise. */
function reflink(this: TokenizerThis, src: string, links: unknown) {
  if (bracketCannotMatch(src)) return undefined;
  enterNesting();
  try {
    return original.reflink.call(this, src, links);
  } finally {
    leaveNesting();
  }
}

/** marked's code span tokenizer, after ruling out a span with no closing run of as many backticks. */
function codespan(this: TokenizerThis, src: string) {
  if (src.charCodeAt(0) !== BACKTICK) return undefined;
  if (src.length < SHORT_REST) return false;
  const run = runOf(src);
  if (run === null) return false;
  let length = 1;
  while (src.charCodeAt(length) === BACKTICK) length++;
  return lookaheadOf(run).backtickRunFrom(length, run.offsetOf(src) + length) ? false : undefined;
}

/** Where marked's address rule may match other than at an e-mail address. */
const SCHEMED_ADDRESS = /^(?:mailto:|xmpp:|(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\/|www\.)/;

/** marked's bare address tokenizer, after ruling out an e-mail address that is none. */
function url(this: TokenizerThis, src: string) {
  if (src.length < SHORT_REST) return false;
  const run = runOf(src);
  if (run === null || SCHEMED_ADDRESS.test(src)) return false;
  return lookaheadOf(run).addressAt(run.offsetOf(src)) ? false : undefined;
}

const original = Tokenizer.prototype as unknown as Record<string, Tokenize>;
type TokenizerOverrides = NonNullable<MarkedExtension["tokenizer"]>;

/**
 * Text no inline construct can start in or break: letters, digits and spaces (no line end, no
 * character any rule or extension starts at or stops before, no "www." or scheme).
 */
const PLAIN_TEXT = /^[A-Za-z0-9 ]+$/;

/**
 * A short run of plain text (a table cell, a heading, a short item) as the one text token marked
 * makes of it, without trying every tokenizer at its start: a table of 300,000 cells spent seconds
 * there. Registered after the run tracker, so tried before it at each position (only the first
 * one of a run has no tokens before it).
 */
const plainRunExtension: TokenizerExtension = {
  name: "tessolyPlainRun",
  level: "inline",
  tokenizer(this: TokenizerThis, src: string, tokens: unknown[]) {
    if (tokens.length !== 0 || src.length >= SHORT_REST || !PLAIN_TEXT.test(src)) return undefined;
    return { type: "text", raw: src, text: src, escaped: this.lexer.state.inRawBlock };
  },
};

export const plainRuns: MarkedExtension = { extensions: [plainRunExtension] };

/** The bounded inline tokenizers, in place of marked's own. */
export const boundedInline: MarkedExtension = {
  tokenizer: {
    emStrong: boundedEmStrong,
    del: boundedDel,
    inlineText: boundedInlineText,
    tag,
    autolink,
    link,
    reflink,
    codespan,
    url,
  } as unknown as TokenizerOverrides,
};
