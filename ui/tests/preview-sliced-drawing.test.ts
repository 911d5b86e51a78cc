// @vitest-environment happy-dom
// Large blocks and hand-written HTML that never closes are parsed, sanitised
// and put in slice by slice over several tasks; what the preview shows in the
// end is what the parse of the whole text shows, save what a budget leaves
// out, for which a note stands while export and copy get everything.
import { afterEach, describe, expect, it } from "vitest";
import { deepList, HOSTILE_FAMILIES, pipeTable } from "../bench/hostile-documents";
import { Preview } from "../src/preview";
import { SLICE_TAGS, UNFOLLOWED_TAG_BUDGET } from "../src/preview/sliced-drawing";
import { PARAGRAPH_PART_CLASSES, PARAGRAPH_PART_TOKENS, TABLE_CELL_BUDGET } from "../src/preview/sliced-sources";
import { checkEditInTasks, holdPageBudgetClockStill, previewInTasks, runTasks, shown, wholeRender } from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

/** The test DOM takes seconds over a few thousand elements sanitised and serialised. */
const SLOW_MS = 60_000;

/** The preview of `text` drawn task by task; answers the preview and how many tasks drew it. */
function drawnInTasks(text: string): { preview: Preview; taskCount: number } {
  const { preview, tasks } = previewInTasks();
  preview.render(text, "/w");
  return { preview, taskCount: runTasks(tasks) };
}

/** Markdown of every kind inside hand-written HTML that never closes. */
function markdownInsideOpenDiv(sections: number): string {
  const section = (i: number) =>
    [
      "## Part",
      "",
      `Some *text* with [a link](https://example.org/${i}) and \`code\`.`,
      "",
      "```js\nconst x = 1;\n```",
      "",
      "- [ ] a task",
      "- [x] done",
      "",
      "| a | b |\n|---|---|\n| 1 | 2 |",
      "",
      "<b>bold</b> and a closed <span>span</span>",
      "",
    ].join("\n");
  return `<div align="center">\n\n${Array.from({ length: sections }, (_, i) => section(i)).join("\n")}`;
}

const FAMILIES: [string, string][] = [
  // Deeper than followed, as deep as the test DOM's own recursion goes.
  ["unclosed <div> on one line", HOSTILE_FAMILIES.unclosedDivsOnOneLine(400)],
  ["lines of unclosed <div>", HOSTILE_FAMILIES.unclosedDivLines(400)],
  ["blocks of unclosed <div>", HOSTILE_FAMILIES.unclosedDivBlocks(1500)],
  ["nesting deeper than followed, closed again", HOSTILE_FAMILIES.nestedDivsClosed(400)],
  ["folded sections left open", HOSTILE_FAMILIES.openFoldedSections(800)],
  ["folded sections of several blocks each", HOSTILE_FAMILIES.closedFoldedSections(500)],
  // Longer than the follower carries a comment, with more openings than the budget has tags: text of one
  // comment, which costs nothing to draw.
  ["an unclosed comment", HOSTILE_FAMILIES.unclosedComments(12_000)],
  ["closed comments", HOSTILE_FAMILIES.closedComments(2000)],
  ["a table of more cells than a slice", pipeTable(40, 60)],
  ["a long list", "- item **b** [l](https://example.org) `c`\n".repeat(1500)],
  ["a list nested deep", deepList(300)],
  ["a long paragraph of inline markup", "*a* **b** `c` ".repeat(2500)],
  ["Markdown of every kind inside an element left open", markdownInsideOpenDiv(120)],
];

holdPageBudgetClockStill();

describe("a document drawn in slices", { timeout: SLOW_MS }, () => {
  it.each(FAMILIES)("%s shows what the parse of the whole text shows", (_name, text) => {
    const { preview } = drawnInTasks(text);
    expect(preview.rendering).toBe(false);
    expect(shown(preview)).toBe(shown(wholeRender(text)));
  });

  it.each([
    ["a table", pipeTable(40, 150)],
    ["hand-written HTML left open", `<div>\n\n${"<section>a</section>\n\n".repeat(5000)}`],
    ["Markdown inside an element left open", markdownInsideOpenDiv(300)],
  ])("is shown over several tasks: %s", (_name, text) => {
    expect(drawnInTasks(text).taskCount).toBeGreaterThan(3);
  });

  it("gives a copy button to each code block and keeps heading ids numbered", () => {
    const { preview } = drawnInTasks(markdownInsideOpenDiv(120));
    expect(preview.content.querySelectorAll(".code-copy-btn")).toHaveLength(120);
    const ids = Array.from(preview.content.querySelectorAll("h2"), (heading) => heading.id);
    expect(ids.slice(0, 3)).toEqual(["part", "part-1", "part-2"]);
    expect(new Set(ids).size).toBe(120);
  });

  it("shows whatever is still to be drawn once asked to finish", () => {
    const { preview, tasks } = previewInTasks();
    const text = pipeTable(40, 60);
    preview.render(text, "/w");
    expect(tasks.length).toBeGreaterThan(0);
    preview.finishRender();
    expect(preview.rendering).toBe(false);
    expect(shown(preview)).toBe(shown(wholeRender(text)));
  });
});

