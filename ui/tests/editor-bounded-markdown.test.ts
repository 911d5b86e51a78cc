import { markdownLanguage } from "@codemirror/lang-markdown";
import type { MarkdownParser } from "@lezer/markdown";
import type { Tree } from "@lezer/common";
import { describe, expect, it } from "vitest";
import { HOSTILE_CONSTRUCTS, HOSTILE_DOCUMENTS } from "../bench/hostile-documents";
import { boundedMarkdown, INLINE_WINDOW_CHARS, MAX_CONTAINER_DEPTH, MAX_INLINE_NODES, MAX_LEAF_CHARS } from "../src/editor/bounded-markdown";
import { MAX_HIGHLIGHTED_LINE_CHARS } from "../src/editor/line-highlighting";
import { readDocument, realDocuments } from "./helpers/real-documents";

const bounded = boundedMarkdown().language.parser as MarkdownParser;
const library = markdownLanguage.parser as MarkdownParser;
const LONG_RUN_MS = 120_000;

/** How deep `tree` nests its nodes, and how deep it nests quotes and lists. */
function depths(tree: Tree): { nodes: number; containers: number } {
  let nodes = 0;
  let containers = 0;
  const open: boolean[] = [];
  tree.iterate({
    enter: (node) => {
      const container = node.name === "Blockquote" || node.name === "BulletList" || node.name === "OrderedList";
      open.push(container);
      nodes = Math.max(nodes, open.length);
      containers = Math.max(containers, open.filter(Boolean).length);
    },
    leave: () => {
      open.pop();
    },
  });
  return { nodes, containers };
}

describe("the editor's parser on documents made to cost it", { timeout: LONG_RUN_MS }, () => {
  const cases = [
    ...HOSTILE_DOCUMENTS.map((doc) => ({ name: doc.name, text: doc.build() })),
    ...HOSTILE_CONSTRUCTS.map((construct) => ({ name: construct.name, text: construct.make(100_000) })),
  ];

  it.each(cases)("$name: read whole, with quotes and lists nested at most the limit", ({ text }) => {
    const tree = bounded.parse(text);
    expect(tree.length).toBe(text.length);
    expect(depths(tree).containers).toBeLessThan(MAX_CONTAINER_DEPTH);
  });

  it("a quote 10,000 deep keeps its text in the innermost quote it opens", () => {
    const text = `${">".repeat(10_000)} deep`;
    expect(depths(library.parse(text)).containers).toBe(10_000);
    const tree = bounded.parse(text);
    expect(depths(tree).containers).toBe(MAX_CONTAINER_DEPTH - 1);
    expect(tree.resolveInner(text.length - 1).name).toBe("Paragraph");
  });

  it("emphasis opened and closed 20,000 times nests no deeper than a window holds", () => {
    const text = `${"*a ".repeat(20_000)}${"a* ".repeat(20_000)}`;
    expect(() => library.parse(text)).toThrow(RangeError);
    expect(depths(bounded.parse(text)).nodes).toBeLessThan(INLINE_WINDOW_CHARS);
  });

  const sentence = "Some *emphasis*, a `code span` and a [link](https://example.com/page) in a sentence.\n";
  const count = (tree: Tree, name: string) => {
    let found = 0;
    tree.iterate({ enter: (node) => void (node.name === name && found++) });
    return found;
  };

  /** The inline nodes of `text`'s paragraphs as the library reads them. */
  const inlineNodes = (text: string) => {
    let nodes = 0;
    library.parse(text).iterate({ enter: (node) => void (!["Document", "Paragraph"].includes(node.name) && nodes++) });
    return nodes;
  };

  it("a paragraph of many windows within the limits has the spans of every window, as the library reads them", () => {
    const sentences = Math.floor(MAX_INLINE_NODES / inlineNodes(sentence)) - 1;
    const text = sentence.repeat(sentences);
    expect(text.length).toBeGreaterThan(INLINE_WINDOW_CHARS * 5);
    const tree = bounded.parse(text);
    for (const name of ["Emphasis", "InlineCode", "Link"]) expect(count(tree, name)).toBe(sentences);
    expect(tree.toString()).toBe(library.parse(text).toString());
  });

  it("inline text in a line too long to highlight is not read, the lines around it in the same block are", () => {
    const long = "*a".repeat(MAX_HIGHLIGHTED_LINE_CHARS / 2 + 1);
    const text = `*before* text\n${long}\n*after* text\n`;
    const tree = bounded.parse(text);
    const emphasis: number[] = [];
    tree.iterate({ enter: (node) => void (node.name === "Emphasis" && emphasis.push(node.from)) });
    expect(emphasis).toEqual([0, text.indexOf("*after*")]);
    expect(tree.resolveInner(text.indexOf(long) + 100).name).toBe("Paragraph");
  });

  it("a block past the leaf limit is cut at a line, and each part's text past the node limit is plain", () => {
    const text = sentence.repeat(Math.ceil((2 * MAX_LEAF_CHARS) / sentence.length));
    const tree = bounded.parse(text);
    const paragraphs: { from: number; to: number }[] = [];
    tree.iterate({ enter: (node) => void (node.name === "Paragraph" && paragraphs.push({ from: node.from, to: node.to })) });
    expect(paragraphs.length).toBeGreaterThan(1);
    for (const { from, to } of paragraphs) {
      expect(to - from).toBeLessThanOrEqual(MAX_LEAF_CHARS + sentence.length);
      expect(from === 0 || text[from - 1] === "\n").toBe(true);
    }
    const sentencesRead = Math.ceil(MAX_INLINE_NODES / inlineNodes(sentence)) + Math.ceil(INLINE_WINDOW_CHARS / sentence.length);
    expect(count(tree, "Emphasis")).toBeLessThanOrEqual(paragraphs.length * sentencesRead);
    expect(count(tree, "Emphasis")).toBeGreaterThan(0);
  });
});

describe("ordinary documents", { timeout: LONG_RUN_MS }, () => {
  // Their paragraphs, lists and tables are read in windows and cut blocks like any other: the
  // cuts fall at line breaks, which no span of theirs crosses.
  it("parse as with the library's own parser", () => {
    const documents = realDocuments().map((path) => ({ path, text: readDocument(path) }));
    expect(documents.length).toBeGreaterThan(3);
    const differing = documents
      .filter(({ text }) => bounded.parse(text).toString() !== library.parse(text).toString())
      .map(({ path }) => path);
    expect(differing).toEqual([]);
  });
});
