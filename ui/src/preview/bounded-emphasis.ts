// Emphasis, strong emphasis and strike-through whose closer search stays bounded.
//
// marked finds the closer of an opener by running its closing-delimiter rule over the rest of
// the paragraph, run after run, until the count of delimiters balances. An opener that never
// balances reads to the paragraph's end, and the next one reads the same stretch again, so a
// paragraph of unclosed openers ("*a*a*a…" cut short, ".*a.*a…") took 30 s for 100 KB in the web
// view; each nested span's text is also lexed again, so deep nesting is quadratic too.
//
// The versions here keep marked's rules and its balancing loop as they are, with three changes:
// - the closing rule classifies each delimiter run of a paragraph once (a run is classified by
//   the characters around it, whichever opener's search reaches it), and the loop walks that list;
// - the search gives up after MAX_RUNS_TO_CLOSER delimiter runs of the opener's kind, and at
//   once when none of those can close;
// - spans nest at most MAX_INLINE_NESTING deep (links count: their text is lexed the same way).
// Ordinary text never reaches either bound, and there the tokens are marked's own.
import type { Tokens } from "marked";
import { runOf, RunMemo, SHORT_REST } from "./inline-run";
import { topLevelAlternatives } from "./marked-tuning";

/**
 * How many delimiter runs of its kind an opener's search reads before it gives up. A strong span
 * holding dozens of emphasised words stays well within; a search past it costs a paragraph of
 * unclosed openers its square.
 */
export const MAX_RUNS_TO_CLOSER = 128;

/**
 * How deeply emphasis, strike-through and link text nest. marked lexes each span's text again,
 * so the work grows with the depth; documents nest three or four deep ("**[*~~a~~*](u)**").
 */
export const MAX_INLINE_NESTING = 16;

let inlineNesting = 0;

export function enterNesting(): void {
  inlineNesting++;
}

export function leaveNesting(): void {
  inlineNesting--;
}

/** Lexes a span's text one level deeper. */
function lexNested(lexer: TokenizerThis["lexer"], text: string): Tokens.Generic[] {
  enterNesting();
  try {
    return lexer.inlineTokens(text);
  } finally {
    leaveNesting();
  }
}

export function atNestingLimit(): boolean {
  return inlineNesting >= MAX_INLINE_NESTING;
}

interface TokenizerThis {
  options: { pedantic?: boolean };
  rules: { inline: Record<string, RegExp>; other: Record<string, RegExp> };
  lexer: { inlineTokens(src: string): Tokens.Generic[] };
}

/** Groups of the closing rules: 1-2 can only close, 3-4 only open, 5-6 either. */
const enum Group {
  None = 0,
  CloseOnly1 = 1,
  CloseOnly2 = 2,
  OpenOnly3 = 3,
  OpenOnly4 = 4,
  Either5 = 5,
  Either6 = 6,
}

function canClose(group: number): boolean {
  return group === Group.CloseOnly1 || group === Group.CloseOnly2 || group === Group.Either5 || group === Group.Either6;
}

/**
 * The delimiter runs of one kind in a masked paragraph, classified by the closing rule in the
 * order an opener's search meets them, read as far as searches have needed.
 */
class DelimiterRuns {
  /** Index of the character before each run (where the rule's match starts). */
  readonly matchIndex: number[] = [];
  readonly group: number[] = [];
  readonly length: number[] = [];
  /** Length in code units of the character before the run. */
  readonly leadLength: number[] = [];
  /** For each run before `unclosedFrom`, the first run at or after it that can close. */
  private readonly nextClosable: number[] = [];
  private unclosedFrom = 0;
  private readTo = 0;
  private done = false;

  constructor(
    private readonly masked: string,
    private readonly classify: RegExp,
  ) {}

  get count(): number {
    return this.matchIndex.length;
  }

  /** Reads runs until `index` is classified (or the text ends); answers whether it is. */
  has(index: number): boolean {
    while (!this.done && this.count <= index) this.readNext();
    return index < this.count;
  }

