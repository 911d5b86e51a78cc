// @vitest-environment happy-dom
// Footnotes numbered and listed by the block list: a document of many notes, shown in tasks and
// edited before, while and after its list of notes is drawn part by part, and a document whose
// notes are lexed after the references shown first, show what one parse of the whole text shows.
import { afterEach, describe, expect, it } from "vitest";
import { manyLateReferences } from "../src/preview/block-footnotes";
import { blockTokens, lexInline, newLexer } from "../src/preview/block-lexing";
import {
  checkEditInTasks, FILLER, holdPageBudgetClockStill, previewInParts, previewInTasks, runTasks, shown, wholeRender,
} from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

holdPageBudgetClockStill();

/** The test DOM takes seconds over a few thousand elements sanitised and serialised. */
const SLOW_MS = 60_000;

/** Paragraphs referring to `count` notes, the notes defined at the end: a list of notes drawn in several parts. */
function manyNotes(count: number): string {
  const paragraphs = Array.from({ length: count }, (_, k) => `Paragraph ${k} refers to a note[^n${k}].\n`);
  const notes = Array.from({ length: count }, (_, k) => `[^n${k}]: The note of paragraph ${k}.\n`);
  return [...paragraphs, ...notes].join("\n");
}

describe("a document of many notes", { timeout: SLOW_MS }, () => {
  const notes = manyNotes(450);

  it.each([
    ["typing in a document of many notes", notes, notes.replace("Paragraph 3 refers", "Paragraph 3, edited, refers")],
    ["a reference renumbering many notes", notes, notes.replace("Paragraph 3 refers", "Paragraph 3 also[^n400] refers")],
    ["a note's text edited", notes, notes.replace("The note of paragraph 420.", "The note of paragraph 420, edited.")],
  ])("%s shows what the parse of the whole new text shows", (_name, before, after) => checkEditInTasks(before, after));

  // The last tasks draw the list of notes part by part.
  it.each([1, 2, 3, 10])("an edit %i tasks before its render ends shows what the parse of the whole new text shows", (before) => {
    const counting = previewInTasks();
    counting.preview.render(notes, "/w");
    const count = runTasks(counting.tasks) - before;
    const { preview, tasks } = previewInTasks();
    preview.render(notes, "/w");
    for (let k = 0; k < count; k++) tasks.shift()!();
    expect(preview.rendering).toBe(true);
    const after = notes.replace("Paragraph 1 refers", "Paragraph 1 also[^n300] refers");
    preview.render(after, "/w");
    runTasks(tasks);
    expect(shown(preview)).toBe(shown(wholeRender(after)));
  });
});

