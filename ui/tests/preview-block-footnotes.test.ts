// @vitest-environment happy-dom
// Footnotes numbered and listed by the block list: a document of many notes, shown in tasks and
// edited before, while and after its list of notes is drawn part by part, shows what one parse
// of the whole text shows.
import { afterEach, describe, expect, it } from "vitest";
import { blockTokens, lexInline, newLexer } from "../src/preview/block-lexing";
import { checkEditInTasks, holdPageBudgetClockStill, previewInTasks, runTasks, shown, wholeRender } from "./helpers/preview-edits";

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
