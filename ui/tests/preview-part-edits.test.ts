// @vitest-environment happy-dom
// An edit inside a table's rows or a list's items converts again only the
// parts it touches: what is shown equals a fresh render of the new text, and
// the table or list element and the parts the edit did not touch stay the
// nodes they were. An edit that changes what every part depends on (the
// delimiter row, a list turned loose, the first item's marker) converts the
// whole block, as a fresh render would show it.
import { afterEach, describe, expect, it } from "vitest";
import { commonPrefix, commonSuffix } from "../src/preview/common-affix";
import { convertTokens, lexDetached } from "../src/preview/markdown-renderer";
import { describeBlocks } from "../src/preview/block-model";
import { editParts, partsBlockAt } from "../src/preview/part-edits";
import { SPLIT_PARTS } from "../src/preview/window-units";
import {
  checkEdit, checkEditInTasks, checkRandomEdits, checkRandomEditsWhileShown, freshRender, holdPageBudgetClockStill, makePreview,
  RUN_TIMEOUT_MS, shown,
} from "./helpers/preview-edits";

holdPageBudgetClockStill();

afterEach(() => {
  document.body.replaceChildren();
});

const ROWS = 40;
const row = (k: number) => `| ${k} | cell ${k} with *emphasis* | [link](https://example.org/${k}) |`;
const TABLE = ["| n | text | link |", "|---|:---:|---|", ...Array.from({ length: ROWS }, (_, k) => row(k))].join("\n");
const item = (k: number) => `- item ${k} with \`code\` and **bold**`;
const LIST = Array.from({ length: ROWS }, (_, k) => item(k)).join("\n");
const TASKS = Array.from({ length: 6 }, (_, k) => `- [${k % 2 === 0 ? " " : "x"}] task ${k}`).join("\n");
const ORDERED = Array.from({ length: 8 }, (_, k) => `${k + 1}. step ${k + 1}`).join("\n");
const LOOSE = Array.from({ length: 8 }, (_, k) => `- loose ${k}`).join("\n\n");

/** A document of tables and lists between paragraphs; `last` ends it (nothing but a line break after). */
function documentOf(blocks: readonly string[], last = ""): string {
  return `# Title\n\nA paragraph before.\n\n${blocks.join("\n\nA paragraph between.\n\n")}\n\nThe end.\n${last === "" ? "" : `\n${last}\n`}`;
}

const DOCUMENT = documentOf([TABLE, LIST, TASKS, ORDERED, LOOSE]);

/** The text with `from` (its first occurrence) replaced by `to`. */
function replaced(text: string, from: string, to: string): string {
  const at = text.indexOf(from);
  if (at < 0) throw new Error(`no "${from}" in the text`);
  return text.slice(0, at) + to + text.slice(at + from.length);
}

/** Edits kept within the parts they touch: [what, before, after]. */
const PART_EDITS: [string, string, string][] = [
  ["text typed in a cell", row(20), row(20).replace("cell 20", "cell 20x")],
  ["a pipe added to a row (the cell past the columns is dropped)", row(20), `${row(20)} extra |`],
  ["a pipe removed from a row (the missing cell is empty)", row(20), "| 20 | cell 20 without its link"],
  ["text typed before a row's first pipe", row(20), `x${row(20)}`],
  ["a new row", row(20), `${row(20)}\n| new | row | here |`],
  ["a row taken out", `${row(20)}\n`, ""],
  ["two rows joined", `${row(20)}\n`, row(20)],
  ["a row in the table's last lines", row(ROWS - 1), `${row(ROWS - 1)} more`],
  ["text typed in an item", item(20), item(20).replace("item 20", "item 20x")],
  ["an item's marker taken away (its line joins the item before)", item(20), `x${item(20)}`],
  ["a new item", item(20), `${item(20)}\n- a new item`],
  ["an item taken out", `${item(20)}\n`, ""],
  ["a nested item", item(20), `${item(20)}\n  - nested *one*`],
  ["a lazy continuation line", item(20), `${item(20)}\nlazy text`],
  ["a task ticked", "- [ ] task 2", "- [x] task 2"],
  ["a task unticked", "- [x] task 3", "- [ ] task 3"],
  ["an item made a task", "- item 20", "- [ ] item 20"],
  ["an ordered item renumbered", "5. step 5", "9. step 5"],
  ["text typed in a loose list", "- loose 4", "- loose 4 and more"],
  ["text typed in a list's first item", item(0), item(0).replace("item 0", "item 0x")],
  ["text typed in an ordered list's first item", "1. step 1", "1. step 1x"],
  ["a list's first marker taken away (a paragraph before the list)", item(0), `x${item(0)}`],
  ["a loose list's first marker taken away", "- loose 0", "x- loose 0"],
  ["a blank line taken out of a list loose for its others", "- loose 4\n\n- loose 5", "- loose 4\n- loose 5"],
];

