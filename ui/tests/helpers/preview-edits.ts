// Random edit sequences for the preview's block-by-block updates, each step
// compared with a fresh render of the text.
import { expect } from "vitest";
import { join } from "node:path";
import { Preview } from "../../src/preview";
import { afterAll, beforeAll } from "vitest";
import type { ChunkOptions } from "../../src/preview/block-showing";
import { PAGE_BUDGET } from "../../src/preview/conversion-budget";
import { random } from "./random";

export const FIXTURES = join(__dirname, "..", "fixtures", "markdown");
export const toAssetUrl = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

/** A preview whose tasks wait until the test runs them, a few blocks at a time. */
export function previewInTasks(): { preview: Preview; tasks: (() => void)[] } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const tasks: (() => void)[] = [];
  const preview = new Preview(container, toAssetUrl, {
    wholeChars: 0,
    firstChars: 2000,
    batchChars: 2000,
    taskMs: 0,
    attachChars: 4000,
    schedule: (task) => tasks.push(task),
  });
  return { preview, tasks };
}

/** Paragraphs enough for several parts of a text lexed part by part (see `previewInParts`). */
export const FILLER = Array.from({ length: 40 }, (_, i) => `Paragraph ${i} of *filler* text with \`code\`.`).join("\n\n");
/** A render from scratch cut up finely: a few blocks shown at once, the blocks lexed 300 characters at a time. */
const LEXED_IN_PARTS = { wholeChars: 0, firstChars: 100, batchChars: 100, lexChars: 300, taskMs: 0 };

/** A preview whose render from scratch lexes and shows a text in small parts, its tasks run by the test. */
export function previewInParts(): { preview: Preview; tasks: (() => void)[] } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const tasks: (() => void)[] = [];
  const preview = new Preview(container, toAssetUrl, { ...LEXED_IN_PARTS, schedule: (task) => tasks.push(task) });
  return { preview, tasks };
}

/** Runs the waiting tasks to the end; answers how many there were. */
export function runTasks(tasks: (() => void)[]): number {
  let count = 0;
  while (tasks.length > 0) {
    tasks.shift()!();
    count++;
  }
  return count;
}

/** One edit from `before` to `after` in a preview drawn task by task, compared with one parse of the whole of `after`. */
export function checkEditInTasks(before: string, after: string): void {
  const { preview, tasks } = previewInTasks();
  preview.render(before, "/w");
  runTasks(tasks);
  preview.render(after, "/w");
  runTasks(tasks);
  expect(shown(preview)).toBe(shown(wholeRender(after)));
}

/**
 * The preview of `text` as one parse of the whole converted text: the
 * preview renders a text holding carriage returns whole, no blocks, no slices
 * (the converter reads them as line ends).
 */
export function wholeRender(text: string): Preview {
  const container = document.createElement("div");
  document.body.appendChild(container);
  // Whole at once, whatever its length: the reference is one parse of the whole text.
  const preview = new Preview(container, toAssetUrl, { wholeChars: Infinity });
  preview.render(text.replace(/\n/g, "\r\n"), "/w");
  return preview;
}
/** Shows every text whole at once, so what it shows right after a render is the whole document. */
const WHOLE = { wholeChars: Infinity };

export function makePreview(): Preview {
  const container = document.createElement("div");
  document.body.appendChild(container);
  return new Preview(container, toAssetUrl, WHOLE);
}

/**
 * The shown markup, with KaTeX's MathML copy emptied and comments left out:
 * the test DOM's HTML parser gives the first MathML element of a parse the
 * wrong namespace depending on what was parsed before it, and the sanitiser
 * then drops it; its node iterator skips the node after one the sanitiser
 * removed, so whether a comment stays depends on what precedes it. The real
 * window does neither (the end-to-end test compares everything).
 */
export function shown(preview: Preview): string {
  const copy = preview.content.cloneNode(true) as HTMLElement;
  for (const mathml of copy.querySelectorAll(".katex-mathml")) mathml.replaceChildren();
  const comments = document.createTreeWalker(copy, NodeFilter.SHOW_COMMENT);
  const found: Node[] = [];
  while (comments.nextNode()) found.push(comments.currentNode);
  for (const comment of found) comment.parentNode?.removeChild(comment);
  return copy.innerHTML;
}

