// @vitest-environment happy-dom
// The page side of the conversion worker, driving a worker that lexes in this
// process: one text at a time, the newest waiting; a worker stuck inside the
// lexer is stopped, the block it was on shown as text, and the text lexed
// again by a new worker.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Marked } from "marked";
import { lexDocument, type LexedDocument } from "../src/preview/conversion-job";
import { ANSWER_PIECE_CHARS, answerReplies, type WorkerReply, type WorkerRequest } from "../src/preview/conversion-protocol";
import { WorkerLexer, type WorkerPort } from "../src/preview/conversion-worker";
import { createMarkdownRenderer } from "../src/preview/markdown-renderer";
import { partsAsText } from "./helpers/lexed";

/** Thrown where a real worker would stay inside one call of the lexer, never to come back. */
class Stuck extends Error {}

/** Lexing gets stuck at a paragraph starting "STUCK" (block pass) or text starting "INSTUCK" (inline work). */
function stickingConverter(): Marked {
  return createMarkdownRenderer().use({
    tokenizer: {
      paragraph(src: string) {
        if (src.startsWith("STUCK")) throw new Stuck();
        return false;
      },
      inlineText(src: string) {
        if (src.startsWith("INSTUCK")) throw new Stuck();
        return false;
      },
    },
  });
}

/** A worker that lexes in this process, answering in a later task; one that got stuck stays silent. */
class InProcessWorker implements WorkerPort {
  onmessage: ((event: { data: WorkerReply }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;
  terminated = false;
  readonly asked: WorkerRequest[] = [];

  constructor(private readonly loads = true) {}

  postMessage(message: WorkerRequest): void {
    this.asked.push(message);
    setTimeout(() => this.answer(message), 0);
  }

  terminate(): void {
    this.terminated = true;
  }

  private answer({ id, request }: WorkerRequest): void {
    if (this.terminated) return;
    if (!this.loads) {
      this.onerror?.(new Event("error"));
      return;
    }
    try {
      const lexed = lexDocument(stickingConverter(), request, (progress) => this.reply({ id, ...progress }));
      for (const reply of answerReplies(id, lexed)) this.reply(reply);
    } catch (error) {
      if (!(error instanceof Stuck)) throw error;
    }
  }

  private reply(message: WorkerReply): void {
    if (!this.terminated) this.onmessage?.({ data: message });
  }
}

const SILENCE_MS = 4000;

function driver(loads = true) {
  const workers: InProcessWorker[] = [];
  const lexer = new WorkerLexer(
    () => {
      const worker = new InProcessWorker(loads);
      workers.push(worker);
      return worker;
    },
    { silenceMs: SILENCE_MS, clock: () => Date.now() },
  );
  const answers: [string, LexedDocument][] = [];
  const ask = (text: string) => lexer.lex({ text, emoji: false }, (lexed) => answers.push([text, lexed]));
  return { lexer, workers, answers, ask };
}


beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
});