/** Edits that change what the whole block depends on, or more than the block: [what, before, after]. */
const BLOCK_EDITS: [string, string, string][] = [
  ["the delimiter row's alignment changed", "|---|:---:|---|", "|---|---:|---|"],
  ["a column added to the delimiter row only (no table)", "|---|:---:|---|", "|---|:---:|---|---|"],
  ["a header cell changed", "| n | text | link |", "| number | text | link |"],
  ["a row made blank (the table ends there)", row(20), ""],
  ["a row made a heading (the table ends there)", row(20), "# A heading"],
  ["a blank line between items (the list turns loose)", `${item(20)}\n`, `${item(20)}\n\n`],
  ["an item's marker changed (the list is split)", item(20), item(20).replace("- ", "* ")],
  ["the first item's marker changed", item(0), item(0).replace("- ", "+ ")],
  ["the numbering's start changed", "1. step 1", "3. step 1"],
  ["an ordered list's first marker taken away (the paragraph takes in the rest)", "1. step 1", "x1. step 1"],
  ["a list's first item made a heading", item(0), "# A heading"],
  ["an ordered item's delimiter changed", "5. step 5", "5) step 5"],
  ["an item made a heading", item(20), "# A heading"],
  ["a heading inside an item", item(20), "- # A heading inside"],
  ["a link definition inside an item", item(20), "- [ref]: https://example.org/ref"],
  ["hand-written markup in an item", item(20), "- item <b>bold</b>"],
  ["hand-written markup in a cell", row(20), "| 20 | <kbd>K</kbd> | x |"],
  ["the only blank lines of a loose list taken out", LOOSE, LOOSE.replace(/\n\n/g, "\n")],
];

/**
 * The block of `before` holding the edit to `after`, as `editParts` makes it anew, converted;
 * null when it gives the edit up. The edit is read as the preview reads it: the changed stretch
 * between what the two texts share at their ends.
 */
function partEdited(before: string, after: string): { edited: string; fresh: string } | null {
  const prefix = commonPrefix(before, after);
  const suffix = commonSuffix(before, after, Math.min(before.length, after.length) - prefix);
  const tokens = lexDetached(before).filter((token) => token.type !== "footnotes");
  const blocks = describeBlocks(tokens, before, 0, []);
  const starts: number[] = [];
  for (let at = 0, k = 0; k < tokens.length; at += tokens[k++].raw.length) starts.push(at);
  const { index, place } = partsBlockAt(blocks, starts, prefix);
  if (index < 0) return null;
  const start = starts[index];
  const edit = { text: after, spans: [], changeStart: prefix, changeEnd: before.length - suffix, delta: after.length - before.length, links: new Map() };
  const edited = editParts(tokens[index], start, edit, place);
  if (edited === null) return null;
  const fresh = lexDetached(after).filter((token) => token.type !== "footnotes");
  let freshStart = 0;
  let freshIndex = 0;
  while (freshStart < start) freshStart += fresh[freshIndex++].raw.length;
  const made = [...(edited.before ?? []), edited.token];
  return { edited: convertTokens(made, []), fresh: convertTokens(fresh.slice(freshIndex, freshIndex + made.length), []) };
}

