// Lexing away from the page's input: the page side of the conversion worker.
//
// A document whose lexing overran the page's budget is lexed by a worker,
// one document at a time (a newer text waits for the one being lexed, and
// replaces any text waiting before it). The worker tells how far it has got
// before each block; when it stays silent longer than a block may take, it is
// stuck inside the lexer and is stopped: the block it was on is shown as text
// from then on, and the document is lexed again by a new worker. Blocks that
// ran away are remembered, so a later text holding the same block does not
// wait for it again.
import type { Token, Tokens } from "marked";
import { asTextToken, isAsText, type AsTextToken, type LexerPass } from "./as-text";
import { PAGE_BUDGET, type BudgetOptions } from "./conversion-budget";
import { lexDocument, paragraphEnd, WORKER_LIMITS, type JobProgress, type LexedDocument, type RunawayBlock } from "./conversion-job";
import { WORKER_SCRIPT, type WorkerReply, type WorkerRequest } from "./conversion-protocol";
import { createMarkdownRenderer } from "./markdown-renderer";

/** What the page asks of an off-page lexer. */
export interface OffPageRequest {
  /** The math-rendered text. */
  text: string;
  /** Whether the page has the emoji table. */
  emoji: boolean;
}

export interface OffPageLexer {
  /**
   * Lexes `request` away from the page's input and calls `done` with the
   * answer, unless `cancel` comes first or a later request replaces this one
   * while it waits for an earlier one.
   */
  lex(request: OffPageRequest, done: (lexed: LexedDocument) => void): void;
  /** Forgets every request; no answer comes for any of them. */
  cancel(): void;
  /** Forgets every request and lets go of all it holds (its worker, the runaway blocks it knows); the lexer is not used again. */
  close(): void;
}

/** How the preview guards the page against a conversion that runs away. */
export interface ConversionGuard {
  /** The budget of each lexing step on the page. */
  budget: BudgetOptions;
  /** Makes the lexer a step that overran goes to, on first need. */
  offPage: () => OffPageLexer;
}

/** The part of a worker the page uses (a browser worker has it). */
export interface WorkerPort {
  postMessage(message: WorkerRequest): void;
  terminate(): void;
  onmessage: ((event: { data: WorkerReply }) => void) | null;
  onerror: ((event: unknown) => void) | null;
}

export interface WorkerTiming {
  /** How long the worker may stay silent before it is taken to be stuck. */
  silenceMs: number;
  clock: () => number;
}

/**
 * Longer than the worker allows one block (it stops a block that makes slow
 * headway itself and goes on), so only a worker stuck where it cannot look
 * at the clock is stopped.
 */
export const WORKER_TIMING: WorkerTiming = { silenceMs: WORKER_LIMITS.blockMs + 1000, clock: () => performance.now() };

/** Runaway blocks remembered, newest last; a document holds few, and each is sent with every request. */
const KNOWN_RUNAWAYS = 64;

class KnownRunaways {
  private readonly blocks: RunawayBlock[] = [];

  get all(): RunawayBlock[] {
    return [...this.blocks];
  }

  add(block: RunawayBlock): void {
    if (this.blocks.some((known) => known.pass === block.pass && known.source === block.source)) return;
    this.blocks.push(block);
    if (this.blocks.length > KNOWN_RUNAWAYS) this.blocks.shift();
  }

  /** The parts of an answer shown as text. */
  addFrom(lexed: LexedDocument): void {
    for (const token of lexed.tokens) {
      if (!isAsText(token)) continue;
      const part = token as unknown as AsTextToken;
      this.add({ source: part.raw, pass: part.pass, reason: part.reason });
    }
  }
}

/** A whole text shown as text: what the page shows when no worker can lex it. */
function wholeAsText(text: string): LexedDocument {
  return { tokens: text === "" ? [] : [asTextToken(text, "block", "failed")], footnotes: null, links: [] };
}

interface Job {
  id: number;
  request: OffPageRequest;
  done: (lexed: LexedDocument) => void;
  lastHeard: number;
  progress: JobProgress | null;
  /** Source length of each top-level block, once the block pass is done. */
  lengths: number[] | null;
  /** The answer's tokens come so far. */
  tokens: Token[];
}

/** The block a stuck job was on, from the last progress it told. */
function runawayOf(job: Job): RunawayBlock | null {
  const text = job.request.text;
  const progress = job.progress;
  if (progress === null) return null;
  const pass: LexerPass = progress.kind === "inline" ? "inline" : "block";
  if (progress.kind === "inline" && job.lengths !== null) {
    let start = 0;
    for (let i = 0; i < progress.index; i++) start += job.lengths[i];
    return { source: text.slice(start, start + job.lengths[progress.index]), pass, reason: "slow" };
  }
  if (progress.kind === "block") {
    return { source: text.slice(progress.offset, paragraphEnd(text, progress.offset)), pass, reason: "slow" };
  }
  return null;
}

