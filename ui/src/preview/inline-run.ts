// Where in its inline run the converter's lexer stands. marked hands every inline tokenizer the
// rest of the run's text and nothing else, so a tokenizer that scans ahead and fails cannot tell
// that the next position will scan the same stretch again: over a paragraph of such positions
// the work is quadratic. Knowing the run and the offset lets a tokenizer remember what a scan
// found ("no closer of this kind after offset p") for the rest of the run.
//
// The tracker is an inline extension that matches nothing. marked tries the inline extensions
// first at every position of a run, in the reverse order of registration, so the tracker must be
// the last one registered. Each run lexes into a token list of its own, which identifies it.
import type { MarkedExtension, Token } from "marked";

/** One inline run being lexed: its whole text, and what tokenizers found out about it. */
export class InlineRun {
  private readonly memos = new Map<object, unknown>();
  /** The rest of the text at the last position seen; positions only move forward. */
  rest: string;
  restLength: number;

  constructor(readonly source: string) {
    this.rest = source;
    this.restLength = source.length;
  }

  /** The memo a tokenizer keeps under `key` for this run, made on first use. */
  memo<T>(key: object, make: (run: InlineRun) => T): T {
    let memo = this.memos.get(key) as T | undefined;
    if (memo === undefined) {
      memo = make(this);
      this.memos.set(key, memo);
    }
    return memo;
  }
}

export interface RunPosition {
  run: InlineRun;
  /** Offset in `run.source` where the rest of the text starts. */
  offset: number;
}

const runsByTokens = new WeakMap<Token[], InlineRun>();

/**
 * The runs being lexed, innermost last. A run whose lexing ended stays until it is passed over;
 * the stack keeps the few a lookup needs (nested runs end before the run holding them goes on).
 */
const openRuns: InlineRun[] = [];
/** Deeper than inline spans nest (their depth is capped), so the runs a lookup needs stay. */
const OPEN_RUNS_KEPT = 64;

function track(rest: string, tokens: Token[]): void {
  let run = runsByTokens.get(tokens);
  // A token list lexed again (its text from the start) is a new run.
  if (run === undefined || rest.length >= run.restLength) {
    run = new InlineRun(rest);
    runsByTokens.set(tokens, run);
  }
  run.rest = rest;
  run.restLength = rest.length;
  const open = openRuns.lastIndexOf(run);
  if (open >= 0) openRuns.length = open + 1;
  else openRuns.push(run);
  if (openRuns.length > OPEN_RUNS_KEPT) openRuns.splice(0, openRuns.length - OPEN_RUNS_KEPT);
}

/**
 * The run and offset of `rest`, the text a tokenizer was handed at a position the tracker saw;
 * null for any other text.
 */
export function positionOf(rest: string): RunPosition | null {
  for (let i = openRuns.length - 1; i >= 0; i--) {
    const run = openRuns[i];
    if (run.rest.length === rest.length && run.rest === rest) return { run, offset: run.source.length - rest.length };
  }
  return null;
}

/**
 * The same for the text after the current position's first character, which marked hands to
 * the extensions' start searches right after the tokenizers failed at that position. A run
 * nested in the current one holds text inside the current token, shorter than that, and the
 * current run is the innermost one with a position that long.
 */
export function positionAfterFirstOf(restAfterFirst: string): RunPosition | null {
  for (let i = openRuns.length - 1; i >= 0; i--) {
    const run = openRuns[i];
    if (run.rest.length === restAfterFirst.length + 1) return { run, offset: run.source.length - restAfterFirst.length };
  }
  return null;
}

/** The nearest extension start answered at the current text position, which is where marked cuts its text. */
let startQuery: { run: InlineRun; offset: number; nearest: number } | null = null;

/** Records what one extension's start search answered at `position` (after its first character). */
export function noteStart(position: RunPosition, found: number | void): void {
  if (startQuery === null || startQuery.run !== position.run || startQuery.offset !== position.offset) {
    startQuery = { run: position.run, offset: position.offset, nearest: Number.POSITIVE_INFINITY };
  }
  if (typeof found === "number" && found >= 0) startQuery.nearest = Math.min(startQuery.nearest, found);
}

/**
 * The run and offset of the text marked hands its text tokenizer: the rest of the paragraph,
 * cut before the nearest extension start when there is one.
 */
export function positionOfText(cut: string): RunPosition | null {
  const whole = positionOf(cut);
  if (whole !== null) return whole;
  if (startQuery === null || startQuery.nearest + 1 !== cut.length) return null;
  const { run, offset } = startQuery;
  if (run.rest.length !== run.source.length - offset + 1 || run.rest.charCodeAt(0) !== cut.charCodeAt(0)) return null;
  return { run, offset: offset - 1 };
}

/** Registered last of the inline extensions: records the run and position for the others. */
export const inlineRunTracker: MarkedExtension = {
  extensions: [
    {
      name: "inlineRunTracker",
      level: "inline",
      tokenizer(rest: string, tokens: Token[]) {
        track(rest, tokens);
        return undefined;
      },
    },
  ],
};
