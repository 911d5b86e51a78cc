// A long code block cut into runs of lines, each highlighted on its own, so
// that the preview can highlight, sanitise and draw it a run at a time (a
// 200 KB block highlighted, sanitised and laid out whole held the page for
// over a second) and an edit highlights again only the runs it touched.
//
// The highlighter cannot be paused or resumed where it stopped, and it keeps
// a stack of modes (inside a comment, a string, a template literal) that
// decides how each line after is read. A run therefore ends only where the
// highlighter is at rest: its mode stack is back at the language itself (so
// no span is open), and what it writes is the same whether it reads on or
// starts afresh there. The second is checked for CHECK_LINES lines on: the
// run highlighted with those lines after it must be the run highlighted
// alone, then those lines highlighted alone. Joined, the runs are then the
// whole block's highlighting, and each can be drawn, copied and measured as a
// piece of it. Where no cut is at rest (a comment or string of thousands of
// lines) the run grows until one is, up to the whole block.
//
// Where runs may end is decided by the text of the line that would begin the
// next one, not by counting from the block's start: after an edit the runs
// fall back on the same ends a few lines on, and every run after those is
// the one highlighted before (the highlightings are kept by their text).
import type { Highlighter } from "../common/lazy-libraries";
import { escapeHtml } from "./escape";
import { RenderMemo } from "./memo";

/** Lines a code block must have to be cut into runs: a shorter one is highlighted and drawn whole. */
export const RUN_BLOCK_LINES = 240;
/** Lines of a run before a cut is looked for: a run is then about 50 lines, some 3 KB of code. */
const MIN_RUN_LINES = 48;
/** One line in this many, on average, may begin a run (by its text). */
const CUT_SPACING = 8;
/** Lines past the last cut tried after which any line may begin a run (code whose lines are all alike). */
const FORCED_CUT_LINES = 32;
/** Cuts tried before the run is let grow to twice its length. */
const TRIES_AT_A_LENGTH = 4;
/** Lines read on past a cut to check that starting afresh there writes what reading on writes. */
const CHECK_LINES = 8;

/** The class of the element that holds each run in the converted code block. */
export const CODE_RUN_CLASS = "code-run";

interface Highlighted {
  html: string;
  /** The highlighter's mode stack is back at the language itself after the text. */
  atRest: boolean;
}

/**
 * Characters of code and highlighted HTML kept: a 200 KB block's runs and the checks of their
 * cuts come to about 2.3 million, so a few such blocks and the runs typing in them makes are kept.
 */
const RUN_MEMO_CHARS = 8_000_000;
const runMemo = new RenderMemo<Highlighted>(RUN_MEMO_CHARS, (key, value) => key.length + value.html.length);

/** Drops the highlighted runs kept for typing (the document was closed). */
export function forgetCodeRuns(): void {
  runMemo.clear();
}

/** How a block's text is turned into HTML: by the highlighter in one language, or escaped as it is. */
export interface RunLanguage {
  highlighter: Highlighter;
  language: string;
}

function highlighted(code: string, how: RunLanguage | null): Highlighted {
  if (how === null) return { html: escapeHtml(code), atRest: true };
  return runMemo.get(`${how.language}\u0000${code}`, () => {
    const result = how.highlighter.highlight(code, { language: how.language, ignoreIllegals: true });
    return { html: result.value, atRest: result._top === how.highlighter.getLanguage(how.language) };
  });
}

/** Whether `code` is long enough to be cut into runs. */
export function cutIntoRuns(code: string): boolean {
  let lines = 1;
  for (let at = code.indexOf("\n"); at >= 0 && lines < RUN_BLOCK_LINES; at = code.indexOf("\n", at + 1)) lines++;
  return lines >= RUN_BLOCK_LINES;
}

/** A hash of the text of the line starting at `start`. */
function lineHash(code: string, start: number): number {
  let hash = 2166136261;
  for (let i = start; i < code.length && code.charCodeAt(i) !== 10; i++) {
    hash = Math.imul(hash ^ code.charCodeAt(i), 16777619);
  }
  return hash >>> 0;
}

/** The runs of one code block, highlighted one at a time as they are asked for. */
export class CodeRuns {
  private at = 0;

  constructor(
    private readonly code: string,
    private readonly how: RunLanguage | null,
  ) {}

  /** Where in the code the next run starts. */
  get position(): number {
    return this.at;
  }

  get done(): boolean {
    return this.at >= this.code.length;
  }

  /** The next run's HTML; null after the last. */
  next(): string | null {
    if (this.done) return null;
    const start = this.at;
    const end = this.runEnd(start);
    this.at = end;
    return highlighted(this.code.slice(start, end), this.how).html;
  }

  /** Every run left, in order. */
  rest(): string[] {
    const runs: string[] = [];
    for (let run = this.next(); run !== null; run = this.next()) runs.push(run);
    return runs;
  }

  /** The start of the line `lines` lines after the one starting at `from`; the text's end when there are fewer. */
  private linesOn(from: number, lines: number): number {
    let at = from;
    for (let k = 0; k < lines; k++) {
      const newline = this.code.indexOf("\n", at);
      if (newline < 0) return this.code.length;
      at = newline + 1;
    }
    return at;
  }

  /**
   * Where the run starting at `start` ends: the first line start past MIN_RUN_LINES that may
   * begin a run (by its text) and is at rest. A line like one already found not at rest (the
   * middle line of every docstring alike) is not tried again.
   */
  private runEnd(start: number): number {
    let lines = MIN_RUN_LINES;
    let at = this.linesOn(start, lines);
    let scanned = 0;
    const failed = new Set<number>();
    while (at < this.code.length) {
      const hash = lineHash(this.code, at);
      if ((scanned >= FORCED_CUT_LINES || hash % CUT_SPACING === 0) && !failed.has(hash)) {
        if (this.restsAt(start, at)) return at;
        failed.add(hash);
        scanned = 0;
        // A few cuts tried at each length, then twice as far on: a run inside a long comment
        // costs a few times its length, not its square.
        if (failed.size % TRIES_AT_A_LENGTH === 0) {
          lines *= 2;
          at = this.linesOn(start, lines);
          continue;
        }
      } else {
        scanned++;
      }
      at = this.linesOn(at, 1);
      lines++;
    }
    return this.code.length;
  }

  /** Whether the highlighter is at rest at `cut` reading from `start`, and starting afresh there writes what reading on writes. */
  private restsAt(start: number, cut: number): boolean {
    const before = highlighted(this.code.slice(start, cut), this.how);
    if (!before.atRest) return false;
    if (this.how === null) return true;
    const checkEnd = this.linesOn(cut, CHECK_LINES);
    const after = highlighted(this.code.slice(cut, checkEnd), this.how);
    const through = highlighted(this.code.slice(start, checkEnd), this.how);
    return through.html.length === before.html.length + after.html.length && through.html === before.html + after.html;
  }
}

/** A run as the converted code block holds it. */
export function runElement(html: string): string {
  return `<span class="${CODE_RUN_CLASS}">${html}</span>`;
}
