// A time budget for the converter's lexing, enforced from inside the lexer.
//
// A lexing step runs synchronously: on the page nothing else runs until it
// returns, and some documents make the converter's rules take seconds or
// minutes. The converter carries a block-level and an inline-level tokenizer
// that never match; the lexer calls them at every round of its loops, at
// every depth, and while a step is armed they read the clock every few calls
// and abort the step once it has overrun (the lexer cannot be interrupted any
// other way). Outside an armed step they return at once, so exports and
// direct conversions are never cut short.
//
// A step's budget follows its progress: it may take `baseMs`, plus `msPerKb`
// for every kilobyte the lexer has got through (top-level blocks finished or
// passed, inline items done), so a large ordinary document is never cut
// while one that makes little headway is; and one top-level block (or inline
// item) may take `unitMs` at most, so the allowance a long ordinary opening
// earned is not spent on a runaway block after it.
import { getDefaults, Lexer, type MarkedExtension, type MarkedOptions, type TokenizerExtension } from "marked";

export interface BudgetOptions {
  /** What a step may take however little it has done. */
  baseMs: number;
  /** What a step earns for each kilobyte of text the lexer has got through. */
  msPerKb: number;
  /** The longest one top-level block or one inline item may take. */
  unitMs: number;
  /** Tokenizer calls between two readings of the clock (the first call always reads it). */
  checkEvery: number;
  clock: () => number;
  /** Told of each round of the top-level block loop, with the text left to lex; may throw to stop the step. */
  onTopLevelBlock?: (remaining: string) => void;
}

/**
 * The page's budget. A step never holds the page much beyond a frame at 20
 * per second, whatever the document: 50 ms, the unit limit as well. Ordinary
 * documents lex at well under 1 ms per kilobyte in the web view (200 KB of
 * blocks in 56 ms on a loaded machine, the inline work about as much again);
 * runaway ones at 10 ms per kilobyte and far more, so 2 ms per kilobyte tells
 * them apart with room for a slow machine.
 */
export const PAGE_BUDGET: BudgetOptions = {
  baseMs: 50,
  msPerKb: 2,
  unitMs: 50,
  // The clock costs tens of nanoseconds, a round of the lexer's loop a microsecond or more.
  checkEvery: 16,
  clock: () => performance.now(),
};

/** Why a step stopped short. */
export type StopReason = "slow" | "failed";

export type Budgeted<T> = { ok: true; value: T } | { ok: false; reason: StopReason };

/** Thrown from inside the lexer when the armed step has overrun; never leaves `runBudgeted`. */
class ConversionOverrun extends Error {
  constructor() {
    super("the conversion overran its budget");
  }
}

interface Step {
  readonly options: BudgetOptions;
  readonly start: number;
  unitStart: number;
  countdown: number;
  /** Characters got through: finished top-level passes and inline items. */
  done: number;
  /** Characters got through, with the current top-level pass's share. */
  progress: number;
  /** Progress at the last reading of the clock. */
  seen: number;
  blockDepth: number;
  inlineDepth: number;
  /** Length of the text the current top-level block pass started with. */
  topLength: number;
}

let armed: Step | null = null;

const BYTES_PER_KB = 1024;

function allowanceMs(step: Step): number {
  return step.options.baseMs + (step.progress / BYTES_PER_KB) * step.options.msPerKb;
}

function checkStep(step: Step): void {
  if (--step.countdown > 0) return;
  step.countdown = step.options.checkEvery;
  const now = step.options.clock();
  if (step.progress !== step.seen) {
    step.seen = step.progress;
    step.unitStart = now;
  }
  if (now - step.unitStart >= step.options.unitMs || now - step.start >= allowanceMs(step)) throw new ConversionOverrun();
}

function checkBlockRound(src: string): void {
  const step = armed;
  if (step === null) return;
  if (step.blockDepth === 1) {
    step.progress = step.done + step.topLength - src.length;
    step.options.onTopLevelBlock?.(src);
  }
  checkStep(step);
}

function checkInlineRound(): void {
  if (armed !== null) checkStep(armed);
}

const blockCheck: TokenizerExtension = {
  name: "tessolyBudgetBlock",
  level: "block",
  tokenizer(src: string) {
    checkBlockRound(src);
    return undefined;
  },
};

const inlineCheck: TokenizerExtension = {
  name: "tessolyBudgetInline",
  level: "inline",
  tokenizer() {
    checkInlineRound();
    return undefined;
  },
};

/**
 * The checks as an extension of a converter. Used last, so that its
 * tokenizers come first in every round (the lexer tries the newest
 * extension first) and a round is never missed for another one matching.
 */
export const budgetChecks: MarkedExtension = { extensions: [blockCheck, inlineCheck] };

/** Lexer options with the checks and nothing else, for a plain block lexer of the page. */
export function budgetedLexerOptions(): MarkedOptions {
  return {
    ...getDefaults(),
    extensions: { block: [blockCheck.tokenizer], inline: [inlineCheck.tokenizer], renderers: {}, childTokens: {} },
  } as MarkedOptions;
}

// Progress is counted where the lexer enters and leaves its passes: the outermost block pass
// and each outermost inline pass (one inline item). Outside an armed step the wrappers only
// pass the call on.
type BlockTokens = Lexer["blockTokens"];
type InlineTokens = Lexer["inlineTokens"];
const lexerMethods = Lexer.prototype as unknown as { blockTokens: BlockTokens; inlineTokens: InlineTokens };
const blockTokens = lexerMethods.blockTokens;
const inlineTokens = lexerMethods.inlineTokens;

lexerMethods.blockTokens = function (this: Lexer, src: string, ...rest: unknown[]) {
  const step = armed;
  const call = () => (blockTokens as (...args: unknown[]) => ReturnType<BlockTokens>).call(this, src, ...rest);
  if (step === null) return call();
  const outermost = step.blockDepth === 0;
  if (outermost) step.topLength = src.length;
  step.blockDepth++;
  try {
    return call();
  } finally {
    step.blockDepth--;
    if (outermost) step.progress = step.done += src.length;
  }
} as BlockTokens;

lexerMethods.inlineTokens = function (this: Lexer, src: string, ...rest: unknown[]) {
  const step = armed;
  const call = () => (inlineTokens as (...args: unknown[]) => ReturnType<InlineTokens>).call(this, src, ...rest);
  if (step === null || step.inlineDepth > 0) return call();
  step.inlineDepth++;
  try {
    return call();
  } finally {
    step.inlineDepth--;
    step.progress = step.done += src.length;
  }
} as InlineTokens;

/**
 * Runs `work` (lexing with a converter that has `budgetChecks`) as one armed
 * step: its value, or why it stopped (it overran the budget, or the lexer
 * ran out of stack on deep nesting). Within a step already armed, `work` is
 * part of that step.
 */
export function runBudgeted<T>(options: BudgetOptions, work: () => T): Budgeted<T> {
  if (armed !== null) return { ok: true, value: work() };
  const start = options.clock();
  armed = {
    options,
    start,
    unitStart: start,
    countdown: 1,
    done: 0,
    progress: 0,
    seen: 0,
    blockDepth: 0,
    inlineDepth: 0,
    topLength: 0,
  };
  try {
    return { ok: true, value: work() };
  } catch (error) {
    if (error instanceof ConversionOverrun) return { ok: false, reason: "slow" };
    // Deep nesting runs the lexer's recursion out of stack.
    if (error instanceof RangeError) return { ok: false, reason: "failed" };
    throw error;
  } finally {
    armed = null;
  }
}