describe("edits to a document drawn in slices", { timeout: SLOW_MS }, () => {
  const open = markdownInsideOpenDiv(60);
  it.each([
    ["typing inside hand-written HTML left open", open, open.replace("Some *text*", "Some *more text*")],
    ["closing the element left open", open, `${open}\n</div>\n\nafter\n`],
    ["typing before it", `first\n\n${open}`, `first, edited\n\n${open}`],
    ["typing in a table's cells", pipeTable(40, 60), pipeTable(40, 60).replace("|c|c|", "|c|edited|")],
    ["adding rows to a table", pipeTable(40, 60), `${pipeTable(40, 60)}|d|\n|e|\n`],
  ])("%s shows what the parse of the whole new text shows", (_name, before, after) => checkEditInTasks(before, after));

  it("an edit while a block is still being drawn", () => {
    const { preview, tasks } = previewInTasks();
    const open = markdownInsideOpenDiv(300);
    preview.render(open, "/w");
    tasks.shift()!();
    expect(preview.rendering).toBe(true);
    const after = open.replace("## Part", "## Start");
    preview.render(after, "/w");
    runTasks(tasks);
    expect(shown(preview)).toBe(shown(wholeRender(after)));
  });
});

describe("a block larger than the preview draws", { timeout: SLOW_MS }, () => {
  const NOTE = ".preview-omitted";

  it("a paragraph of more inline tokens than a part is shown as parts read as one; export gets one paragraph", () => {
    // Long enough to be drawn in slices, and so of many parts.
    const units = 2500;
    const text = `before\n\n${"*a* **b** `c` ".repeat(units)}\n\nafter\n`;
    const { preview } = drawnInTasks(text);
    const paragraphs = Array.from(preview.content.querySelectorAll("p"));
    const parts = paragraphs.slice(1, -1);
    // Six inline tokens a unit.
    expect(parts).toHaveLength(Math.ceil((6 * units - 1) / PARAGRAPH_PART_TOKENS));
    const { continues, continued } = PARAGRAPH_PART_CLASSES;
    expect(parts.map((part) => part.className)).toEqual(parts.map((_, i) => (i === 0 ? continues : i === parts.length - 1 ? continued : `${continued} ${continues}`)));
    const whole = wholeRender(`before\r\n\r\n${"*a* **b** `c` ".repeat(units)}\r\n\r\nafter\r\n`);
    const wholeParagraph = whole.content.querySelectorAll("p")[1];
    expect(parts.map((part) => part.innerHTML).join("")).toBe(wholeParagraph.innerHTML);
    expect(preview.getHtml()).toBe(whole.getHtml());
  });

  it("a table shows the rows within its cell budget and a note for the others; export and printing get them all", async () => {
    const columns = 10;
    const rows = Math.ceil(TABLE_CELL_BUDGET / columns) + 50;
    const text = `before\n\n${pipeTable(columns, rows)}\nafter\n`;
    const { preview } = drawnInTasks(text);
    const whole = wholeRender(text);
    const shownRows = preview.content.querySelectorAll("tbody tr").length;
    expect(shownRows).toBeLessThan(rows);
    expect((shownRows + 1) * columns).toBeLessThanOrEqual(TABLE_CELL_BUDGET);
    expect(preview.content.querySelector(NOTE)?.textContent).toContain(
      `first ${shownRows.toLocaleString("en")} of this table's ${rows.toLocaleString("en")} rows`,
    );
    expect(preview.content.querySelector("p:last-child")?.textContent).toBe("after");
    expect(preview.getHtml()).toBe(whole.getHtml());
    await preview.whenShown();
    expect(preview.content.querySelector(NOTE)).toBeNull();
    expect(shown(preview)).toBe(shown(whole));
  });

  it("hand-written HTML nested deeper than followed shows as much as its budget and a note for the rest", () => {
    const text = `${"<div>".repeat(300)}${"<i>x</i>".repeat(UNFOLLOWED_TAG_BUDGET + SLICE_TAGS)}\n`;
    const { preview } = drawnInTasks(text);
    const whole = wholeRender(text);
    const drawn = preview.content.querySelectorAll("i").length;
    expect(drawn).toBeGreaterThan(0);
    expect(drawn).toBeLessThan(whole.content.querySelectorAll("i").length);
    const note = preview.content.querySelector(NOTE);
    expect(note?.textContent).toContain("The preview stops here");
    // Not where the markup left off: the page draws nothing nested that deep.
    expect(note?.parentNode).toBe(preview.content);
    expect(preview.getHtml()).toBe(whole.getHtml());
  });
});
