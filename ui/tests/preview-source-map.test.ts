// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { lineAtOffset, offsetForLine } from "../src/preview/source-map";
import { cleanPageAfterEach, makePreview } from "./helpers/preview-pane";

cleanPageAfterEach();

describe("source map", () => {
  it("pairs each top-level block with the line it starts on", () => {
    const { preview } = makePreview();
    const source = [
      "# Title", //              1
      "", //                     2
      "Para one", //             3
      "continues.", //           4
      "", //                     5
      "```js", //                6
      "x = 1", //                7
      "```", //                  8
      "", //                     9
      "- a", //                 10
      "- b", //                 11
      "", //                    12
      "> [!NOTE]", //           13
      "> Heads up", //          14
      "", //                    15
      "| a | b |", //           16
      "|---|---|", //           17
      "| 1 | 2 |", //           18
      "", //                    19
      "---", //                 20
      "```mermaid", //          21
      "graph TD", //            22
      "```", //                 23
    ].join("\n");
    preview.render(source, "/w");
    const pairs = preview.sourceMap.map((entry) => [entry.line, entry.el.tagName.toLowerCase(), entry.el.className]);
    expect(pairs).toEqual([
      [1, "h1", ""],
      [3, "p", ""],
      [6, "div", "code-block"],
      [10, "ul", ""],
      [13, "div", "markdown-alert markdown-alert-note"],
      [16, "table", ""],
      [20, "hr", ""],
      [21, "div", "mermaid-block"],
    ]);
  });

  it("counts lines of the source, not of the math-rendered text", () => {
    const { preview } = makePreview();
    preview.render("$$\na\n$$\n\nafter", "/w");
    expect(preview.sourceMap.map((entry) => entry.line)).toEqual([1, 5]);
  });

  const blocks = [
    { line: 3, top: 100 },
    { line: 7, top: 300 },
    { line: 9, top: 500 },
  ];

  it.each([
    ["before the first block scrolls to the top", 1, 0],
    ["on a block", 7, 300],
    ["between blocks interpolates", 5, 200],
    ["fractional line", 8.5, 450],
    ["after the last block stays on its top", 40, 500],
  ])("line to offset: %s", (_name, line, offset) => {
    expect(offsetForLine(blocks, line)).toBe(offset);
  });

  it("line to offset does nothing on an empty map", () => {
    expect(offsetForLine([], 4)).toBeNull();
  });

  it.each([
    ["above every block", 0, 1],
    ["at a block top", 300, 7],
    ["halfway between two blocks", 400, 8],
    ["within the 5 px tolerance of a block, before its top", 97, 2.94],
    ["below the last block", 900, 9],
  ])("offset to line: %s", (_name, top, line) => {
    expect(lineAtOffset(blocks, top)).toBeCloseTo(line, 10);
  });

  it("offset to line starts at 1 when the first block is lower", () => {
    expect(lineAtOffset([{ line: 4, top: 50 }], 0)).toBe(1);
  });
});
