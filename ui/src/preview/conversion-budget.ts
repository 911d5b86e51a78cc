// A time budget for the converter's lexing, enforced from inside the lexer.
//
// A lexing step runs synchronously: on the page nothing else runs until it
// returns, and some documents make the converter's rules take seconds or
// minutes. The converter carries a block-level and an inline-level tokenizer
// that never match; the lexer calls them at every round of its loops, at
// every depth, and while a step is armed they read the clock (at every block
// round, every few inline rounds) and abort the step once it has overrun:
// the lexer cannot be interrupted any other way, and not at all inside one
// call of a rule. Outside an armed step they return at once, so exports and
// direct conversions are never cut short.
//
// A step's budget follows its progress: it may take `baseMs`, plus `msPerKb`
// for every kilobyte the lexer has got through (top-level blocks finished or
// passed, inline items done), so a large ordinary document is never cut
// while one that makes little headway is; and one top-level block (or inline
// item) still under way may take `unitMs` at most, so the allowance a long
// ordinary opening earned is not spent on a runaway block after it.
import { getDefaults, Lexer, type MarkedExtension, type MarkedOptions, type TokenizerExtension } from "marked";

export interface BudgetOptions {
  /** What a step may take however little it has done. */
  baseMs: number;
  /** What a step earns for each kilobyte of text the lexer has got through. */
  msPerKb: number;
  /** The longest one top-level block or one inline item may take. */
  unitMs: number;
  /**
   * The most one gap between two readings of the clock adds to a unit's time
   * (the whole step's allowance counts every gap in full). A unit that runs
   * away does so round after round; one long gap is as often a garbage
   * collection, tens to hundreds of milliseconds with a large document in the
   * page, that would stop an ordinary block.
   */
  unitGapMs: number;
  /**
   * Rounds of the inline loop between two readings of the clock (the first
   * always reads it). Every round of the block loop reads it: one round may
   * take tens of milliseconds (a list item's tokenizer reads all the lines
   * nested in it before lexing them), an inline round rarely a millisecond.
   */
  inlineCheckEvery: number;
  clock: () => number;
  /** Told of each round of the top-level block loop, with the text left to lex; may throw to stop the step. */
  onTopLevelBlock?: (remaining: string) => void;
}

/**
 * The page's budget. A step that overruns it still leaves the page a frame
 * within 100 ms, with the work around it (the math pre-pass, putting in what
 * is shown and laying it out): 40 ms, and as much for one block. Ordinary
 * text lexes at 0.2 to 0.5 ms per kilobyte in the web view in the block pass
 * and 1.1 to 1.7 ms in the inline work; text that makes the lexer run away at
 * 20 ms per kilobyte and far more. 5 ms per kilobyte tells them apart with
 * room for a loaded machine.
 */
export const PAGE_BUDGET: BudgetOptions = {
  baseMs: 40,
  msPerKb: 5,
  unitMs: 40,
  unitGapMs: 20,
  // The clock costs tens of nanoseconds, a round of the inline loop a microsecond or more; one
  // that runs away takes a millisecond or so, and the few between readings add little to 40 ms.
  inlineCheckEvery: 4,
  clock: () => performance.now(),
};

/**
 * The most the first lexing step of a render from scratch may take without headway: that step
 * runs in the task that shows the first screenful, with the math pre-pass, the converting of
 * that screenful and its layout, and at the page's 40 ms a block that then went off the page
 * anyway (a table of 200 KB) held the first frame 100 ms and more. The allowance for headway
 * and for one block are the page's: an ordinary text is never sent away for its length, nor a
 * block for one pause of the page.
 */
export const FIRST_STEP_MS = 15;

/** `budget` for the first lexing step of a render from scratch (see FIRST_STEP_MS). */
export function firstStepBudget(budget: BudgetOptions): BudgetOptions {
  return { ...budget, baseMs: Math.min(budget.baseMs, FIRST_STEP_MS) };
}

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
  /** The time the current top-level block or inline item has taken, as the unit's limit counts it. */
  unitTime: number;
  /** The last reading of the clock. */
  lastReading: number;
  countdown: number;
  /** Characters got through: finished top-level passes and inline items. */
  done: number;
  /** Characters got through, with the current top-level pass's share. */
  progress: number;
  blockDepth: number;
  inlineDepth: number;
  /** Length of the text the current top-level block pass started with. */
  topLength: number;
}

let armed: Step | null = null;

const CHARS_PER_KB = 1024;


function allowanceMs(step: Step): number {
  return step.options.baseMs + (step.progress / CHARS_PER_KB) * step.options.msPerKb;
}

/**
 * Reads the clock and stops the step if it has overrun as a whole, or the
 * current unit has (`inUnit`: a unit is under way, not between two); answers
 * the time. A unit that finished is never stopped for the time it took: a
 * stop within a unit is that unit's.
 */
function checkStep(step: Step, inUnit: boolean): void {
  const now = step.options.clock();
  step.unitTime += Math.min(now - step.lastReading, step.options.unitGapMs);
  step.lastReading = now;
  if (inUnit && step.unitTime >= step.options.unitMs) throw new ConversionOverrun();
  if (now - step.start >= allowanceMs(step)) throw new ConversionOverrun();
}

/** A round of the block loop: a round of the top-level loop ends one unit and begins the next. */
function checkBlockRound(src: string): void {
  const step = armed;
  if (step === null) return;
  const topLevel = step.blockDepth === 1;
  checkStep(step, !topLevel);
  if (!topLevel) return;
  step.progress = step.done + step.topLength - src.length;
  step.unitTime = 0;
  step.options.onTopLevelBlock?.(src);
}

/**
 * Stops the armed step before one call of a rule that would take about
 * `estimatedMs` and cannot be stopped inside (a table's cells, a list's
 * lines are read in one call): when the current unit or the step as a
 * whole would overrun with it. Outside an armed step it returns at once.
 */
export function checkAhead(estimatedMs: number): void {
  const step = armed;
  if (step === null) return;
  const now = step.options.clock();
  if (step.unitTime + estimatedMs >= step.options.unitMs) throw new ConversionOverrun();
  if (now + estimatedMs - step.start >= allowanceMs(step)) throw new ConversionOverrun();
}

/** Whether a step is armed (a rule may then estimate its work ahead). */
export function stepArmed(): boolean {
  return armed !== null;
}

function checkInlineRound(): void {
  const step = armed;
  if (step === null || --step.countdown > 0) return;
  step.countdown = step.options.inlineCheckEvery;
  checkStep(step, true);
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
  checkStep(step, false);
  step.unitTime = 0;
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
    unitTime: 0,
    lastReading: start,
    countdown: 1,
    done: 0,
    progress: 0,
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