  /** The first run at or after `index` that can close, when it lies before `limit`; -1 when none does. */
  closableFrom(index: number, limit: number): number {
    while (this.unclosedFrom <= index && this.count < limit && !this.done) this.readNext();
    if (index >= this.unclosedFrom) return -1;
    const next = this.nextClosable[index];
    return next < limit ? next : -1;
  }

  /** The first run whose match starts at or after `index` (`count` when none does). */
  firstAtOrAfter(index: number): number {
    while (!this.done && (this.count === 0 || this.matchIndex[this.count - 1] < index)) this.readNext();
    let low = 0;
    let high = this.count;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.matchIndex[middle] < index) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  private readNext(): void {
    const rule = this.classify;
    rule.lastIndex = this.readTo;
    for (let match = rule.exec(this.masked); match !== null; match = rule.exec(this.masked)) {
      this.readTo = rule.lastIndex;
      const group = matchedGroup(match);
      if (group === Group.None) continue;
      this.add(match, group);
      return;
    }
    this.done = true;
  }

  private add(match: RegExpExecArray, group: number): void {
    const run = match[group];
    const index = this.count;
    this.matchIndex.push(match.index);
    this.group.push(group);
    this.length.push([...run].length);
    this.leadLength.push(match[0].length - run.length);
    if (canClose(group)) {
      for (let i = this.unclosedFrom; i <= index; i++) this.nextClosable[i] = index;
      this.unclosedFrom = index + 1;
    }
  }
}

function matchedGroup(match: RegExpExecArray): number {
  for (let group = Group.CloseOnly1; group <= Group.Either6; group++) {
    if (match[group] !== undefined) return group;
  }
  return Group.None;
}

/** The closing rule without its first alternative, which only ever matches where a search starts. */
interface ClosingRule {
  atSearchStart: RegExp;
  classify: RegExp;
}

const closingRules = new Map<RegExp, ClosingRule>();

function closingRuleOf(rule: RegExp): ClosingRule {
  let split = closingRules.get(rule);
  if (split === undefined) {
    const [first, ...rest] = topLevelAlternatives(rule.source);
    const flags = rule.flags.replace(/[gy]/g, "");
    split = {
      atSearchStart: new RegExp(first.replace(/^\^/, ""), `${flags}y`),
      classify: new RegExp(rest.join("|"), `${flags}g`),
    };
    closingRules.set(rule, split);
  }
  return split;
}

/** The delimiter runs of a masked paragraph, kept for the rest of its lexing. */
class ParagraphDelimiters {
  private readonly byRule = new Map<RegExp, DelimiterRuns>();

  constructor(readonly masked: string) {}

  runs(rule: ClosingRule): DelimiterRuns {
    let runs = this.byRule.get(rule.classify);
    if (runs === undefined) {
      runs = new DelimiterRuns(this.masked, new RegExp(rule.classify.source, rule.classify.flags));
      this.byRule.set(rule.classify, runs);
    }
    return runs;
  }
}

/** Length of the run of `char` starting at `index` of `text`. */
function runLengthAt(text: string, index: number, char: string): number {
  let end = index;
  while (end < text.length && text[end] === char) end++;
  return end - index;
}

/** The same delimiter run seen from each position in it: its bounds in one text. */
class RunBounds {
  private start = -1;
  private end = -1;

  constructor(private readonly text: string) {}

  private find(index: number, char: string): void {
    if (this.start <= index && index < this.end && this.text[index] === char) return;
    let start = index;
    while (start > 0 && this.text[start - 1] === char) start--;
    this.start = start;
    this.end = index + runLengthAt(this.text, index, char);
  }

  /** Start of the run of `char` holding `index` (which holds `char`). */
  startOf(index: number, char: string): number {
    this.find(index, char);
    return this.start;
  }

  /** End of the run of `char` holding `index` (which holds `char`). */
  endOf(index: number, char: string): number {
    this.find(index, char);
    return this.end;
  }
}

/** What the emphasis tokenizers keep for a run: its delimiter runs, and the bounds of the run at hand. */
class EmphasisMemo {
  readonly sourceBounds: RunBounds;
  masked = "";
  delimiters: ParagraphDelimiters | null = null;
  maskedBounds: RunBounds | null = null;