describe("an edit inside a table or list", () => {
  it.each(PART_EDITS)("%s is lexed again for the parts it touches as the whole new text lexes it", (_what, from, to) => {
    const result = partEdited(DOCUMENT, replaced(DOCUMENT, from, to));
    expect(result).not.toBeNull();
    expect(result!.edited).toBe(result!.fresh);
  });

  it.each(BLOCK_EDITS.filter(([what]) => !what.includes("hand-written")))("%s is lexed again whole", (_what, from, to) => {
    expect(partEdited(DOCUMENT, replaced(DOCUMENT, from, to))).toBeNull();
  });

  it.each(PART_EDITS)("%s shows what a fresh render shows, drawing again only the parts touched", (_what, from, to) => {
    const preview = makePreview();
    preview.render(DOCUMENT, "/w");
    const after = replaced(DOCUMENT, from, to);
    // The pane draws a large table or list as a frame holding copies of its rows or items.
    const frames = Array.from(preview.content.querySelectorAll(":scope > table, :scope > ul, :scope > ol"));
    const large = frames.filter((frame) => frame.querySelectorAll(":scope > tbody > tr, :scope > li").length > SPLIT_PARTS);
    const parts = large.map((frame) => Array.from(frame.querySelectorAll(":scope > tbody > tr, :scope > li")));
    preview.render(after, "/w");
    expect(shown(preview)).toBe(freshRender(after));
    for (const [k, frame] of large.entries()) {
      expect(frame.isConnected).toBe(true);
      expect(parts[k].filter((part) => part.isConnected).length).toBeGreaterThanOrEqual(parts[k].length - 3);
    }
  });

  it.each(BLOCK_EDITS)("%s shows what a fresh render shows", (_what, from, to) => {
    checkEdit(DOCUMENT, replaced(DOCUMENT, from, to));
  });

  it.each([...PART_EDITS, ...BLOCK_EDITS])("%s, in a preview drawn task by task, shows what the parse of the whole new text shows", (_what, from, to) => {
    checkEditInTasks(DOCUMENT, replaced(DOCUMENT, from, to));
  });
});

describe("an edit at the end of a document ending in a table or list", { timeout: RUN_TIMEOUT_MS }, () => {
  const endings: [string, string, string][] = [
    ["a list: text typed after its last line (a lazy line of its last item)", LIST, "x"],
    ["a list: a new item", LIST, "- a new last item"],
    ["a list: a blank line then a paragraph", LIST, "\nafter the list"],
    ["a list: a blank line then an indented line (its last item goes on)", LIST, "\n  more of the last item"],
    ["a table: a new row", TABLE, "| a | new | row |"],
    ["a table: text typed after its last line (another row)", TABLE, "x"],
    ["a table: a blank line then a paragraph", TABLE, "\nafter the table"],
  ];

  it.each(endings)("%s shows what a fresh render shows", (_what, block, typed) => {
    const before = documentOf([TABLE, LIST], block);
    // Typed a character at a time, as at the end of a document.
    const preview = makePreview();
    preview.render(before, "/w");
    let text = before;
    for (const char of typed) {
      text += char;
      preview.render(text, "/w");
      expect(shown(preview), JSON.stringify(text.slice(-40))).toBe(freshRender(text));
    }
  });

  it("keeps the last list's element and its items while text is typed after it", () => {
    const before = documentOf([TABLE], LIST);
    const preview = makePreview();
    preview.render(before, "/w");
    const list = preview.content.querySelector(":scope > ul:last-of-type")!;
    const firstItem = list.querySelector("li");
    preview.render(`${before}more`, "/w");
    expect(preview.content.querySelector(":scope > ul:last-of-type")).toBe(list);
    expect(list.querySelector("li")).toBe(firstItem);
    expect(list.lastElementChild!.textContent).toContain("more");
  });
});

describe("random edits in a document of tables and lists equal a fresh render", () => {
  it("random edits", () => checkRandomEdits(DOCUMENT, 11), RUN_TIMEOUT_MS);

  it("random edits while a render from scratch is still being shown", () => checkRandomEditsWhileShown(DOCUMENT, 11), RUN_TIMEOUT_MS);
});
