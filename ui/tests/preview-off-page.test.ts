// @vitest-environment happy-dom
// Texts whose lexing overruns the page's budget are lexed off the page; the
// preview then shows exactly what a full render shows, and a block that runs
// away there too shows as its text with a note, the rest converted as usual.
// The page's converter gets test tokenizers that move a fake clock on where
// the text says so: the budget sees time pass that no test waits for.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import type { Marked } from "marked";
import { buildDocument, withHandWrittenHtml } from "../bench/bench-documents";
import { Preview } from "../src/preview";
import { AS_TEXT_CLASS, AS_TEXT_NOTE_CLASS, AS_TEXT_NOTES, PENDING_CLASS } from "../src/preview/as-text";
import { FIRST_STEP_MS, PAGE_BUDGET, type BudgetOptions } from "../src/preview/conversion-budget";
import { lexDocument, type LexedDocument } from "../src/preview/conversion-job";
import { InProcessLexer, type OffPageLexer, type OffPageRequest } from "../src/preview/conversion-worker";
import { createMarkdownRenderer, markdownRenderer, renderMarkdownHtml } from "../src/preview/markdown-renderer";
import {
  DOCUMENT_BYTES, EDITS, FIXTURES, freshRender, opening, RUN_TIMEOUT_MS, shown, toAssetUrl, withFootnotes,
} from "./helpers/preview-edits";
import { random } from "./helpers/random";

afterEach(() => {
  document.body.replaceChildren();
});

const clock = { now: 0 };
/** Far beyond a block's limit on the page and in the worker. */
const STALL_MS = 10_000;
/** More than the first lexing step of a render may take without headway, less than any later step may. */
const PAUSE_MS = (FIRST_STEP_MS + PAGE_BUDGET.baseMs) / 2;

/**
 * Tokenizers that stall a paragraph starting "BLOCKSTALL" in the block pass (one starting
 * "BLOCKPAUSE" a little), and text starting "INLINESTALL" in the inline work.
 */
const stalls = {
  tokenizer: {
    paragraph(src: string) {
      if (src.startsWith("BLOCKSTALL")) clock.now += STALL_MS;
      if (src.startsWith("BLOCKPAUSE")) clock.now += PAUSE_MS;
      return false as const;
    },
    inlineText(src: string) {
      if (src.startsWith("INLINESTALL")) clock.now += STALL_MS;
      return false as const;
    },
  },
};
markdownRenderer.use(stalls);

function stallingConverter(): Marked {
  return createMarkdownRenderer().use(stalls);
}

/** The page's budget on the fake clock; `overrunAlways` makes every step overrun. */
function budget(overrunAlways = false): BudgetOptions {
  const base = overrunAlways ? { baseMs: 0, unitMs: 0 } : {};
  return { ...PAGE_BUDGET, inlineCheckEvery: 1, clock: () => clock.now, ...base };
}

/** An off-page lexer lexing as the worker does (on the fake clock), answering at once or when released. */
class TestLexer implements OffPageLexer {
  readonly asked: string[] = [];
  private held: (() => void)[] = [];

  constructor(private readonly hold = false) {}

  lex(request: OffPageRequest, done: (lexed: LexedDocument) => void): void {
    this.asked.push(request.text);
    const answer = () =>
      done(lexDocument(stallingConverter(), { ...request, known: [] }, () => {}, { blockMs: 3000, inlineCheckEvery: 1, clock: () => clock.now }));
    if (this.hold) this.held.push(answer);
    else answer();
  }

  release(): void {
    const held = this.held;
    this.held = [];
    for (const answer of held) answer();
  }

  cancel(): void {
    this.held = [];
  }

  closed = false;

  close(): void {
    this.held = [];
    this.closed = true;
  }
}

function previewWith(offPage: OffPageLexer, overrunAlways = false): Preview {
  const container = document.createElement("div");
  document.body.appendChild(container);
  // Shown whole once converted, so what it shows after the answer is the whole document.
  return new Preview(container, toAssetUrl, { wholeChars: Infinity }, { budget: budget(overrunAlways), offPage: () => offPage });
}

const DOCUMENTS: [string, string][] = [
  ["the ws README", opening(readFileSync(join(FIXTURES, "ws-readme.md"), "utf8"))],
  ["a document with math, tasks, tables and diagrams", buildDocument(DOCUMENT_BYTES, 4, 8, 2)],
  ["a document with footnotes", withFootnotes(buildDocument(DOCUMENT_BYTES, 2, 4, 0))],
  ["a document with hand-written HTML", withHandWrittenHtml(buildDocument(DOCUMENT_BYTES, 2, 4, 0))],
  ["alerts and link definitions after their uses", "> [!NOTE]\n> Careful.\n\n[x] and [y][]\n\n# Head\n\n[x]: https://a.example\n[y]: https://b.example\n"],
  ["line breaks written as carriage returns", "# Title\r\n\r\nSome *text*.\r\n"],
];