  constructor(source: string) {
    this.sourceBounds = new RunBounds(source);
  }

  /** The same for the masked text marked hands along (one per run: it is made once, at the run's start). */
  forMasked(masked: string): this {
    if (this.delimiters === null) {
      this.masked = masked;
      this.delimiters = new ParagraphDelimiters(masked);
      this.maskedBounds = new RunBounds(masked);
    }
    return this;
  }
}

const EMPHASIS = new RunMemo((run) => new EmphasisMemo(run.source));

/**
 * marked's emphasis and strong emphasis tokenizer, its closer search walking the paragraph's
 * classified runs. Answers false (marked's own then runs) where the paragraph is not tracked.
 */
export function boundedEmStrong(
  this: TokenizerThis,
  src: string,
  maskedSrc: string,
  prevChar = "",
): Tokens.Em | Tokens.Strong | undefined | false {
  if (this.options.pedantic) return false;
  const delimChar = src[0];
  if (delimChar !== "*" && delimChar !== "_") return undefined;
  if (src.length < SHORT_REST) return false;
  const run = runOf(src);
  if (run === null || maskedSrc.length !== run.source.length) return false;
  const memo = run.memo(EMPHASIS).forMasked(maskedSrc);
  const rules = this.rules.inline;

  // The opening rule reads the rest of the run and the character after it.
  const offset = run.offsetOf(src);
  const lLength = memo.sourceBounds.endOf(offset, delimChar) - offset;
  const after = src.slice(lLength, lLength + 2);
  const match = rules.emStrongLDelim.exec(delimChar + after);
  if (!match) return undefined;
  if (!match[1] && !match[2] && !match[3] && !match[4]) return undefined;

  // From here on as marked's emStrong, but for the closer search.
  const midRun = prevChar === delimChar;
  const srcStart = maskedSrc.length - src.length;
  const runStart = precedingRunStart(memo.maskedBounds!, maskedSrc, srcStart, delimChar);
  const runPrevChar = [...maskedSrc.slice(Math.max(0, runStart - 2), runStart)].at(-1) ?? "";
  const runPrevPunct = runPrevChar === "*" || runPrevChar === "_" || !!rules.punctuation.exec(runPrevChar);
  if (runStart < srcStart) prevChar = runPrevChar;
  const prevPunct = runStart < srcStart
    ? runPrevPunct
    : prevChar === "*" || prevChar === "_" || !!rules.punctuation.exec(prevChar);
  if (match[4] && this.rules.other.unicodeAlphaNumeric.test(prevChar)) return undefined;
  const nextChar = match[1] || match[3] || "";
  if (nextChar && prevChar && !prevPunct) return undefined;
  if (atNestingLimit()) return undefined;

  const runLength = srcStart - runStart + lLength;
  const openerCanClose = !!runPrevChar.trim() && (!!nextChar || (delimChar === "*" && !runPrevPunct));
  const rule = closingRuleOf(delimChar === "*" ? rules.emStrongRDelimAst : rules.emStrongRDelimUnd);
  const searchStart = srcStart + lLength;
  const end = searchEmStrongCloser(memo.delimiters!.runs(rule), rule, maskedSrc, searchStart, lLength, runLength, midRun, openerCanClose);
  if (end < 0) return undefined;
  const raw = src.slice(0, end - srcStart);
  if (Math.min(lLength, closerLength) % 2) {
    const text = raw.slice(1, -1);
    return { type: "em", raw, text, tokens: lexNested(this.lexer, text) };
  }
  const text = raw.slice(2, -2);
  return { type: "strong", raw, text, tokens: lexNested(this.lexer, text) };
}

/** Start of the run of `char` in `masked` that `index` continues (`index` itself if none). */
function precedingRunStart(bounds: RunBounds, masked: string, index: number, char: string): number {
  if (index === 0 || masked[index - 1] !== char) return index;
  return bounds.startOf(index - 1, char);
}

/** The length of the closer the last successful search found (searches run one at a time). */
let closerLength = 0;

/**
 * marked's balancing loop over the runs after `searchStart`: where the span ends, or -1; the
 * closer's length is left in `closerLength`.
 */
