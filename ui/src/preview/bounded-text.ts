// marked's plain-text rule, as a scanner that reads each character a bounded number of times.
//
// The rule ends a piece of text where another construct may start. Two of its tests made lexing
// slow: it stops before an e-mail address by looking ahead over the whole run of characters an
// address may hold, from every place it tries ("*a*a*a…" is one such run, read again for every
// piece of text in it: quadratic), and it tests for web addresses with look-behinds, which the
// web view's regular-expression compiler cannot compile: interpreted, the rule took 90 ms for
// 200 KB of plain prose. The scanner answers what the rule answers (a piece ends at the same
// place); the runs of address characters are measured once per paragraph.
import type { Tokens } from "marked";
import { inlineRunTracker, runOfText, RunMemo, SHORT_REST, type InlineRun } from "./inline-run";
import { isAddressLocal, Lookahead, lookaheadOf } from "./lookahead";

/** The rule this scanner stands for (GFM, line breaks not hard); any other is left to marked. */
export const GFM_TEXT_RULE =
  "^(?:[A-Za-z0-9.+-]+(?=@)|[^a-zA-Z0-9](?=(?:mailto|xmpp):)|(`+|~+|[^`~])(?:(?=[`~])|(?= {2,}\\n)|(?=[a-zA-Z0-9.!#$%&'*+\\/=?_`{\\|}~-]+@)|[\\s\\S]*?(?:(?=[\\\\<!\\[`*~_]|\\b_|(?<![a-zA-Z])(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\\/\\/|(?<![^\\s*_~(])www\\.|$)|[^ ](?= {2,}\\n)|[^a-zA-Z0-9](?=(?:mailto|xmpp):)|[^a-zA-Z0-9.!#$%&'*+\\/=?_`{\\|}~-](?=[a-zA-Z0-9.!#$%&'*+\\/=?_`{\\|}~-]+@))))";

// Classes of ASCII characters the rule tests, one bit each.
const LETTER = 1;
const DIGIT = 2;
/** Characters an address's local part may hold ("a-zA-Z0-9.!#$%&'*+/=?_`{|}~-"). */
const ADDRESS = 4;
/** Characters of the shorter local part the rule's first alternative reads ("A-Za-z0-9.+-"). */
const LOCAL = 8;
/** Characters before which a piece of text ends ("\\<![`*~_"). */
const STOP = 16;
/** Characters after which a "www." starts an address (white space and "*_~("). */
const BEFORE_WWW = 32;

const ASCII_CLASSES = (() => {
  const classes = new Uint8Array(128);
  const mark = (chars: string, bit: number) => {
    for (const char of chars) classes[char.charCodeAt(0)] |= bit;
  };
  const letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
  const digits = "0123456789";
  mark(letters, LETTER);
  mark(digits, DIGIT);
  mark(letters + digits + ".!#$%&'*+/=?_`{|}~-", ADDRESS);
  mark(letters + digits + ".+-", LOCAL);
  mark("\\<![`*~_", STOP);
  mark(" \t\n\v\f\r*_~(", BEFORE_WWW);
  return classes;
})();

/** White space beyond ASCII, as the rule's "\s" reads it. */
const WIDE_SPACE = /\s/;

function classOf(code: number): number {
  return code < 128 ? ASCII_CLASSES[code] : 0;
}

function isLetterOrDigit(code: number): boolean {
  return (classOf(code) & (LETTER | DIGIT)) !== 0;
}

function followsWwwBoundary(code: number): boolean {
  return code < 128 ? (ASCII_CLASSES[code] & BEFORE_WWW) !== 0 : WIDE_SPACE.test(String.fromCharCode(code));
}

const BACKTICK = 96;
const TILDE = 126;
const SPACE = 32;
const NEWLINE = 10;
const AT = 64;

/** A text being scanned, with the runs of address characters it measured remembered. */
export class TextScan {
  // The last run measured of each class: a scan asks where the run holding a place ends, and
  // places move forward, so each run is measured once.
  private addressStart = 0;
  private addressEnd = 0;
  private localStart = 0;
  private localEnd = 0;

