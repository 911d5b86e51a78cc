// @vitest-environment happy-dom
import { describe, expect, it } from "vitest";
import { describeBlocks, diagramSources } from "../src/preview/block-model";
import { markdownRenderer } from "../src/preview/markdown-renderer";

function blocksOf(text: string) {
  return describeBlocks(markdownRenderer.lexer(text), text, 0, []);
}

describe("what a block holds that the document counts", () => {
  // The walk leaves out the children of inline content (a table's cells, a paragraph's text);
  // everything a block may hold inside a quote, a list or a note is still found.
  it.each([
    ["a heading", "# Top\n", { slugs: ["top"], defs: [], notes: false, diagrams: [] }],
    ["a heading in a quote in a list", "- > ## Deep *one*\n", { slugs: ["deep-one"], defs: [], notes: false, diagrams: [] }],
    ["a definition in a list item", "- item\n\n  [x]: /there\n", { slugs: [], defs: ["x"], notes: false, diagrams: [] }],
    ["a note's definition", "[^1]: The note.\n", { slugs: [], defs: [], notes: true, diagrams: [] }],
    ["a diagram in a quote", "> ```mermaid\n> graph TD\n> ```\n", { slugs: [], defs: [], notes: false, diagrams: ["graph TD"] }],
    ["a table whose cells look like blocks", "| # a | [x]: /y |\n| - | - |\n| ```mermaid | b |\n", { slugs: [], defs: [], notes: false, diagrams: [] }],
  ])("%s", (_name, text, expected) => {
    const blocks = blocksOf(text);
    expect({
      slugs: blocks.flatMap((block) => block.slugs),
      defs: blocks.flatMap((block) => block.defs.map(([tag]) => tag)),
      notes: blocks.some((block) => block.notes),
      diagrams: diagramSources(blocks),
    }).toEqual(expected);
  });
});
