// Where in its inline run the converter's lexer stands. marked hands every inline tokenizer the
// rest of the run's text and nothing else, so a tokenizer that scans ahead and fails cannot tell
// that the next position will scan the same stretch again: over a paragraph of such positions
// the work is quadratic. Knowing the run and the offset lets a tokenizer remember what a scan
// found ("no closer of this kind after offset p") for the rest of the run.
//
// The tracker is an inline extension that matches nothing. marked tries the inline extensions
// first at every position of a run, in the reverse order of registration, so the tracker is
// registered after the extensions that read runs (only ones that match nothing, or take a whole
// run at its first position, come after it). Each run lexes into a token list of its own, which
// identifies it.
// A document has as many runs as headings, cells and paragraphs: nothing here allocates per
// position, and a run allocates only what its tokenizers ask for.
import type { MarkedExtension, Token } from "marked";

/**
 * A rest of a run shorter than this costs less to read again at each position than to remember
 * what was read (most runs are a heading, a cell or a short paragraph): there the bounded
 * tokenizers leave the work to marked's own, whose rescans it bounds.
 */
export const SHORT_REST = 128;

/** A kind of memo a run may hold, made once per run on first use. */
export class RunMemo<T> {
  private static count = 0;
  readonly slot = RunMemo.count++;

  constructor(readonly make: (run: InlineRun) => T) {}
}

/** One inline run being lexed: its whole text, and what tokenizers found out about it. */
export class InlineRun {
  private memos: unknown[] | null = null;
  /** The rest of the text at the last position seen; positions only move forward. */
  rest: string;

  constructor(
    readonly source: string,
    /** The token list the run lexes into, which identifies it. */
    readonly tokens: Token[],
  ) {
    this.rest = source;
  }

  /** Offset in `source` where `rest` (a rest of the text handed out in this run) starts. */
  offsetOf(rest: string): number {
    return this.source.length - rest.length;
  }

  memo<T>(kind: RunMemo<T>): T {
    this.memos ??= [];
    let memo = this.memos[kind.slot] as T | undefined;
    if (memo === undefined) {
      memo = kind.make(this);
      this.memos[kind.slot] = memo;
    }
    return memo;
  }
}

/**
 * The runs being lexed, innermost last. A run whose lexing ended stays until it is passed over;
 * the stack keeps the few a lookup needs (nested runs end before the run holding them goes on).
 */
const openRuns: InlineRun[] = [];
/** Deeper than inline spans nest (their depth is capped), so the runs a lookup needs stay. */
const OPEN_RUNS_KEPT = 64;

/**
 * Whether the run being lexed is one not kept (its text is short: its tokenizers have nothing to
 * remember, and a run kept for each heading and cell costs more than it saves).
 */
let currentUntracked = false;

function track(rest: string, tokens: Token[]): void {
  const top = openRuns[openRuns.length - 1];
  if (top !== undefined && top.tokens === tokens && rest.length < top.rest.length) {
    top.rest = rest;
    currentUntracked = false;
    return;
  }
  // A short text's run would end before a run it is nested in goes on (that one stays on top).
  if (rest.length < SHORT_REST) {
    currentUntracked = true;
    return;
  }
  currentUntracked = false;
  let open = openRuns.length - 1;
  while (open >= 0 && openRuns[open].tokens !== tokens) open--;
  // A token list lexed again (its text from the start) is a new run.
  if (open < 0 || rest.length >= openRuns[open].rest.length) {
    if (openRuns.length >= OPEN_RUNS_KEPT) openRuns.splice(0, OPEN_RUNS_KEPT / 2);
    openRuns.push(new InlineRun(rest, tokens));
    return;
  }
  // The run goes on after any runs nested in it ended.
  openRuns.length = open + 1;
  openRuns[open].rest = rest;
}

/**
 * The run whose current position leaves `length` characters: the innermost run still being
 * lexed. Positions are told apart by length, which comparing the texts themselves would cost
 * (two equal texts that are not the same string are read whole). A run's rests only get
 * shorter; runs nested in the current one, ended and left above it, are shorter than its rest,
 * and the runs holding it longer, so the first run from the top that is not shorter is the one.
 */
function currentRun(length: number): InlineRun | null {
  if (currentUntracked) return null;
  for (let i = openRuns.length - 1; i >= 0; i--) {
    const run = openRuns[i];
    if (run.rest.length >= length) return run.rest.length === length ? run : null;
  }
  return null;
}

/**
 * The run whose current position `rest` is (the text a tokenizer was handed at a position the
 * tracker saw); null for any other text.
 */
export function runOf(rest: string): InlineRun | null {
  const run = currentRun(rest.length);
  return run !== null && run.rest.charCodeAt(0) === rest.charCodeAt(0) ? run : null;
}

/**
 * The same for the text after the current position's first character, which marked hands to
 * the extensions' start searches right after the tokenizers failed at that position.
 */
export function runAfterFirstOf(restAfterFirst: string): InlineRun | null {
  const run = currentRun(restAfterFirst.length + 1);
  return run !== null && run.rest.charCodeAt(1) === restAfterFirst.charCodeAt(0) ? run : null;
}

/** The nearest extension start answered at the current text position, which is where marked cuts its text. */
const startQuery = { run: null as InlineRun | null, offset: -1, nearest: Number.POSITIVE_INFINITY };

/** Records what one extension's start search answered at `offset` of `run` (after the position's first character). */
export function noteStart(run: InlineRun, offset: number, found: number | undefined): void {
  if (startQuery.run !== run || startQuery.offset !== offset) {
    startQuery.run = run;
    startQuery.offset = offset;
    startQuery.nearest = Number.POSITIVE_INFINITY;
  }
  if (found !== undefined && found < startQuery.nearest) startQuery.nearest = found;
}

/**
 * The run of the text marked hands its text tokenizer: the rest of the paragraph, cut before
 * the nearest extension start when there is one. Its offset is `run.offsetOf(run.rest)`.
 */
export function runOfText(cut: string): InlineRun | null {
  const { run, offset, nearest } = startQuery;
  // The start searches ran at this position, right before: the cut is theirs.
  if (run !== null && run.rest.length === run.source.length - offset + 1 && currentRun(run.rest.length) === run) {
    return cut.length === run.rest.length || cut.length === nearest + 1 ? run : null;
  }
  return runOf(cut);
}

/**
 * Registered after every inline extension that reads the run (only extensions that take a whole
 * run at its first position or match nothing may come after it): records the run and position
 * for the others.
 */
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
