// The conversion worker: lexes documents for the page away from its input
// and answers the tokens. Runs in a worker of its own; never touches a DOM.
import type { EmojiTable } from "../common/library-loader";
import { lexDocument } from "./conversion-job";
import { answerReplies, type WorkerReply, type WorkerRequest } from "./conversion-protocol";
import { createConverter } from "./markdown-converter";

let emojiTable: EmojiTable | undefined;

/** The emoji table, fetched with the first document that uses short names. */
async function loadEmojiTable(): Promise<EmojiTable> {
  emojiTable ??= (await import("../common/emoji-table")).gemoji;
  return emojiTable;
}

const scope = self as unknown as {
  onmessage: ((event: MessageEvent<WorkerRequest>) => void) | null;
  postMessage(message: WorkerReply): void;
};

async function answer({ id, request }: WorkerRequest): Promise<void> {
  const table = request.emoji ? await loadEmojiTable() : undefined;
  const converter = createConverter({ emojiTable: () => table, highlighter: () => undefined });
  try {
    const lexed = lexDocument(converter, request, (progress) => scope.postMessage({ id, ...progress }));
    for (const reply of answerReplies(id, lexed)) scope.postMessage(reply);
  } catch (error) {
    scope.postMessage({ id, kind: "failed", message: String(error) });
  }
}

scope.onmessage = (event) => void answer(event.data);