export class WorkerLexer implements OffPageLexer {
  private worker: WorkerPort | null = null;
  private job: Job | null = null;
  private waiting: { request: OffPageRequest; done: (lexed: LexedDocument) => void } | null = null;
  private nextId = 1;
  private readonly known = new KnownRunaways();
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly startWorker: () => WorkerPort,
    private readonly timing: WorkerTiming = WORKER_TIMING,
  ) {}

  lex(request: OffPageRequest, done: (lexed: LexedDocument) => void): void {
    if (this.job) this.waiting = { request, done };
    else this.start(request, done);
  }

  cancel(): void {
    this.waiting = null;
    // The worker may be deep in a runaway block of the text no longer wanted.
    if (this.job) this.stopWorker();
    this.job = null;
  }

  close(): void {
    this.waiting = null;
    this.job = null;
    // An idle worker keeps the heap it lexed a large document in.
    this.stopWorker();
  }

  private start(request: OffPageRequest, done: (lexed: LexedDocument) => void): void {
    const job: Job = { id: this.nextId++, request, done, lastHeard: this.timing.clock(), progress: null, lengths: null, tokens: [] };
    this.job = job;
    this.worker ??= this.open();
    this.worker.postMessage({ id: job.id, request: { ...request, known: this.known.all } });
    this.watch();
  }

  private open(): WorkerPort {
    const worker = this.startWorker();
    worker.onmessage = (event) => this.heard(event.data);
    // The script could not be loaded or run: nothing it was asked will be answered.
    worker.onerror = () => {
      const job = this.job;
      this.stopWorker();
      if (job) this.finish(job, wholeAsText(job.request.text));
    };
    return worker;
  }

  private heard(reply: WorkerReply): void {
    const job = this.job;
    if (!job || reply.id !== job.id) return;
    job.lastHeard = this.timing.clock();
    if (reply.kind === "block" || reply.kind === "inline") job.progress = reply;
    else if (reply.kind === "blocks") job.lengths = reply.lengths;
    else if (reply.kind === "tokens") for (const token of reply.tokens) job.tokens.push(token);
    else if (reply.kind === "rows") (job.tokens.at(-1) as Tokens.Table).rows.push(...reply.rows);
    else if (reply.kind === "done") {
      const lexed = { tokens: job.tokens, footnotes: reply.footnotes, links: reply.links };
      this.known.addFrom(lexed);
      this.finish(job, lexed);
    } else {
      this.finish(job, wholeAsText(job.request.text));
    }
  }

  /** Answers `job` after starting the text waiting, if any (the answer may bring the next request). */
  private finish(job: Job, lexed: LexedDocument): void {
    this.job = null;
    const next = this.waiting;
    this.waiting = null;
    if (next) this.start(next.request, next.done);
    job.done(lexed);
  }

  private watch(): void {
    if (this.timer !== null) return;
    this.timer = setTimeout(() => this.checkSilence(), this.timing.silenceMs);
  }

  private checkSilence(): void {
    this.timer = null;
    const job = this.job;
    if (!job) return;
    const quiet = this.timing.clock() - job.lastHeard;
    if (quiet < this.timing.silenceMs) {
      this.timer = setTimeout(() => this.checkSilence(), this.timing.silenceMs - quiet);
      return;
    }
    this.stopWorker();
    const runaway = runawayOf(job);
    if (runaway === null) {
      // Silent from the start: the worker never got to the text.
      this.finish(job, wholeAsText(job.request.text));
      return;
    }
    this.known.add(runaway);
    this.job = null;
    // The newest text goes first; the stuck one is no longer wanted if one came after it.
    const next = this.waiting ?? { request: job.request, done: job.done };
    this.waiting = null;
    this.start(next.request, next.done);
  }

  private stopWorker(): void {
    this.worker?.terminate();
    this.worker = null;
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/**
 * Lexes on the page itself, at once: for a page with no workers (the test
 * DOM). It gives the same answers, without keeping input alive.
 */
export class InProcessLexer implements OffPageLexer {
  private readonly known = new KnownRunaways();

  lex(request: OffPageRequest, done: (lexed: LexedDocument) => void): void {
    // A fresh converter: the footnote extension keeps its state across lexers.
    const lexed = lexDocument(createMarkdownRenderer(), { ...request, known: this.known.all }, () => {});
    this.known.addFrom(lexed);
    done(lexed);
  }

  cancel(): void {}

  close(): void {}
}

/** The conversion worker, a module of the page's build beside the chunk this code is in. */
export function startConversionWorker(): WorkerPort {
  const script = new URL(WORKER_SCRIPT, import.meta.url);
  const worker = new Worker(script, { type: "module" });
  return worker as unknown as WorkerPort;
}

export const DEFAULT_GUARD: ConversionGuard = {
  budget: PAGE_BUDGET,
  offPage: () => (typeof Worker === "function" ? new WorkerLexer(startConversionWorker) : new InProcessLexer()),
};
