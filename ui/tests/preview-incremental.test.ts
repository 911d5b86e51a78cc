// @vitest-environment happy-dom
// The preview follows edits block by block; whatever the edits, it must show
// exactly what a fresh render of the final text shows.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { Preview } from "../src/preview";
import { buildDocument } from "../bench/bench-documents";

const FIXTURES = join(__dirname, "fixtures", "markdown");
const toAssetUrl = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;

function makePreview(): Preview {
  const container = document.createElement("div");
  document.body.appendChild(container);
  return new Preview(container, toAssetUrl);
}

/**
 * The shown markup, with KaTeX's MathML copy emptied: the test DOM's HTML
 * parser gives the first MathML element of a parse the wrong namespace
 * depending on what was parsed before it, and the sanitiser then drops it. The
 * real window's parser does not (the end-to-end test compares everything).
 */
function shown(preview: Preview): string {
  const copy = preview.content.cloneNode(true) as HTMLElement;
  for (const mathml of copy.querySelectorAll(".katex-mathml")) mathml.replaceChildren();
  return copy.innerHTML;
}

// One preview for the fresh renders: each one stays alive (it follows the page's theme), and
// thousands of them run the test worker out of memory.
let freshPreview: Preview | null = null;

/** What a preview shows for `text` after a render from scratch. */
function freshRender(text: string): string {
  freshPreview ??= new Preview(document.createElement("div"), toAssetUrl);
  freshPreview.clear();
  freshPreview.render(text, "/w");
  return shown(freshPreview);
}

afterEach(() => {
  document.body.replaceChildren();
});

/** A small seeded generator, so a failing sequence can be replayed. */
function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}

/** Pieces that change block structure or document-wide state when typed. */
const SNIPPETS = [
  "x", " ", "\n", "\n\n", "```\n", "```js\n", "$", "$$\n", "[^1]", "[^1]: note\n", "# ", "## Section 1\n",
  "- ", "1. ", "- [ ] ", "| a | b |\n|---|---|\n", "|", "[ref]: https://example.org\n", "[ref]", "> ", "> [!NOTE]\n",
  "    ", "---\n", "===\n", "*", "**", "`", "<", "<div>\n", "\\", "~~", ":smile:",
  "<https://example.org/a>", "<a@example.org>",
];

type Edit = (text: string, next: () => number) => string;

function at(text: string, next: () => number, lineStart: boolean): number {
  let position = Math.floor(next() * (text.length + 1));
  if (lineStart) position = text.lastIndexOf("\n", position - 1) + 1;
  return position;
}

const EDITS: Edit[] = [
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
const DOCUMENT_BYTES = 6000;

function opening(text: string): string {
  const cut = text.indexOf("\n\n", DOCUMENT_BYTES);
  return cut < 0 ? text : text.slice(0, cut + 1);
}

/** References to two notes (one used twice) in the first paragraphs, the notes at the end. */
function withFootnotes(text: string): string {
  let count = 0;
  const referenced = text.replace(/sit amet/g, (match) => (count++ < 3 ? `${match}[^${count === 2 ? "b" : "a"}]` : match));
  return `${referenced}\n[^a]: The first note, with *emphasis*.\n[^b]: The second note.\n`;
}

const DOCUMENTS: [string, string, number][] = [
  ["ws README", opening(readFileSync(join(FIXTURES, "ws-readme.md"), "utf8")), 1],
  ["mermaid README", opening(readFileSync(join(FIXTURES, "mermaid-readme.md"), "utf8")), 2],
  ["a document with math, tasks, tables and diagrams", buildDocument(DOCUMENT_BYTES, 4, 8, 2), 3],
  ["a document with footnotes", withFootnotes(buildDocument(DOCUMENT_BYTES, 2, 4, 0)), 4],
];

/**
 * Each document gets several sequences from its original text, so a snippet
 * that sends every later render down the full path (a footnote, a tag) does
 * not take over the whole run.
 */
const SEQUENCES = 4;
const STEPS = 15;
const RUN_TIMEOUT_MS = 60_000;

describe("the preview after edits equals a fresh render", () => {
  it.each(DOCUMENTS)(
    "random edits to the %s",
    (_name, original, seed) => {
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
      }
    },
    RUN_TIMEOUT_MS,
  );

  it.each(DOCUMENTS)(
    "random edits to the %s while a render from scratch is still being shown",
    (_name, original, seed) => {
      const next = random(seed + 100);
      const tasks: (() => void)[] = [];
      for (let sequence = 0; sequence < SEQUENCES; sequence++) {
        const container = document.createElement("div");
        document.body.appendChild(container);
        // Pieces of a few blocks each, so every edit meets blocks still waiting to be shown.
        const preview = new Preview(container, toAssetUrl, {
          wholeChars: 0,
          firstChars: 300,
          batchChars: 200,
          taskMs: 0,
          attachChars: 400,
          schedule: (task) => tasks.push(task),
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
      }
    },
    RUN_TIMEOUT_MS,
  );

  // Edits whose effect reaches past the block they are made in.
  it.each([
    ["a fence opened above later blocks", "a\n\nb\n\n# c\n", "```\na\n\nb\n\n# c\n"],
    ["an underline turning a paragraph into a heading", "Title\n\nbody\n", "Title\n---\n\nbody\n"],
    ["an indented line joining the list above it", "- item\n\nnext\n", "- item\n\n  next\n"],
    ["an indented line joining indented code above it", "    code\n\nnext\n", "    code\n\n    next\n"],
    ["a repeated heading renumbering the ones after it", "# A\n\ntext\n\n# A\n", "# A\n\n# A\n\ntext\n\n# A\n"],
    ["a changed link definition", "[x] and [x][]\n\n[x]: https://a.example\n", "[x] and [x][]\n\n[x]: https://b.example\n"],
    ["a footnote reference appearing", "see this\n\nmore\n", "see this[^1]\n\nmore\n\n[^1]: a note\n"],
    ["an indented line joining the footnote above it", "see[^1]\n\n[^1]: a note\n\nafter\n", "see[^1]\n\n[^1]: a note\n\n    more\n\nafter\n"],
    ["a reference to a note edited far from it", "see[^1]\n\nx\n\n[^1]: a note\n", "see[^1]\n\nxy\n\n[^1]: a note\n"],
    ["a dollar pairing with one far below", "cost $5\n\ntext\n\nand 6$ here\n", "cost 5\n\ntext\n\nand 6$ here\n"],
    ["hand-written HTML spanning blocks", "a\n\nb\n", "<div>\n\na\n\nb\n"],
    ["an edit after autolinks", "see <https://a.example> or <b@c.example>\n\nb\n", "see <https://a.example> or <b@c.example>\n\nb, edited\n"],
    ["an autolink that becomes a tag", "see <https://a.example>\n\nb\n", "see <span a.example>\n\nb\n"],
  ])("%s", (_name, before, after) => {
    const preview = makePreview();
    preview.render(before, "/w");
    preview.render(after, "/w");
    expect(shown(preview)).toBe(freshRender(after));
  });
});

function afterNextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 10)));
}

