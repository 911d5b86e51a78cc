// The messages between the page and the conversion worker.
import type { Token } from "marked";
import type { JobProgress, LexedDocument, LexRequest } from "./conversion-job";

/** The worker's script, a file of the page's build beside its chunks (the page's policy allows no other). */
export const WORKER_SCRIPT = "conversion-worker.js";

export interface WorkerRequest {
  /** Tells the answers to one request from those to another. */
  id: number;
  request: LexRequest;
}

/**
 * The answer goes in pieces of about this much source text: the page copies
 * each message in a task of its own, and a whole megabyte's tokens take it
 * about 100 ms to copy (a few milliseconds a piece).
 */
export const ANSWER_PIECE_CHARS = 32 * 1024;

export type WorkerReply =
  | ({ id: number } & JobProgress)
  /** The next top-level tokens of the answer, in order. */
  | { id: number; kind: "tokens"; tokens: Token[] }
  /** The answer is whole: the tokens sent before, with what lies beside them. */
  | ({ id: number; kind: "done" } & Omit<LexedDocument, "tokens">)
  | { id: number; kind: "failed"; message: string };

/** The messages that carry the answer `lexed` to request `id`. */
export function answerReplies(id: number, { tokens, footnotes, links }: LexedDocument): WorkerReply[] {
  const pieces: WorkerReply[] = answerPieces(tokens).map((piece) => ({ id, kind: "tokens", tokens: piece }));
  return [...pieces, { id, kind: "done", footnotes, links }];
}

/** The answer's top-level tokens in pieces of about `ANSWER_PIECE_CHARS` of source each. */
function answerPieces(tokens: readonly Token[]): Token[][] {
  const pieces: Token[][] = [];
  let piece: Token[] = [];
  let chars = 0;
  for (const token of tokens) {
    piece.push(token);
    chars += token.raw.length;
    if (chars < ANSWER_PIECE_CHARS) continue;
    pieces.push(piece);
    piece = [];
    chars = 0;
  }
  if (piece.length > 0) pieces.push(piece);
  return pieces;
}