describe("a document with footnotes lexed part by part", () => {
  // Each text opens with what the first screenful shows; the filler between puts the parts after
  // it in later lexing steps, so a note defined below is lexed after the references shown above.
  it.each([
    ["a reference shown before its note is lexed", `see[^a]\n\n${FILLER}\n\n[^a]: The note.`],
    ["a note defined before its first reference", `[^a]: The note.\n\nfirst paragraph\n\n${FILLER}\n\nsee[^a]`],
    ["references before and after their notes", `one[^a]\n\n${FILLER}\n\n[^a]: A.\n\n${FILLER}\n\ntwo[^b] and[^a]\n\n[^b]: B.`],
    ["a late note numbering first, before the shown notes", `one[^late]\n\ntwo[^early]\n\n[^early]: E.\n\n${FILLER}\n\n[^late]: L.`],
    ["references repeated in a block and across blocks", `a[^a] b[^a]\n\nc[^a]\n\n${FILLER}\n\nd[^a]\n\n[^a]: A.`],
    ["a reference in a table", `| a | b |\n| - | - |\n| x[^a] | y |\n\n${FILLER}\n\n[^a]: A.`],
    ["a reference in a list", `- see[^a]\n- and more\n\n${FILLER}\n\n[^a]: A.`],
    ["a reference in a quote", `> see[^a]\n> more\n\n${FILLER}\n\n[^a]: A.`],
    ["a reference in an alert", `> [!NOTE]\n> see[^a]\n\n${FILLER}\n\n[^a]: A.`],
    ["a label defined twice, both late", `see[^a]\n\n${FILLER}\n\n[^a]: First.\n\n${FILLER}\n\n[^a]: Second.`],
    ["a label defined twice, the first shown", `see[^a]\n\n[^a]: First.\n\n${FILLER}\n\n[^a]: Second.`],
    ["a note never referred to", `see[^a]\n\n[^unused]: Unused.\n\n${FILLER}\n\n[^a]: A.\n\n[^late]: Unused too.`],
    ["a note referring to a later one", `see[^a]\n\n[^a]: A, see[^b].\n\n${FILLER}\n\n[^b]: B.`],
    ["marks without any note", `see[^a] and [^b]\n\n${FILLER}\n\nmore [^a]`],
    ["a reference inside hand-written HTML", `<div>\n\nsee[^a]\n\n</div>\n\n${FILLER}\n\n[^a]: A.`],
  ])("%s shows its first blocks at once and at the end what one parse shows", (_name, text) => {
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    expect(preview.rendering).toBe(true);
    expect(preview.content.textContent).not.toContain("Paragraph 39");
    runTasks(tasks);
    expect(preview.rendering).toBe(false);
    expect(shown(preview)).toBe(shown(wholeRender(text)));
  });

  it("shows what one parse shows for hand-written HTML left open before the notes, which then holds them", () => {
    const text = `see[^a]\n\n<div>\n\n${FILLER}\n\n[^a]: A.`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    runTasks(tasks);
    expect(shown(preview)).toBe(shown(wholeRender(text)));
    expect(preview.content.querySelector("div section.footnotes")).not.toBeNull();
  });

  it("shows a reference whose note is lexed later as plain text until then, then as the note's", () => {
    const text = `see[^a]\n\n${FILLER}\n\n[^a]: The note.`;
    const { preview, tasks } = previewInParts();
    preview.render(text, "/w");
    const reference = () => preview.content.querySelector("p")!;
    expect(reference().textContent).toBe("see[^a]");
    runTasks(tasks);
    expect(reference().querySelector("a[data-footnote-ref]")?.textContent).toBe("1");
  });
});

describe("a lexer of the preview's converter", () => {
  it("has a list of notes of its own after a lexer given up before its tokens were walked", () => {
    // The extension marks its list placed until a walk: the real 1 MB manual failed on its first reference so.
    blockTokens(newLexer(), "[^1]: A note given up.\n");
    const lexer = newLexer();
    blockTokens(lexer, "A reference[^1].\n\n[^1]: The note.\n");
    lexInline(lexer, new Map());
    const list = lexer.tokens[lexer.tokens.length - 1] as unknown as { type: string; items: { label: string }[] };
    expect(list.type).toBe("footnotes");
    expect(list.items.map((note) => note.label)).toEqual(["1"]);
  });
});

describe("a text lexed part by part or whole for its first screenful", () => {
  const PART = 1000;
  const references = (count: number) => Array.from({ length: count }, (_, k) => `See[^n${k}].\n`).join("\n");
  const notes = (count: number, before = "") => Array.from({ length: count }, (_, k) => `${before}[^n${k}]: Note ${k}.\n`).join("");
  const filler = "\n" + "A long paragraph between. ".repeat(PART / 20) + "\n\n";
  it.each([
    ["each note defined right after its reference", Array.from({ length: 100 }, (_, k) => `See[^n${k}].\n\n[^n${k}]: Note ${k}.\n`).join("\n"), false],
    ["a few references far before their notes", references(10) + filler + notes(10), false],
    ["many references far before their notes", references(100) + filler + notes(100), true],
    ["many references to notes never defined", references(100) + filler, false],
    ["definitions written mid-line", references(100) + filler + notes(100, "a "), false],
  ])("%s: %s", (_name, text, whole) => {
    expect(manyLateReferences(text, PART)).toBe(whole);
  });
});
