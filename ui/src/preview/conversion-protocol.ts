// The messages between the page and the conversion worker.
import type { JobProgress, LexedDocument, LexRequest } from "./conversion-job";

/** The worker's script, a file of the page's build beside its chunks (the page's policy allows no other). */
export const WORKER_SCRIPT = "conversion-worker.js";

export interface WorkerRequest {
  /** Tells the answers to one request from those to another. */
  id: number;
  request: LexRequest;
}

export type WorkerReply =
  | ({ id: number } & JobProgress)
  | { id: number; kind: "done"; lexed: LexedDocument }
  | { id: number; kind: "failed"; message: string };