  constructor(public text: string) {}

  /** The same scanner for another text (a short run's, which is not worth a scanner of its own). */
  reset(text: string): this {
    this.text = text;
    this.addressStart = this.addressEnd = this.localStart = this.localEnd = 0;
    return this;
  }

  /** Where the run of characters of class `bit` holding `index` ends (`index` when it holds none). */
  private classEnd(index: number, bit: number, known: boolean, knownEnd: number): number {
    if (known) return knownEnd;
    const text = this.text;
    if (index >= text.length || (classOf(text.charCodeAt(index)) & bit) === 0) return index;
    let end = index + 1;
    while (end < text.length && (classOf(text.charCodeAt(end)) & bit) !== 0) end++;
    return end;
  }

  private addressRunEnd(index: number): number {
    const known = this.addressStart <= index && index < this.addressEnd;
    const end = this.classEnd(index, ADDRESS, known, this.addressEnd);
    if (!known && end > index) {
      this.addressStart = index;
      this.addressEnd = end;
    }
    return end;
  }

  private localRunEnd(index: number): number {
    const known = this.localStart <= index && index < this.localEnd;
    const end = this.classEnd(index, LOCAL, known, this.localEnd);
    if (!known && end > index) {
      this.localStart = index;
      this.localEnd = end;
    }
    return end;
  }

  /** Where the rule's piece of text starting at `start` ends, reading nothing at or after `limit`. */
  pieceEnd(start: number, limit: number): number {
    const text = this.text;
    // An address's local part ends the piece before its "@".
    const localEnd = this.localRunEnd(start);
    if (localEnd > start && localEnd < limit && text.charCodeAt(localEnd) === AT) return localEnd;
    const first = text.charCodeAt(start);
    if (!isLetterOrDigit(first) && this.mailSchemeAt(start + 1, limit)) return start + 1;
    let at = start + 1;
    if (first === BACKTICK || first === TILDE) {
      while (at < limit && text.charCodeAt(at) === first) at++;
    }
    if (at < limit) {
      const next = text.charCodeAt(at);
      if (next === BACKTICK || next === TILDE) return at;
    }
    if (this.spacesThenNewline(at, limit) || this.addressAt(at, limit)) return at;
    // Each test is asked only where the character it starts with is (the common case is a letter
    // that starts none): the scan runs for every character of a document's text.
    for (; at < limit; at++) {
      const code = text.charCodeAt(at);
      const classes = classOf(code);
      if ((classes & STOP) !== 0) return at;
      const lower = code | 0x20;
      if ((lower === 0x77 || lower === 0x68 || lower === 0x66) && this.linkStartsAt(at, limit)) return at;
      const next = text.charCodeAt(at + 1);
      if (code !== SPACE && next === SPACE && this.spacesThenNewline(at + 1, limit)) return at + 1;
      if ((classes & (LETTER | DIGIT)) !== 0) continue;
      if ((next === 0x6d || next === 0x78) && this.mailSchemeAt(at + 1, limit)) return at + 1;
      if ((classes & ADDRESS) === 0 && this.addressAt(at + 1, limit)) return at + 1;
    }
    return limit;
  }

  /** " {2,}\n" at `index`. */
  private spacesThenNewline(index: number, limit: number): boolean {
    let at = index;
    while (at < limit && this.text.charCodeAt(at) === SPACE) at++;
    return at - index >= 2 && at < limit && this.text.charCodeAt(at) === NEWLINE;
  }

  /** A local part and its "@" at `index`. */
  private addressAt(index: number, limit: number): boolean {
    const end = this.addressRunEnd(index);
    return end > index && end < limit && this.text.charCodeAt(end) === AT;
  }

  private startsWith(prefix: string, index: number, limit: number): boolean {
    return index + prefix.length <= limit && this.text.startsWith(prefix, index);
  }

  /** "mailto:" or "xmpp:" at `index`. */
  private mailSchemeAt(index: number, limit: number): boolean {
    return this.startsWith("mailto:", index, limit) || this.startsWith("xmpp:", index, limit);
  }

