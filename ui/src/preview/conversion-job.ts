// The lexing the conversion worker does for the page: the block pass and the
// inline work of a whole document, block by block, telling how far it has got
// as it goes. A block that takes too long (or that the lexer cannot get
// through) becomes a part shown as text and the rest of the document is lexed
// as usual. Nothing here touches the page; the page converts the tokens.
import type { Lexer, Marked, Token } from "marked";
import { asTextToken, type LexerPass } from "./as-text";
import { runBudgeted, type BudgetOptions, type StopReason } from "./conversion-budget";
import { forgetPlacedNotesOf } from "./markdown-converter";

export interface LinkTarget {
  href: string;
  title: string | null | undefined;
}

/** A block known to run away: its source, the pass it ran away in and why it stopped. */
export interface RunawayBlock {
  source: string;
  pass: LexerPass;
  reason: StopReason;
}

export interface LexRequest {
  /** The math-rendered text. */
  text: string;
  /** Blocks shown as text without being tried again. */
  known: readonly RunawayBlock[];
  /** Whether the page has the emoji table (without it short names stay text). */
  emoji: boolean;
}

/** What the page needs to convert a document lexed elsewhere. */
export interface LexedDocument {
  /** Top-level tokens with their inline work done, the footnote list left out; they cover the whole text. */
  tokens: Token[];
  /** The footnote list the converter keeps apart from the blocks. */
  footnotes: Token | null;
  /** The link definitions, first one of each label first (a token list's own table is not copied across). */
  links: [string, LinkTarget][];
}

/** How far a job has got: the top-level block the block pass is on, the blocks it found, the block whose inline work runs. */
export type JobProgress =
  | { kind: "block"; offset: number }
  | { kind: "blocks"; lengths: number[] }
  | { kind: "inline"; index: number };

export interface JobLimits {
  /** The longest the block pass may spend on one top-level block, and the inline work on one block. */
  blockMs: number;
  inlineCheckEvery: number;
  clock: () => number;
}

/**
 * A block may take a few seconds in the worker: nothing waits for it but the
 * preview of that block. No block of the benchmark documents (5 MB of them)
 * takes 20 ms in the web view, so an ordinary block is never cut.
 */
export const WORKER_LIMITS: JobLimits = { blockMs: 3000, inlineCheckEvery: 4, clock: () => performance.now() };

interface InlineItem {
  src: string;
  tokens: Token[];
}

/** Where the block that starts at `offset` ends for showing it as text: before the next blank line. */
export function paragraphEnd(text: string, offset: number): number {
  const blank = /\n[ \t]*(?=\n|$)/g;
  blank.lastIndex = offset;
  const match = blank.exec(text);
  return match ? match.index + 1 : text.length;
}

const BLANK_LINE_AHEAD = /[ \t]*(?:\n|$)/y;

/** The known block-pass runaway that `remaining` starts with, up to a blank line or the end. */
function knownBlockRunaway(known: readonly RunawayBlock[], remaining: string): RunawayBlock | undefined {
  return known.find((block) => {
    if (block.pass !== "block" || !remaining.startsWith(block.source)) return false;
    BLANK_LINE_AHEAD.lastIndex = block.source.length;
    return block.source.length === remaining.length || BLANK_LINE_AHEAD.test(remaining);
  });
}

class KnownRunawayReached extends Error {
  constructor(readonly block: RunawayBlock) {
    super("a known runaway block");
  }
}

/** The lexer's state as at the start of a document: a step stopped inside a list or a link leaves it otherwise. */
function restoreState(lexer: Lexer): void {
  lexer.state.top = true;
  lexer.state.inLink = false;
  lexer.state.inRawBlock = false;
}

/**
 * The footnote extension puts its list first in the token list at its first
 * call; a block pass that stops at once must not leave that to a later one,
 * which would put it elsewhere.
 */
function primeFootnotes(lexer: Lexer): void {
  lexer.blockTokens("\n", []);
}

class Job {
  private readonly lexer: Lexer;
  private readonly top: Token[] & { links: Record<string, LinkTarget> };
  private readonly owners = new Map<InlineItem, number>();

  constructor(
    private readonly converter: Marked,
    private readonly request: LexRequest,
    private readonly report: (progress: JobProgress) => void,
    private readonly limits: JobLimits,
  ) {
    this.lexer = new converter.Lexer({ ...converter.defaults });
    this.top = this.lexer.tokens as Token[] & { links: Record<string, LinkTarget> };
    // Inline work is queued while a block is lexed, before the block joins the top-level tokens.
    this.lexer.inline = (src: string, tokens: Token[] = []) => {
      const item = { src, tokens };
      this.owners.set(item, this.top.length);
      this.lexer.inlineQueue.push(item);
      return tokens;
    };
  }

