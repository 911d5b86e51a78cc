// @vitest-environment happy-dom
// The preview follows edits block by block; whatever the edits, it must show
// exactly what a fresh render of the final text shows.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, describe, expect, it, vi } from "vitest";
import { buildDocument } from "../bench/bench-documents";
import { BlockPreview } from "../src/preview/block-render";
import {
  holdPageBudgetClockStill,
  checkEdit, checkRandomEdits, checkRandomEditsWhileShown, FILLER, FIXTURES, freshRender, makePreview, opening, previewInParts, RUN_TIMEOUT_MS,
  shown, withFootnotes, DOCUMENT_BYTES,
} from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

holdPageBudgetClockStill();

const DOCUMENTS: [string, string, number][] = [
  ["ws README", opening(readFileSync(join(FIXTURES, "ws-readme.md"), "utf8")), 1],
  ["mermaid README", opening(readFileSync(join(FIXTURES, "mermaid-readme.md"), "utf8")), 2],
  ["a document with math, tasks, tables and diagrams", buildDocument(DOCUMENT_BYTES, 4, 8, 2), 3],
  ["a document with footnotes", withFootnotes(buildDocument(DOCUMENT_BYTES, 2, 4, 0)), 4],
];

describe("the preview after edits equals a fresh render", () => {
  it.each(DOCUMENTS)(
    "random edits to the %s",
    (_name, original, seed) => checkRandomEdits(original, seed),
    RUN_TIMEOUT_MS,
  );

  it.each(DOCUMENTS)(
    "random edits to the %s while a render from scratch is still being shown",
    (_name, original, seed) => checkRandomEditsWhileShown(original, seed),
    RUN_TIMEOUT_MS,
  );

  it.each(DOCUMENTS)(
    "random edits to the %s while its blocks are still being lexed part by part",
    (_name, original, seed) => checkRandomEditsWhileShown(original, seed + 10, { lexChars: 400 }),
    RUN_TIMEOUT_MS,
  );

  it.each(DOCUMENTS)(
    "random edits to the %s while its blocks past the first screenful are left unconverted",
    (_name, original, seed) => checkRandomEditsWhileShown(original, seed + 20, { lexChars: 400, farChars: 0 }),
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
    ["the last of a run of notes edited", "see[^1][^2]\n\n[^1]: one\n\n[^2]: two\nmore\n", "see[^1][^2]\n\n[^1]: one\n\n[^2]: two\nmore, edited\n"],
    ["an indented line typed after a list, below a line of its own", "- item\n\nnext\nline\n", "- item\n\nnext\n    line\n"],
    ["a dollar pairing with one far below", "cost $5\n\ntext\n\nand 6$ here\n", "cost 5\n\ntext\n\nand 6$ here\n"],
    ["hand-written HTML spanning blocks", "a\n\nb\n", "<div>\n\na\n\nb\n"],
    ["hand-written HTML left open in a document with footnotes", "see[^a] and[^b]\n\nx\n\n[^a]: n\n[^b]: m\n", "see[^a] and[^b]\n\n<div>\n\nx\n\n[^a]: n\n[^b]: m\n"],
    ["an edit after autolinks", "see <https://a.example> or <b@c.example>\n\nb\n", "see <https://a.example> or <b@c.example>\n\nb, edited\n"],
    ["an autolink that becomes a tag", "see <https://a.example>\n\nb\n", "see <span a.example>\n\nb\n"],
    ["an empty document typed into", "", "# Fresh title"],
    // An edit the blocks give up on must not walk an alert whose inline tokens were never lexed.
    ["a footnote edited beside an alert", "> [!NOTE]\n> n\n\nx[^1]\n\n[^1]: f\n", "> [!NOTE]\n> n\n\ny[^1]\n\n[^1]: f\n"],
    ["a link definition changed beside an alert", "> [!NOTE]\n> n\n\n[x]\n\n[x]: https://a\n", "> [!NOTE]\n> m\n\n[x]\n\n[x]: https://b\n"],
  ])("%s", (_name, before, after) => checkEdit(before, after));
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

  // Notes x and y, referred to from the first two paragraphs; each case says which of the
  // paragraphs and which items of the list of notes stay as they were.
  const NOTES = "a[^x]\n\nb[^y]\n\nc\n\n[^x]: Note X.\n\n[^y]: Note Y.\n";
  const NOTE_REFERRING = NOTES.replace("Note Y.", "Note Y, see[^x].");
  it.each([
    ["typing in a paragraph holding a reference", NOTES, NOTES.replace("a[^x]", "a, edited[^x]"), [false, true, true], [true, true]],
    ["a paragraph without a reference", NOTES, NOTES.replace("c\n", "c, edited\n"), [true, true, false], [true, true]],
    ["a second reference to a note", NOTES, NOTES.replace("c\n", "c[^x]\n"), [true, true, false], [false, true]],
    ["a note's text", NOTES, NOTES.replace("Note Y.", "Note Y, edited."), [true, true, true], [true, false]],
    ["a reference that numbers the notes anew", NOTES, NOTES.replace("a[^x]", "a[^y] and [^x]"), [false, false, true], [false, false]],
    // The reference in note y becomes the third to note x.
    ["a reference before one in a note", NOTE_REFERRING, NOTE_REFERRING.replace("c\n", "c[^x]\n"), [true, true, false], [false, false]],
  ])("in a document with footnotes, an edit of %s converts only what it changed", (_name, before, after, paragraphsKept, notesKept) => {
    const preview = makePreview();
    preview.render(before, "/w");
    preview.render(after, "/w");
    expect(shown(preview)).toBe(freshRender(after));
    // The converted document itself (the pane draws copies of it).
    const model = document.createElement("div");
    const blocks = new BlockPreview(model, () => {});
    blocks.update(before);
    const paragraphs = Array.from(model.querySelectorAll(":scope > p"));
    const notes = Array.from(model.querySelectorAll("section.footnotes li"));
    const list = model.querySelector("section.footnotes");
    blocks.update(after);
    const paragraphsNow = Array.from(model.querySelectorAll(":scope > p"));
    expect(paragraphsNow.map((p, k) => p === paragraphs[k])).toEqual(paragraphsKept);
    expect(model.querySelector("section.footnotes")).toBe(list);
    const notesNow = Array.from(model.querySelectorAll("section.footnotes li"));
    expect(notesNow.map((li) => notes.includes(li))).toEqual(notesKept);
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

  it("shows a text scheduled after two frames once both are drawn, and at once to a reader waiting for it", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    // A frame: its callbacks, then the tasks they posted for after its paint.
    const drawFrame = async () => {
      for (const callback of frames.splice(0)) callback(performance.now());
      await new Promise((resolve) => setTimeout(resolve, 10));
    };
    try {
      const preview = makePreview();
      preview.scheduleRender("after the editor", "/w", 2);
      expect(preview.root.getAttribute("aria-busy")).toBe("true");
      await drawFrame();
      expect(preview.content.innerHTML).toBe("");
      await drawFrame();
      expect(preview.content.textContent?.trim()).toBe("after the editor");
      expect(preview.root.getAttribute("aria-busy")).toBe("false");

      preview.scheduleRender("exported", "/w", 2);
      await preview.whenConverted();
      expect(preview.content.textContent?.trim()).toBe("exported");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("drops a scheduled text when a direct render came after it", async () => {
    const preview = makePreview();
    preview.scheduleRender("typed", "/w");
    preview.render("switched", "/w");
    await afterNextFrame();
    expect(preview.content.textContent?.trim()).toBe("switched");
  });
});

describe("a long text lexed part by part", () => {
  // A use at the start, its definition at the end: the block is shown before the definition is lexed.
  it.each([
    ["a shortcut reference", "[x]", "[x]: https://a.example"],
    ["a full reference", "[the text][x]", "[x]: https://a.example"],
    ["a collapsed reference", "[x][]", "[x]: https://a.example"],
    ["a label written in other case and spacing", "[the text][X\n  Y]", "[x y]: https://a.example"],
    ["a label matched by its case folded", "[STRASSE]", "[straße]: https://a.example"],
    ["a label holding an escaped bracket, among others", "[not [a \\] label] and [x\\]y]", "[x\\]y]: https://a.example"],
    ["a reference in a heading", "# About [x]", "[x]: https://a.example \"A title\""],
    ["a reference in a list item", "- see [x]\n- and more", "[x]: https://a.example"],
    ["a reference in an alert", "> [!NOTE]\n> see [x]", "[x]: https://a.example"],
    ["a reference in a table cell", "| a |\n| - |\n| [x] |", "[x]: https://a.example"],
    ["a reference inside hand-written HTML", "<div>\n\nsee [x]\n\n</div>", "[x]: https://a.example"],
    ["a second definition of the label, which is ignored", "[x]\n\n[x]: https://a.example", "[x]: https://b.example"],
  ])("converts again a block shown before its link's definition was lexed: %s", (_name, use, definition) => {
    const text = `${use}\n\n${FILLER}\n\n${definition}\n`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    expect(preview.rendering).toBe(true);
    while (tasks.length > 0) tasks.shift()!();
    expect(preview.rendering).toBe(false);
    expect(shown(preview)).toBe(freshRender(text));
    expect(shown(preview)).toContain('href="https://a.example"');
  });

  it("converts again in place a run of hand-written markup shown before its link's definition, the blocks around it kept", () => {
    const text = `# Start\n\n<div>\n\nsee [x]\n\n</div>\n\n${FILLER}\n\n[x]: https://a.example\n`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    const heading = preview.content.querySelector("h1");
    expect(preview.content.querySelector("div")?.textContent).toContain("see [x]");
    while (tasks.length > 0) tasks.shift()!();
    expect(shown(preview)).toBe(freshRender(text));
    expect(preview.content.querySelector("div a")?.getAttribute("href")).toBe("https://a.example");
    expect(preview.content.querySelector("h1")).toBe(heading);
  });

  it("shows only its first blocks in the render call, the rest in tasks", () => {
    const text = `# Start\n\n${FILLER}\n\n# End\n`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    expect(preview.content.textContent).toContain("Start");
    expect(preview.content.textContent).not.toContain("Paragraph 20");
    expect(preview.content.textContent).not.toContain("End");
    while (tasks.length > 0) tasks.shift()!();
    expect(shown(preview)).toBe(freshRender(text));
  });

  it.each([
    ["an edit at its end", (text: string) => `${text}\nAn added line.\n`],
    ["an edit at its start", (text: string) => `An added line.\n\n${text}`],
    ["a link definition added at its end", (text: string) => `[x]\n\n${text}\n[x]: https://a.example\n`],
    // The first part lexed ends a few paragraphs in, the first screenful before it.
    ["an edit among the blocks lexed, not shown yet", (text: string) => text.replace("Paragraph 4 of", "Paragraph 4, edited, of")],
    ["an edit from the blocks lexed into the text still to lex", (text: string) => text.replace(/Paragraph 5 of[^]*Paragraph 30 of/, "Joined")],
    ["a fence opened among the blocks lexed", (text: string) => text.replace("Paragraph 5 of", "```\nParagraph 5 of")],
    ["an edit past the blocks lexed", (text: string) => text.replace("Paragraph 30 of", "- a list\n\n    Paragraph 30 of")],
  ])("follows %s made before its blocks were all lexed", (_name, edit) => {
    const text = `# Start\n\n${FILLER}\n`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    const edited = edit(text);
    preview.render(edited, "/w");
    while (tasks.length > 0) tasks.shift()!();
    expect(shown(preview)).toBe(freshRender(edited));
  });

  it("gives a reader of the whole document all of it before it is lexed, and goes on showing it in parts", () => {
    const text = `[x]\n\n${FILLER}\n\n[x]: https://a.example\n`;
    const { preview } = previewInParts();
    preview.render(text, "/w");
    const whole = freshRender(text);
    expect(preview.getHtml()).toContain('href="https://a.example"');
    expect(preview.getHtml().match(/<p>/g)?.length).toBe(whole.match(/<p>/g)?.length);
  });
});