  /** "http://", "https://" or "ftp://" (any case) not after a letter, or "www." after white space or "*_~(", at `index` (after the piece's first character). */
  private linkStartsAt(index: number, limit: number): boolean {
    const text = this.text;
    const code = text.charCodeAt(index) | 0x20;
    if (code === 0x77) {
      return this.startsWith("www.", index, limit) && followsWwwBoundary(text.charCodeAt(index - 1));
    }
    if (code !== 0x68 && code !== 0x66) return false;
    if ((classOf(text.charCodeAt(index - 1)) & LETTER) !== 0) return false;
    // "http", "https" or "ftp" in any case, then "://".
    let at = index + 1;
    const lowerAt = (i: number) => text.charCodeAt(i) | 0x20;
    if (code === 0x68) {
      if (lowerAt(at) !== 0x74 || lowerAt(at + 1) !== 0x74 || lowerAt(at + 2) !== 0x70) return false;
      at += 3;
      if (lowerAt(at) === 0x73) at++;
    } else {
      if (lowerAt(at) !== 0x74 || lowerAt(at + 1) !== 0x70) return false;
      at += 2;
    }
    return this.startsWith("://", at, limit);
  }
}

interface TokenizerThis {
  options: { gfm?: boolean; breaks?: boolean; pedantic?: boolean };
  rules: { inline: Record<string, RegExp>; other: Record<string, RegExp> };
  lexer: { state: { inRawBlock: boolean }; options: LexerOptions };
}

interface LexerOptions {
  extensions?: { inline?: unknown[]; startInline?: unknown[] } | null;
}

