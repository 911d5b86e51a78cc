// @vitest-environment happy-dom
// Hand-written HTML is followed block by block where its markup stays within
// its block; where it reaches into other blocks the whole text is rendered.
// (A file of its own: the test DOM keeps much of what each run builds, and one
// worker's memory holds only so many runs.)
import { afterEach, describe, expect, it } from "vitest";
import { buildDocument, withHandWrittenHtml } from "../bench/bench-documents";
import {
  holdPageBudgetClockStill,
  checkEdit, checkEditWhileShown, checkRandomEdits, checkRandomEditsWhileShown, DOCUMENT_BYTES, FILLER, freshRender, makePreview,
  RUN_TIMEOUT_MS, shown,
} from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

holdPageBudgetClockStill();

const DOCUMENT = withHandWrittenHtml(buildDocument(DOCUMENT_BYTES, 2, 4, 0));
// An element written by hand with blank lines inside: several blocks to the converter.
const FOLDED = [
  "before",
  "<details>\n<summary>More</summary>",
  "inside",
  "- a\n- b",
  "</details>",
  "middle",
  "last",
  "",
].join("\n\n");

// As manuals write a heading's anchor: "<a/>" closes nothing in HTML, so the link stays open.
const ANCHOR_LEFT_OPEN = [
  '<a name="usage" />',
  "## Usage",
  "inside",
  "see [the link](u) here",
  "middle",
  "last",
  "",
].join("\n\n");

// As a manual writes a table by hand: a row closed twice, which the parser ignores.
const ROW_CLOSED_TWICE = [
  "before",
  "<table>\n  <tr>\n    <th>a</th>\n  </tr>\n  </tr>\n  <tr>\n    <td>b</td>\n  </tr>\n</table>",
  "middle",
  "last",
  "",
].join("\n\n");

// A table whose cells hold a tag and a footnote reference, in a document that defines the note.
const REFERENCE_BESIDE_A_TAG = [
  "| key | value |\n|---|---|\n| <kbd>A</kbd> | see[^1] |",
  "middle",
  "last",
  "",
].join("\n\n");

/** `text` with a footnote reference at its start and the note's definition at its end. */
function withNotes(text: string): string {
  return `Noted[^1].\n\n${text}\n[^1]: The note.\n`;
}

describe("a document with hand-written HTML after edits equals a fresh render", () => {
  it("random edits", () => checkRandomEdits(DOCUMENT, 5), RUN_TIMEOUT_MS);

  it("random edits while a render from scratch is still being shown", () => checkRandomEditsWhileShown(DOCUMENT, 5), RUN_TIMEOUT_MS);

  it("random edits while its blocks past the first screenful are left unconverted", () => checkRandomEditsWhileShown(DOCUMENT, 5, { farChars: 0 }), RUN_TIMEOUT_MS);

  it.each([
    // Each of these is markup whose effect reaches the blocks after it; followed block by block, they would
    // show the later blocks as they were.
    ["a closing tag ending a block opened above", "<div>\n\na\n\nb\n", "<div>\n\na\n\nb\n\n</div>\n"],
    ["an element left open in a paragraph", "a\n\nb\n", "a <span>x\n\nb\n"],
    ["a formatting element the parser opens again in later blocks", "a\n\nb\n", "<b>a\n\nb\n"],
    ["misnested formatting elements", "a\n\nb\n", "<b><i>a</b></i>\n\nb\n"],
    ["an unclosed comment", "a\n\nb\n\nc\n", "a <!-- x\n\nb\n\nc\n"],
    ["a comment closed the parser's way", "a\n\nb\n", "a <!-- x --!> y\n\nb\n"],
    ["an element the parser reads the rest as text in", "a\n\nb\n", "a <plaintext>\n\nb\n"],
    ["a raw-text element", "a\n\nb\n", "a <textarea>\n\nb\n"],
    ["a table with stray text", "a\n\nb\n", "<table>\nstray<tr><td>x</td></tr>\n</table>\n\nb\n"],
    ["a table left open", "a\n\nb\n", "<table><tr><td>x\n\nb\n"],
    ["a link left open for the lexer", "a\n\nsee www.example.org\n\nc\n\nd\n\ne\n", "a <a href=\"x\">y</a >\n\nsee www.example.org\n\nc\n\nd\n\ne\n"],
    ["a block starting with a comment becoming the first", "a\n\n<!-- c -->\n\nb\n", "<!-- c -->\n\nb\n"],
    ["a block starting with a comment no longer the first", "<!-- c -->\n\nb\n", "a\n\n<!-- c -->\n\nb\n"],
    ["a paragraph inside a paragraph", "a\n\nb\n", "a <p>x</p>\n\nb\n"],
    ["an edit after a balanced inline tag", "a <b>x</b>\n\nb\n", "a <b>x</b>\n\nb, edited\n"],
    // Runs of blocks that an element written by hand spans.
    ["an edit inside a folded section", FOLDED, FOLDED.replace("inside", "inside, edited")],
    ["a folded section losing its closing tag", FOLDED, FOLDED.replace("</details>", "")],
    ["a folded section gaining a second one inside", FOLDED, FOLDED.replace("inside", "<details>\n\nnested\n\n</details>\n\ninside")],
    ["a closing tag taken into a list", "<div>\n\n- item\n\nafter\n", "<div>\n\n- item\n</div>\n\nafter\n"],
    ["an indented line joining a list at a run's end", "<div>\n\n- item\n</div>\n\nafter\n", "<div>\n\n- item\n</div>\n\n  more\n\nafter\n"],
    // An anchor written as if it closed itself stays open: the blocks up to the next link sit inside it.
    ["an anchor left open, closed by a later link", ANCHOR_LEFT_OPEN, ANCHOR_LEFT_OPEN.replace("last", "last, edited")],
    ["an edit inside an anchor left open", ANCHOR_LEFT_OPEN, ANCHOR_LEFT_OPEN.replace("inside", "inside, edited")],
    ["the link closing an anchor left open taken away", ANCHOR_LEFT_OPEN, ANCHOR_LEFT_OPEN.replace("[the link](u)", "no link")],
    ["an anchor left open with footnotes", withNotes(ANCHOR_LEFT_OPEN), withNotes(ANCHOR_LEFT_OPEN).replace("last", "last, edited")],
    [
      "a run longer than can be followed as one",
      `<div>\n\n${"p\n\n".repeat(40)}</div>\n\nafter\n`,
      `<div>\n\n${"p\n\n".repeat(40)}</div>\n\nafter, edited\n`,
    ],
  ])("%s", (_name, before, after) => checkEdit(before, after));
});