// One preview for the fresh renders: each one stays alive (it follows the page's theme), and
// thousands of them run the test worker out of memory.
let freshPreview: Preview | null = null;

/** What a preview shows for `text` after a render from scratch. */
export function freshRender(text: string): string {
  freshPreview ??= new Preview(document.createElement("div"), toAssetUrl, WHOLE);
  freshPreview.clear();
  freshPreview.render(text, "/w");
  return shown(freshPreview);
}


/** One edit from `before` to `after`, compared with a fresh render of `after`. */
export function checkEdit(before: string, after: string): void {
  const preview = makePreview();
  preview.render(before, "/w");
  preview.render(after, "/w");
  expect(shown(preview)).toBe(freshRender(after));
}


/** Pieces that change block structure or document-wide state when typed. */
export const SNIPPETS = [
  "x", " ", "\n", "\n\n", "```\n", "```js\n", "$", "$$\n", "[^1]", "[^1]: note\n", "# ", "## Section 1\n",
  "- ", "1. ", "- [ ] ", "| a | b |\n|---|---|\n", "|", "[ref]: https://example.org\n", "[ref]", "> ", "> [!NOTE]\n",
  "    ", "---\n", "===\n", "*", "**", "`", "<", "<div>\n", "\\", "~~", ":smile:",
  "<https://example.org/a>", "<a@example.org>",
  // Hand-written HTML: balanced and unbalanced inline tags, void tags, blocks spanning blank lines, comments,
  // misnesting, a table with stray text, a link left open, an element that swallows the rest.
  "<br>", "<b>", "</b>", "<kbd>K</kbd>", "<img src=\"a.png\" alt=\"a\">", "<b><i>x</b></i>", "<p>", "</p>",
  "<details>\n<summary>S</summary>\n\nbody\n\n</details>\n", "<details><summary>S</summary>folded</details>\n",
  "</div>\n", "<div align=\"center\">\n<img src=\"b.png\">\n</div>\n", "<!-- c -->", "<!--", "-->",
  "<table>\nstray<tr><td>x</td></tr>\n</table>\n", "<a href=\"x\">", "</a>",
];

type Edit = (text: string, next: () => number) => string;

function at(text: string, next: () => number, lineStart: boolean): number {
  let position = Math.floor(next() * (text.length + 1));
  if (lineStart) position = text.lastIndexOf("\n", position - 1) + 1;
  return position;
}

export const EDITS: Edit[] = [
  (text, next) => {
    const position = at(text, next, next() < 0.4);
    const snippet = SNIPPETS[Math.floor(next() * SNIPPETS.length)];
    return text.slice(0, position) + snippet + text.slice(position);
  },
  (text, next) => {
    const position = at(text, next, false);
    return text.slice(0, position) + text.slice(position + 1 + Math.floor(next() * 20));
  },
  (text, next) => {
    const start = at(text, next, true);
    const end = text.indexOf("\n", start);
    return text.slice(0, start) + (end < 0 ? "" : text.slice(end + 1));
  },
];

/** A fresh render in the test DOM is slow; the first part of a document, cut at a blank line, keeps the run short. */
export const DOCUMENT_BYTES = 6000;

export function opening(text: string): string {
  const cut = text.indexOf("\n\n", DOCUMENT_BYTES);
  return cut < 0 ? text : text.slice(0, cut + 1);
}

/** References to two notes (one used twice) in the first paragraphs, the notes at the end. */
export function withFootnotes(text: string): string {
  let count = 0;
  const referenced = text.replace(/sit amet/g, (match) => (count++ < 3 ? `${match}[^${count === 2 ? "b" : "a"}]` : match));
  return `${referenced}\n[^a]: The first note, with *emphasis*.\n[^b]: The second note.\n`;
}


/**
 * Each document gets several sequences from its original text, so a snippet
 * that sends every later render down the full path (a footnote, a tag) does
 * not take over the whole run.
 */