/** marked's own decoding of numeric character references in plain text. */
function decodeNumericCharacterReferences(text: string, other: Record<string, RegExp>): string {
  if (!other.numericCharacterReference.test(text)) return text;
  return text.replace(other.numericCharacterReferenceOrAmpersand, (_reference: string, decimal?: string, hex?: string) => {
    if (decimal === undefined && hex === undefined) return "&amp;";
    const code = decimal === undefined ? Number.parseInt(hex!, 16) : Number.parseInt(decimal, 10);
    if (code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return "\uFFFD";
    return code === 38 ? "&amp;" : String.fromCodePoint(code);
  });
}

// Inline extensions whose matches the text tokenizer can rule out: those matching only where
// their start search points (the search answering from memory, so that each position of a
// stretch of text is cut at the same place), those matching only at a "[" with a "]" after it,
// and the run tracker, which matches nothing.
const startTokenizers = new WeakSet<object>();
const bracketTokenizers = new WeakSet<object>();
export const rememberedStartSearches = new WeakSet<object>();

export function markStartTokenizer(tokenizer: object): void {
  startTokenizers.add(tokenizer);
}

export function markBracketTokenizer(tokenizer: object): void {
  bracketTokenizers.add(tokenizer);
}

const trackerTokenizers = new WeakSet<object>(inlineRunTracker.extensions!.map((extension) => (extension as { tokenizer: object }).tokenizer));

const knownOptions = new WeakMap<LexerOptions, boolean>();

/** Whether every inline extension of a converter is one whose matches the text tokenizer can rule out. */
function extensionsKnown(options: LexerOptions): boolean {
  let known = knownOptions.get(options);
  if (known === undefined) {
    const tokenizers = (options.extensions?.inline ?? []) as object[];
    const starts = (options.extensions?.startInline ?? []) as object[];
    known =
      tokenizers.every((tokenizer) => startTokenizers.has(tokenizer) || bracketTokenizers.has(tokenizer) || trackerTokenizers.has(tokenizer)) &&
      starts.every((start) => rememberedStartSearches.has(start));
    knownOptions.set(options, known);
  }
  return known;
}

const ESCAPABLE = new Set("!\"#$%&'()*+,-./:;<=>?@[]\\^_`{|}~");

/**
 * Whether every tokenizer marked tries at `index` of a paragraph (other than the text one) fails
 * there, so that the piece of text starting there joins the one before. A delimiter, a space
 * (a hard break) and a line end are left to marked.
 */
function startsNothing(text: string, index: number, look: Lookahead): boolean {
  const code = text.charCodeAt(index);
  switch (code) {
    case 42: // *
    case 95: // _
    case 126: // ~
    case 32: // space
    case 10: // line end
      return false;
    case 92: {
      // \
      const next = text[index + 1];
      return next !== "\n" && !ESCAPABLE.has(next);
    }
    case 60: // <
      return !look.occursFrom(">", index + 1);
    case 91: // [
      return !look.occursFrom("]", index + 1);
    case 33: // !
      return text.charCodeAt(index + 1) !== 91 || !look.occursFrom("]", index + 2);
    case BACKTICK: {
      let end = index + 1;
      while (text.charCodeAt(end) === BACKTICK) end++;
      return !look.backtickRunFrom(end - index, end);
    }
    default:
      if (!isAddressLocal(code)) return true;
      return !SCHEMED_ADDRESS.test(text.slice(index, index + 8)) && !look.addressAt(index);
  }
}

/** Where marked's address rule may match other than at an e-mail address. */
const SCHEMED_ADDRESS = /^(?:mailto:|xmpp:|(?:[hH][tT][tT][pP][sS]?|[fF][tT][pP]):\/\/|www\.)/;

const checkedTextRules = new WeakMap<RegExp, boolean>();

/** Whether `rule` is the rule the scanner stands for (a rule's source is rebuilt on each read). */
function isGfmTextRule(rule: RegExp): boolean {
  let same = checkedTextRules.get(rule);
  if (same === undefined) {
    same = rule.source === GFM_TEXT_RULE;
    checkedTextRules.set(rule, same);
  }
  return same;
}

const SCAN = new RunMemo((run: InlineRun) => new TextScan(run.source));
const shortRunScan = new TextScan("");
const shortRunLook = new Lookahead("");

/**
 * marked's inline text tokenizer with the scanner in place of its rule. marked calls it where
 * every other tokenizer failed, and joins what it answers to the text before; where the pieces
 * of text after this one would each start nothing else either, they are answered at once, as
 * marked would have joined them.
 */
export function boundedInlineText(this: TokenizerThis, cut: string): Tokens.Text | undefined | false {
  if (this.options.pedantic || this.options.breaks || !this.options.gfm || !isGfmTextRule(this.rules.inline.text)) return false;
  if (cut.length === 0) return undefined;
  const escaped = this.lexer.state.inRawBlock;
  const other = this.rules.other;
  const run = runOfText(cut);
  if (run === null) {
    const raw = cut.slice(0, shortRunScan.reset(cut).pieceEnd(0, cut.length));
    return { type: "text", raw, text: escaped ? raw : decodeNumericCharacterReferences(raw, other), escaped };
  }
  const offset = run.offsetOf(run.rest);
  const short = run.source.length < SHORT_REST;
  const scan = short ? shortRunScan.reset(run.source) : run.memo(SCAN);
  const limit = offset + cut.length;
  let end = scan.pieceEnd(offset, limit);
  if (end < limit && extensionsKnown(this.lexer.options)) {
    const look = short ? shortRunLook.reset(run.source) : lookaheadOf(run);
    if (startsNothing(run.source, end, look)) return joinedPieces(run.source, scan, look, offset, end, limit, escaped, other);
  }
  const raw = run.source.slice(offset, end);
  return { type: "text", raw, text: escaped ? raw : decodeNumericCharacterReferences(raw, other), escaped };
}

/** The text token of the pieces from `offset` on that start nothing else, decoded piece by piece as marked does. */
function joinedPieces(
  source: string,
  scan: TextScan,
  look: Lookahead,
  offset: number,
  firstEnd: number,
  limit: number,
  escaped: boolean,
  other: Record<string, RegExp>,
): Tokens.Text {
  let text = "";
  let start = offset;
  let end = firstEnd;
  for (;;) {
    const piece = source.slice(start, end);
    text += escaped ? piece : decodeNumericCharacterReferences(piece, other);
    if (end >= limit || !startsNothing(source, end, look)) break;
    start = end;
    end = scan.pieceEnd(start, limit);
  }
  return { type: "text", raw: source.slice(offset, end), text, escaped };
}