describe("a text whose lexing overruns the page's budget", () => {
  it.each(DOCUMENTS)("shows %s as a full render does, lexed off the page", (_name, text) => {
    const lexer = new TestLexer();
    const preview = previewWith(lexer, true);
    preview.render(text, "/w");
    expect(lexer.asked.length).toBeGreaterThan(0);
    expect(shown(preview)).toBe(freshRender(text));
  });

  const lateNotes = (count: number) =>
    [...Array.from({ length: count }, (_, k) => `Paragraph ${k} refers to a note[^n${k}] and goes on${" and on".repeat(25)}.\n`), ...Array.from({ length: count }, (_, k) => `[^n${k}]: The note of paragraph ${k}.\n`)].join("\n");
  it.each([
    ["a long text whose notes are defined far after their references", lateNotes(300), true],
    ["a shorter one, lexed whole on the page", lateNotes(200), false],
    ["a long text without notes", buildDocument(40 * 1024, 2, 4, 0), false],
    ["a text opening with a block slower than its first step allows", `BLOCKPAUSE paragraph.\n\n${buildDocument(DOCUMENT_BYTES, 2, 4, 0)}`, true],
  ])("shows %s as a full render does, lexed off the page from the start or not at all", { timeout: RUN_TIMEOUT_MS }, (_name, text, sent) => {
    const lexer = new TestLexer();
    const container = document.createElement("div");
    document.body.appendChild(container);
    const preview = new Preview(container, toAssetUrl, {}, { budget: budget(), offPage: () => lexer });
    preview.render(text, "/w");
    preview.finishRender();
    expect(lexer.asked.length).toBe(sent ? 1 : 0);
    expect(shown(preview)).toBe(freshRender(text));
  });

  it("lexes a block slower than a render's first step allows on the page when an edit brings it", () => {
    const lexer = new TestLexer();
    const preview = previewWith(lexer);
    const text = buildDocument(DOCUMENT_BYTES, 2, 4, 0);
    preview.render(text, "/w");
    const edited = text.replace("\n\n", "\n\nBLOCKPAUSE paragraph.\n\n");
    preview.render(edited, "/w");
    expect(lexer.asked).toEqual([]);
    expect(shown(preview)).toBe(freshRender(edited));
  });

  it.each(DOCUMENTS.slice(1, 4))("keeps showing %s as a full render does through random edits, every one lexed off the page", { timeout: RUN_TIMEOUT_MS }, (_name, original) => {
    const next = random(7);
    const lexer = new InProcessLexer();
    const preview = previewWith(lexer, true);
    let text = original;
    preview.render(text, "/w");
    for (let step = 0; step < 12; step++) {
      text = EDITS[Math.floor(next() * EDITS.length)](text, next);
      preview.render(text, "/w");
      expect(shown(preview), `step ${step}`).toBe(freshRender(text));
    }
  });

  it("lets go of the off-page lexer when its document is closed; the next document sent off the page gets a new one", () => {
    const made: TestLexer[] = [];
    const container = document.createElement("div");
    document.body.appendChild(container);
    const offPage = () => {
      made.push(new TestLexer());
      return made.at(-1)!;
    };
    const preview = new Preview(container, toAssetUrl, { wholeChars: Infinity }, { budget: budget(true), offPage });
    const [, text] = DOCUMENTS[1];
    preview.render(text, "/w");
    expect(made).toHaveLength(1);
    preview.clear();
    expect(made[0].closed).toBe(true);
    preview.render(text, "/w");
    expect(made).toHaveLength(2);
    expect(shown(preview)).toBe(freshRender(text));
  });

  it("shows its text until the answer comes, then the render; an edit leaves the render until its answer", async () => {
    const lexer = new TestLexer(true);
    const preview = previewWith(lexer, true);
    const text = "# Title\n\nFirst *paragraph*.\n\nSecond one.\n";
    preview.render(text, "/w");
    expect(preview.content.querySelector(`.${PENDING_CLASS} pre`)?.textContent).toBe(text);
    expect(preview.rendering).toBe(true);
    lexer.release();
    expect(preview.rendering).toBe(false);
    expect(shown(preview)).toBe(freshRender(text));

    const edited = text.replace("Second", "Second, edited,");
    preview.render(edited, "/w");
    expect(shown(preview)).toBe(freshRender(text));
    const whenShown = preview.whenShown();
    lexer.release();
    await whenShown;
    expect(shown(preview)).toBe(freshRender(edited));
  });

  it("has no source map, rather than one that stops the page at each scroll, when its blocks run away", () => {
    const preview = previewWith(new TestLexer());
    const runaway = ">".repeat(20_000) + " deep\n\nafter\n";
    preview.render(runaway, "/w");
    expect(preview.sourceMap).toEqual([]);
    preview.render("# a\n\nb\n", "/w");
    expect(preview.sourceMap.map((entry) => entry.line)).toEqual([1, 3]);
  });

  it("is never sent off the page by a direct conversion (an export)", () => {
    const html = renderMarkdownHtml("INLINESTALL *a* b\n\n> BLOCKSTALL c\n>\n> d\n");
    expect(html).toContain("<em>a</em>");
    expect(html).not.toContain(AS_TEXT_CLASS);
  });
});