/** `above`, then paragraphs past the first piece shown, then an element carrying addresses and names the policy drops. */
function withStrippedBelow(above: string): string {
  return `${above}\n\n${FILLER}\n\n<div ala href="https://example.org"><img src="badge.svg" alt="badge"></a>\n</div>\n\n## After\n\nlast\n`;
}

describe("an element stripped of attributes below one the sanitiser removes, edited while a render from scratch is shown", () => {
  // Once the sanitiser removes a node (math the test DOM parses into the wrong namespace, a
  // document's own form), the later blocks of the same sanitising must still be sanitised.
  it.each([
    ["below math", "$x$"],
    ["below a form", "<form>a</form>"],
    ["below a form inside a paragraph", "see <form>a</form> here"],
  ])("%s", (_name, above) => {
    const before = withStrippedBelow(above);
    const preview = checkEditWhileShown(before, before.replace("Paragraph 3 of", "Paragraph 3, edited, of"));
    expect(preview.content.querySelector("div[href], div[ala]")).toBeNull();
  });
});

describe("what an edit in a document with hand-written HTML replaces", () => {
  // Constructs of real documents that once sent every keystroke to a full render of the document.
  it.each([
    ["after an anchor left open", ANCHOR_LEFT_OPEN],
    ["after an anchor left open, in a document with footnotes", withNotes(ANCHOR_LEFT_OPEN)],
    ["beside markup holding a character class, in a document without footnotes", "<kbd>[^a-z]</kbd> and `/[^/]+/`\n\nmiddle\n\nlast\n"],
    ["after a table with a row closed twice", ROW_CLOSED_TWICE],
    ["after a table with a row closed twice, in a document with footnotes", withNotes(ROW_CLOSED_TWICE)],
    ["after a footnote reference beside a tag, in a document with footnotes", withNotes(REFERENCE_BESIDE_A_TAG)],
  ])("an edit %s replaces only its block", (_name, before) => {
    const preview = makePreview();
    preview.render(before, "/w");
    const nodes = Array.from(preview.content.childNodes);
    const after = before.replace("last", "last, edited");
    preview.render(after, "/w");
    expect(shown(preview)).toBe(freshRender(after));
    const changed = Array.from(preview.content.childNodes).filter((node) => !nodes.includes(node) && node.textContent!.trim() !== "");
    expect(changed.map((node) => node.textContent)).toEqual(["last, edited"]);
  });

  // The inline work of a block with markup of its own is done as it is followed, ahead of the blocks before it.
  it("leaves a bare address before a link left open a link, as a full render does", () => {
    const preview = makePreview();
    preview.render('see https://a.example\n\n<a href="x">left open\n', "/w");
    expect(preview.content.querySelector("p")!.innerHTML).toBe('see <a href="https://a.example">https://a.example</a>');
  });

  it("keeps the blocks around an edit when the tags stay within their blocks", () => {
    const before = [
      "Press <kbd>Ctrl</kbd>+<kbd>S</kbd>,<br>then <b>wait</b>.",
      '<p align="center">\n  <img src="logo.png" alt="logo">\n</p>',
      "<details><summary>More</summary>folded</details>",
      "<!-- a note -->",
      "middle",
      "last",
      "",
    ].join("\n\n");
    const preview = makePreview();
    preview.render(before, "/w");
    const nodes = Array.from(preview.content.childNodes);
    const after = before.replace("middle", "middle, edited");
    preview.render(after, "/w");
    const edited = Array.from(preview.content.childNodes);
    expect(shown(preview)).toBe(freshRender(after));
    const middle = edited.findIndex((node) => node.textContent === "middle, edited");
    expect(middle).toBeGreaterThan(0);
    // Every node before the edited paragraph and after it is the one shown before.
    expect(edited.slice(0, middle)).toEqual(nodes.slice(0, middle));
    for (let i = 0; i < middle; i++) expect(edited[i]).toBe(nodes[i]);
    expect(edited.at(-1)).toBe(nodes.at(-1));
    expect(edited.at(-2)).toBe(nodes.at(-2));
  });

  it.each([
    ["in the folded section", "inside", "inside, edited"],
    ["after the folded section", "middle", "middle, edited"],
  ])("follows an element with blank lines inside as one block: an edit %s replaces only its block", (_name, from, to) => {
    const preview = makePreview();
    preview.render(FOLDED, "/w");
    const nodes = Array.from(preview.content.childNodes);
    const after = FOLDED.replace(from, to);
    preview.render(after, "/w");
    expect(shown(preview)).toBe(freshRender(after));
    const edited = Array.from(preview.content.childNodes);
    const changed = edited.filter((node) => !nodes.includes(node) && node.textContent!.trim() !== "");
    expect(changed.map((node) => node.textContent)).toEqual([expect.stringContaining(to)]);
    const first = nodes.find((node) => node.textContent === "before");
    expect(edited).toContain(first);
  });
});