describe("what an edit replaces", () => {
  it("keeps the elements of every block the edit did not touch", () => {
    const preview = makePreview();
    preview.render("# Top\n\nfirst\n\nsecond\n\n```js\nlet a;\n```\n", "/w");
    const [heading, first, second, code] = Array.from(preview.content.children);
    preview.render("# Top\n\nfirst, edited\n\nsecond\n\n```js\nlet a;\n```\n", "/w");
    const after = Array.from(preview.content.children);
    expect(after[0]).toBe(heading);
    expect(after[1]).not.toBe(first);
    expect(after[1].textContent).toBe("first, edited");
    expect(after[2]).toBe(second);
    expect(after[3]).toBe(code);
  });

  it("keeps the blocks and the footnote list around an edit that touches no footnote", () => {
    const preview = makePreview();
    preview.render("see[^1]\n\nmiddle\n\nlast\n\n[^1]: the note\n", "/w");
    const [first, , last, list] = Array.from(preview.content.children);
    expect(list.matches("section.footnotes")).toBe(true);
    preview.render("see[^1]\n\nmiddle, edited\n\nlast\n\n[^1]: the note\n", "/w");
    const after = Array.from(preview.content.children);
    expect(after[0]).toBe(first);
    expect(after[1].textContent).toBe("middle, edited");
    expect(after[2]).toBe(last);
    expect(after[3]).toBe(list);
    expect(shown(preview)).toBe(freshRender("see[^1]\n\nmiddle, edited\n\nlast\n\n[^1]: the note\n"));
  });

  it("keeps the blocks around an edit in a document with autolinks", () => {
    const preview = makePreview();
    preview.render("see <https://a.example>\n\nmail <b@c.example>\n\nlast\n", "/w");
    const [first, second] = Array.from(preview.content.children);
    preview.render("see <https://a.example>\n\nmail <b@c.example>\n\nlast, edited\n", "/w");
    const after = Array.from(preview.content.children);
    expect(after[0]).toBe(first);
    expect(after[1]).toBe(second);
    expect(after[2].textContent).toBe("last, edited");
  });

  it("shows the newest of several texts scheduled within one frame, once", async () => {
    const preview = makePreview();
    preview.scheduleRender("one", "/w");
    preview.scheduleRender("two", "/w");
    expect(preview.content.innerHTML).toBe("");
    await afterNextFrame();
    expect(preview.content.textContent?.trim()).toBe("two");
  });

  it("drops a scheduled text when a direct render came after it", async () => {
    const preview = makePreview();
    preview.scheduleRender("typed", "/w");
    preview.render("switched", "/w");
    await afterNextFrame();
    expect(preview.content.textContent?.trim()).toBe("switched");
  });
});