export const SEQUENCES = 4;
export const STEPS = 15;
/** The pane draws copies of the rendered blocks, which the test page makes slowly: a run on a loaded machine takes a minute. */
export const RUN_TIMEOUT_MS = 120_000;


/**
 * Ends the test's task after each sequence. The test DOM keeps what each
 * query found behind weak references, and the engine holds a weak reference's
 * target until the task that made it ends: a run done in one task kept every
 * copy it compared, gigabytes by the fourth document, and spent most of its
 * time collecting garbage it could not free. Not after each step: the page's
 * own timers would then run between steps (a diagram library failing to load
 * in the test DOM turns the diagrams shown into errors the fresh render lacks).
 */
function endTask(): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, 0));
}

/** Random edit sequences from `original`, each step compared with a fresh render. */
export async function checkRandomEdits(original: string, seed: number): Promise<void> {
    const next = random(seed);
    for (let sequence = 0; sequence < SEQUENCES; sequence++) {
      const preview = makePreview();
      let text = original;
      preview.render(text, "/w");
      for (let step = 0; step < STEPS; step++) {
        text = EDITS[Math.floor(next() * EDITS.length)](text, next);
        preview.render(text, "/w");
        expect(shown(preview), `sequence ${sequence}, step ${step}`).toBe(freshRender(text));
      }
      await endTask();
    }
}

/** Pieces of a few blocks each, so every edit meets blocks still waiting to be shown. */
const SHOWN_IN_PIECES = { wholeChars: 0, firstChars: 300, batchChars: 200, taskMs: 0, attachChars: 400 };

/** A render from scratch of `before` left waiting, `after` rendered over it and finished, compared with a fresh render. */
export function checkEditWhileShown(before: string, after: string): Preview {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const preview = new Preview(container, toAssetUrl, { ...SHOWN_IN_PIECES, schedule: () => {} });
  preview.render(before, "/w");
  preview.render(after, "/w");
  preview.finishRender();
  expect(shown(preview)).toBe(freshRender(after));
  return preview;
}

/**
 * The same while a render from scratch is still being shown piece by piece
 * (`chunks` cutting it up further: its blocks lexed part by part, say).
 */
export async function checkRandomEditsWhileShown(
  original: string,
  seed: number,
  chunks: Partial<ChunkOptions> = {},
): Promise<void> {
    const next = random(seed + 100);
    const tasks: (() => void)[] = [];
    for (let sequence = 0; sequence < SEQUENCES; sequence++) {
      const container = document.createElement("div");
      document.body.appendChild(container);
      const preview = new Preview(container, toAssetUrl, {
        ...SHOWN_IN_PIECES,
        schedule: (task) => tasks.push(task),
        ...chunks,
      });
      let text = original;
      preview.render(text, "/w");
      for (let step = 0; step < STEPS; step++) {
        for (let run = Math.floor(next() * 3); run > 0 && tasks.length > 0; run--) tasks.shift()?.();
        text = EDITS[Math.floor(next() * EDITS.length)](text, next);
        preview.render(text, "/w");
        if (next() < 0.6) continue;
        preview.finishRender();
        expect(shown(preview), `sequence ${sequence}, step ${step}`).toBe(freshRender(text));
        // A render from scratch again, so later edits meet waiting blocks once more.
        preview.clear();
        preview.render(text, "/w");
      }
      while (tasks.length > 0) tasks.shift()?.();
      expect(preview.rendering).toBe(false);
      expect(shown(preview), `sequence ${sequence}, the end`).toBe(freshRender(text));
      await endTask();
    }
}

/**
 * Keeps the page's lexing budget out of a file's comparisons with a fresh render: on a loaded
 * machine the budget hands slow text on to a worker these tests do not run, and what is shown
 * then depends on the machine. The clock the budget reads stands still while the file runs.
 */
export function holdPageBudgetClockStill(): void {
  const pageClock = PAGE_BUDGET.clock;
  beforeAll(() => {
    PAGE_BUDGET.clock = () => 0;
  });
  afterAll(() => {
    PAGE_BUDGET.clock = pageClock;
  });
}