  run(): LexedDocument {
    // A job that ended early left the mark that the list of notes is placed: this one's would get none.
    forgetPlacedNotesOf(this.converter);
    primeFootnotes(this.lexer);
    this.blockPass();
    this.report({ kind: "blocks", lengths: this.top.map((token) => (token.type === "footnotes" ? 0 : token.raw.length)) });
    this.inlinePass(this.inlineByBlock());
    const tokens = this.top.filter((token) => token.type !== "footnotes");
    const footnotes = this.top.find((token) => token.type === "footnotes") ?? null;
    const links = Object.entries(this.top.links);
    // Alerts take their form; the footnote extension moves its list (the copies above keep their order).
    const walkTokens = this.converter.defaults.walkTokens;
    if (walkTokens) this.converter.walkTokens(this.top, walkTokens);
    return { tokens, footnotes, links };
  }

  /** The top-level blocks of the text, from start to end; a block that stops the pass is shown as text and the pass goes on after it. */
  private blockPass(): void {
    const { text, known } = this.request;
    // Time in the worker is the block's own, whatever the gaps between readings.
    const budget: BudgetOptions = { baseMs: Infinity, msPerKb: 0, unitMs: this.limits.blockMs, unitGapMs: Infinity, ...this.clockOf() };
    for (let from = 0; from < text.length; ) {
      const segment = from === 0 ? text : text.slice(from);
      let blockStart = from;
      const onTopLevelBlock = (remaining: string) => {
        blockStart = from + segment.length - remaining.length;
        this.report({ kind: "block", offset: blockStart });
        const runaway = knownBlockRunaway(known, remaining);
        if (runaway) throw new KnownRunawayReached(runaway);
      };
      let stopped: RunawayBlock;
      try {
        const lexed = runBudgeted({ ...budget, onTopLevelBlock }, () => this.lexer.blockTokens(segment, this.top));
        if (lexed.ok) return;
        stopped = { source: text.slice(blockStart, paragraphEnd(text, blockStart)), pass: "block", reason: lexed.reason };
      } catch (error) {
        if (!(error instanceof KnownRunawayReached)) throw error;
        stopped = error.block;
      }
      this.dropUnfinishedBlock();
      this.top.push(asTextToken(stopped.source, "block", stopped.reason));
      from = blockStart + stopped.source.length;
    }
  }

  /** Forgets the inline work queued by the block the pass stopped in. */
  private dropUnfinishedBlock(): void {
    this.lexer.inlineQueue = this.lexer.inlineQueue.filter((item) => (this.owners.get(item) ?? 0) < this.top.length);
    restoreState(this.lexer);
  }

  private inlineByBlock(): InlineItem[][] {
    const byBlock: InlineItem[][] = this.top.map(() => []);
    for (const item of this.lexer.inlineQueue) byBlock[this.owners.get(item) ?? this.top.length - 1].push(item);
    this.lexer.inlineQueue = [];
    return byBlock;
  }

  /** Each block's inline work in document order (footnote references are numbered so); a block that stops is shown as text. */
  private inlinePass(byBlock: readonly InlineItem[][]): void {
    const known = this.request.known;
    const budget: BudgetOptions = { baseMs: this.limits.blockMs, msPerKb: 0, unitMs: Infinity, unitGapMs: Infinity, ...this.clockOf() };
    byBlock.forEach((items, index) => {
      if (items.length === 0) return;
      const token = this.top[index];
      this.report({ kind: "inline", index });
      const runaway = known.find((block) => block.pass === "inline" && block.source === token.raw);
      const lexed = runaway
        ? { ok: false as const, reason: runaway.reason }
        : runBudgeted(budget, () => {
            for (const item of items) {
              this.lexer.state.inRawBlock = false;
              this.lexer.inlineTokens(item.src, item.tokens);
            }
          });
      if (lexed.ok) return;
      this.top[index] = asTextToken(token.raw, "inline", lexed.reason);
      restoreState(this.lexer);
    });
  }

  private clockOf(): Pick<BudgetOptions, "inlineCheckEvery" | "clock"> {
    return { inlineCheckEvery: this.limits.inlineCheckEvery, clock: this.limits.clock };
  }
}

/**
 * Lexes `request.text` with `converter` (made fresh for each document: the
 * footnote extension keeps its state across lexers), telling `report` how far
 * it has got before each top-level block and each block's inline work.
 */
export function lexDocument(
  converter: Marked,
  request: LexRequest,
  report: (progress: JobProgress) => void,
  limits: JobLimits = WORKER_LIMITS,
): LexedDocument {
  return new Job(converter, request, report, limits).run();
}