describe("the conversion worker's driver", () => {
  it("lexes one text at a time; a newer one replaces the one waiting", async () => {
    const { answers, ask, workers } = driver();
    ask("one");
    ask("two");
    ask("three");
    await vi.runAllTimersAsync();
    expect(answers.map(([text]) => text)).toEqual(["one", "three"]);
    expect(workers).toHaveLength(1);
    expect(answers[1][1].tokens.map((token) => token.type)).toEqual(["paragraph"]);
  });

  it("puts an answer sent in pieces together in order, footnotes and links beside", async () => {
    const { answers, ask } = driver();
    const paragraphs = Array.from({ length: 3 * (ANSWER_PIECE_CHARS / 32) }, (_, i) => `Paragraph ${i} with [a link][x].`);
    const text = `${paragraphs.join("\n\n")}\n\nA note[^1].\n\n[x]: https://a.example\n\n[^1]: The note.\n`;
    ask(text);
    await vi.runAllTimersAsync();
    const [[, lexed]] = answers;
    expect(lexed.tokens.map((token) => token.raw).join("")).toBe(text);
    expect(lexed.links).toEqual([["x", { href: "https://a.example", title: undefined }]]);
    expect(lexed.footnotes).toMatchObject({ type: "footnotes", items: [{ label: "1" }] });
  });

  it("puts a table larger than a piece together from its rows sent after it", async () => {
    const { answers, ask } = driver();
    const cell = "x".repeat(500);
    const rows = Array.from({ length: (3 * ANSWER_PIECE_CHARS) / 1000 }, (_, i) => `| ${i} *${cell}* | ${cell} |`);
    const text = `Before.\n\n| a | b |\n| - | - |\n${rows.join("\n")}\n\nAfter.\n`;
    const direct = lexDocument(stickingConverter(), { text, emoji: false, known: [] }, () => {});
    const replies = answerReplies(1, direct);
    expect(replies.filter((reply) => reply.kind === "rows").length).toBeGreaterThan(2);
    ask(text);
    await vi.runAllTimersAsync();
    const [[, lexed]] = answers;
    expect(lexed.tokens).toEqual(direct.tokens);
  });

  it.each([
    ["in the block pass, up to the next blank line", "STUCK here\nand here\n", "block"],
    ["in a block's inline work, the whole block", "INSTUCK here\nand *here*\n", "inline"],
  ])("stops a worker stuck %s and shows that block as text", async (_name, stuck, pass) => {
    const { answers, ask, workers } = driver();
    const text = `# Before\n\n${stuck}\n## After\n`;
    ask(text);
    await vi.advanceTimersByTimeAsync(SILENCE_MS - 1);
    expect(answers).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await vi.runAllTimersAsync();
    expect(workers.map((worker) => worker.terminated)).toEqual([true, false]);
    const [[, lexed]] = answers;
    // A part takes the line break after it, as any block does.
    expect(partsAsText(lexed).map(({ raw, ...rest }) => ({ raw: raw.trimEnd(), ...rest }))).toEqual([
      { raw: stuck.trimEnd(), pass, reason: "slow" },
    ]);
    expect(lexed.tokens.filter((token) => token.type === "heading")).toHaveLength(2);
  });

  it("does not wait for a block known to run away again", async () => {
    const { answers, ask, workers } = driver();
    ask("a\n\nSTUCK\n");
    await vi.advanceTimersByTimeAsync(SILENCE_MS);
    await vi.runAllTimersAsync();
    ask("b\n\nSTUCK\n");
    await vi.advanceTimersByTimeAsync(0);
    expect(answers.map(([text]) => text)).toEqual(["a\n\nSTUCK\n", "b\n\nSTUCK\n"]);
    expect(partsAsText(answers[1][1])).toEqual([{ raw: "STUCK\n", pass: "block", reason: "slow" }]);
    expect(workers.at(-1)!.asked.at(-1)!.request.known).toEqual([{ source: "STUCK\n", pass: "block", reason: "slow" }]);
  });

  it("goes on with the newest text when the stuck one has been replaced", async () => {
    const { answers, ask } = driver();
    ask("STUCK\n");
    await vi.advanceTimersByTimeAsync(1);
    ask("newer\n");
    await vi.advanceTimersByTimeAsync(SILENCE_MS);
    await vi.runAllTimersAsync();
    expect(answers.map(([text]) => text)).toEqual(["newer\n"]);
  });

  it("shows the whole text as text when the worker cannot be loaded", async () => {
    const { answers, ask } = driver(false);
    ask("# a\n\nb\n");
    await vi.runAllTimersAsync();
    expect(partsAsText(answers[0][1])).toEqual([{ raw: "# a\n\nb\n", pass: "block", reason: "failed" }]);
  });

  it("answers nothing asked before it was cancelled, and stops the worker at work", async () => {
    const { lexer, answers, ask, workers } = driver();
    ask("STUCK\n");
    ask("waiting\n");
    lexer.cancel();
    await vi.runAllTimersAsync();
    expect(answers).toEqual([]);
    expect(workers[0].terminated).toBe(true);
    ask("after\n");
    await vi.runAllTimersAsync();
    expect(answers.map(([text]) => text)).toEqual(["after\n"]);
  });
  it("stops its worker when closed, idle as it may be (its heap holds the last document lexed)", async () => {
    const { lexer, ask, workers } = driver();
    ask("one\n");
    await vi.runAllTimersAsync();
    expect(workers[0].terminated).toBe(false);
    lexer.close();
    expect(workers[0].terminated).toBe(true);
  });
});
