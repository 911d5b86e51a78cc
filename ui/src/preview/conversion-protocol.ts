// The messages between the page and the conversion worker.
import type { Token, Tokens } from "marked";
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
  /** The next rows of the table last sent (a large table goes without its rows, then they follow). */
  | { id: number; kind: "rows"; rows: Tokens.TableCell[][] }
  /** The answer is whole: the tokens sent before, with what lies beside them. */
  | ({ id: number; kind: "done" } & Omit<LexedDocument, "tokens">)
  | { id: number; kind: "failed"; message: string };

/** The messages that carry the answer `lexed` to request `id`. */
export function answerReplies(id: number, { tokens, footnotes, links }: LexedDocument): WorkerReply[] {
  const pieces: WorkerReply[] = answerPieces(tokens).flatMap((piece) => piecesOfLargeTable(id, piece));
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

/**
 * A piece ending in a table larger than a piece, as the tokens without the table's rows and
 * then its rows in pieces: one table of a few hundred thousand cells took the page a quarter of
 * a second to copy in one message. A large token is always the last of its piece.
 */
function piecesOfLargeTable(id: number, tokens: Token[]): WorkerReply[] {
  const last = tokens.at(-1);
  if (last?.type !== "table" || last.raw.length <= ANSWER_PIECE_CHARS) return [{ id, kind: "tokens", tokens }];
  const table = last as Tokens.Table;
  const replies: WorkerReply[] = [{ id, kind: "tokens", tokens: [...tokens.slice(0, -1), { ...table, rows: [] }] }];
  let rows: Tokens.TableCell[][] = [];
  let chars = 0;
  for (const row of table.rows) {
    rows.push(row);
    for (const cell of row) chars += cell.text.length + 1;
    if (chars < ANSWER_PIECE_CHARS) continue;
    replies.push({ id, kind: "rows", rows });
    rows = [];
    chars = 0;
  }
  if (rows.length > 0) replies.push({ id, kind: "rows", rows });
  return replies;
}