function searchEmStrongCloser(
  runs: DelimiterRuns,
  rule: ClosingRule,
  masked: string,
  searchStart: number,
  lLength: number,
  runLength: number,
  midRun: boolean,
  openerCanClose: boolean,
): number {
  rule.atSearchStart.lastIndex = searchStart;
  const skipped = rule.atSearchStart.exec(masked)?.[0].length ?? 0;
  const first = runs.firstAtOrAfter(searchStart + skipped);
  if (runs.closableFrom(first, first + MAX_RUNS_TO_CLOSER) < 0) return -1;
  let delimTotal = lLength;
  let midDelimTotal = 0;
  for (let i = first; i < first + MAX_RUNS_TO_CLOSER && runs.has(i); i++) {
    const group = runs.group[i];
    let rLength = runs.length[i];
    const closesRun = rLength > delimTotal - lLength;
    if (group === Group.OpenOnly3 || group === Group.OpenOnly4) {
      delimTotal += rLength;
      continue;
    }
    if (group === Group.Either5 || group === Group.Either6 || (openerCanClose && closesRun)) {
      if (runLength % 3 && !((runLength + rLength) % 3)) {
        if (midRun && (group === Group.Either5 || group === Group.Either6)) return -1;
        midDelimTotal += rLength;
        continue;
      }
    }
    delimTotal -= rLength;
    if (delimTotal > 0) continue;
    rLength = Math.min(rLength, rLength + delimTotal + midDelimTotal);
    closerLength = rLength;
    return runs.matchIndex[i] + runs.leadLength[i] + rLength;
  }
  return -1;
}


/** marked's strike-through tokenizer, its closer search walking the paragraph's classified runs. */
export function boundedDel(this: TokenizerThis, src: string, maskedSrc: string, prevChar = ""): Tokens.Del | undefined | false {
  if (src.charCodeAt(0) !== TILDE) return undefined;
  if (src.length < SHORT_REST) return false;
  const rules = this.rules.inline;
  const match = rules.delLDelim.exec(src);
  if (!match) return undefined;
  const nextChar = match[1] || "";
  if (nextChar && prevChar && !rules.punctuation.exec(prevChar)) return undefined;
  const run = runOf(src);
  if (run === null || maskedSrc.length !== run.source.length) return false;
  const delimiters = run.memo(EMPHASIS).forMasked(maskedSrc).delimiters!;
  if (atNestingLimit()) return undefined;

  const lLength = [...match[0]].length - 1;
  const rule = closingRuleOf(rules.delRDelim);
  const srcStart = maskedSrc.length - src.length;
  const end = searchDelCloser(delimiters.runs(rule), rule, maskedSrc, srcStart + lLength, lLength);
  if (end < 0) return undefined;
  const raw = src.slice(0, end - srcStart);
  const text = raw.slice(lLength, -lLength);
  return { type: "del", raw, text, tokens: lexNested(this.lexer, text) };
}

const TILDE = 126;

/** marked's strike-through balancing loop: where the span ends, or -1. */
function searchDelCloser(runs: DelimiterRuns, rule: ClosingRule, masked: string, searchStart: number, lLength: number): number {
  rule.atSearchStart.lastIndex = searchStart;
  const skipped = rule.atSearchStart.exec(masked)?.[0].length ?? 0;
  const first = runs.firstAtOrAfter(searchStart + skipped);
  if (runs.closableFrom(first, first + MAX_RUNS_TO_CLOSER) < 0) return -1;
  let delimTotal = lLength;
  for (let i = first; i < first + MAX_RUNS_TO_CLOSER && runs.has(i); i++) {
    let rLength = runs.length[i];
    if (rLength !== lLength) continue;
    const group = runs.group[i];
    if (group === Group.OpenOnly3 || group === Group.OpenOnly4) {
      delimTotal += rLength;
      continue;
    }
    delimTotal -= rLength;
    if (delimTotal > 0) continue;
    rLength = Math.min(rLength, rLength + delimTotal);
    return runs.matchIndex[i] + runs.leadLength[i] + rLength;
  }
  return -1;
}