/** Ordinary blocks around the one that runs away, enough of them after it that an edit at the end is lexed apart from it. */
const BEFORE = "# Before\n\nA paragraph with *emphasis*.\n\n";
const AFTER = "\n\n## After\n\n" + Array.from({ length: 8 }, (_, i) => `Paragraph ${i} after it.`).join("\n\n") + "\n";

/** What the preview shows besides its parts shown as text. */
function shownBesideParts(preview: Preview): string {
  const copy = preview.content.cloneNode(true) as HTMLElement;
  for (const part of copy.querySelectorAll(`.${AS_TEXT_CLASS}`)) {
    // With the line break the converter writes after every block.
    if (part.nextSibling?.nodeType === Node.TEXT_NODE && part.nextSibling.textContent === "\n") part.nextSibling.remove();
    part.remove();
  }
  return shown({ content: copy } as Preview);
}

function partsShown(preview: Preview): { note: string; text: string }[] {
  return Array.from(preview.content.querySelectorAll(`.${AS_TEXT_CLASS}`), (part) => ({
    note: part.querySelector(`.${AS_TEXT_NOTE_CLASS}`)?.textContent ?? "",
    text: part.querySelector("pre")?.textContent ?? "",
  }));
}

describe("a block that runs away off the page as well", () => {
  it.each([
    ["in the block pass", "> BLOCKSTALL a quote\n>\n> that goes on"],
    ["in its inline work", "INLINESTALL a paragraph *with* more"],
  ])("%s is shown as its text with a note, the rest converted", (_name, runaway) => {
    const lexer = new TestLexer();
    const preview = previewWith(lexer);
    preview.render(BEFORE + runaway + AFTER, "/w");
    expect(partsShown(preview)).toEqual([{ note: AS_TEXT_NOTES.slow, text: runaway }]);
    expect(shownBesideParts(preview)).toBe(freshRender(BEFORE + AFTER.slice(2)));
  });

  it.each([
    ["read whole at once, as an export reads it", true],
    ["shown in its tasks, each stopped block tried once more first", false],
  ])("among blocks waiting to be shown is filled in from off the page, the document %s", (_name, readWhole) => {
    const lexer = new TestLexer();
    const tasks: (() => void)[] = [];
    const container = document.createElement("div");
    document.body.appendChild(container);
    const chunks = { wholeChars: 0, firstChars: 100, batchChars: 100, taskMs: 0, schedule: (task: () => void) => tasks.push(task) };
    const preview = new Preview(container, toAssetUrl, chunks, { budget: budget(), offPage: () => lexer });
    const runaway = "INLINESTALL a paragraph *with* more";
    preview.render(BEFORE + AFTER.slice(2) + "\n" + runaway + AFTER, "/w");
    expect(preview.rendering).toBe(true);
    if (readWhole) preview.finishRender();
    else while (tasks.length > 0) tasks.shift()!();
    expect(preview.rendering).toBe(false);
    expect(lexer.asked).toHaveLength(1);
    expect(partsShown(preview)).toEqual([{ note: AS_TEXT_NOTES.slow, text: runaway }]);
    expect(shownBesideParts(preview)).toBe(freshRender(BEFORE + AFTER.slice(2) + AFTER.slice(2)));
  });

  it("is left alone by an edit away from it, and shown as its edited text after an edit inside it", () => {
    const lexer = new TestLexer();
    const preview = previewWith(lexer);
    const runaway = "INLINESTALL a paragraph *with* more";
    const text = BEFORE + runaway + AFTER;
    preview.render(text, "/w");
    expect(lexer.asked).toHaveLength(1);

    const editedAway = `${text}Typed at the end.\n`;
    preview.render(editedAway, "/w");
    expect(lexer.asked).toHaveLength(1);
    expect(partsShown(preview)).toEqual([{ note: AS_TEXT_NOTES.slow, text: runaway }]);
    expect(shownBesideParts(preview)).toBe(freshRender(`${BEFORE}${AFTER.slice(2)}Typed at the end.\n`));

    const editedInside = editedAway.replace("*with*", "*with* typed");
    preview.render(editedInside, "/w");
    expect(lexer.asked).toHaveLength(2);
    expect(partsShown(preview)).toEqual([{ note: AS_TEXT_NOTES.slow, text: runaway.replace("*with*", "*with* typed") }]);
    expect(shownBesideParts(preview)).toBe(freshRender(`${BEFORE}${AFTER.slice(2)}Typed at the end.\n`));
  });
});
