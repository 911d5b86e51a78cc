// @vitest-environment happy-dom
import { forceParsing, syntaxHighlighting } from "@codemirror/language";
import { EditorState, Text, type Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { tags } from "@lezer/highlight";
import { afterEach, describe, expect, it } from "vitest";
import { boundedMarkdown } from "../src/editor/bounded-markdown";
import { CodeEditor } from "../src/editor/code-editor";
import { editorHighlightStyle } from "../src/editor/highlight-style";
import { highlightedLines, highlightedRanges, MAX_HIGHLIGHTED_LINE_CHARS } from "../src/editor/line-highlighting";
import { readDocument, realDocuments } from "./helpers/real-documents";

const LONG = "x".repeat(MAX_HIGHLIGHTED_LINE_CHARS + 1);
const AT_LIMIT = "x".repeat(MAX_HIGHLIGHTED_LINE_CHARS);
const EMPHASIS = editorHighlightStyle.style([tags.emphasis])!;
/** Every installed package's Markdown, each drawn twice. */
const LONG_RUN_MS = 120_000;

afterEach(() => document.body.replaceChildren());

describe("the parts of a range the editor highlights", () => {
  const doc = (...lines: string[]) => Text.of(lines);
  const cases: { name: string; lines: string[]; from?: number; to?: number; expected: (text: Text) => [number, number][] }[] = [
    { name: "short lines only: the whole range", lines: ["a", "b", "c"], expected: (text) => [[0, text.length]] },
    { name: "a line at the limit is highlighted", lines: ["a", AT_LIMIT, "c"], expected: (text) => [[0, text.length]] },
    { name: "a long line between others is left out", lines: ["a", LONG, "c"], expected: (text) => [[0, 2], [text.line(2).to + 1, text.length]] },
    { name: "long lines first and last", lines: [LONG, "b", LONG], expected: (text) => [[text.line(1).to + 1, text.line(3).from]] },
    { name: "long lines next to each other", lines: ["a", LONG, LONG, "d"], expected: (text) => [[0, 2], [text.line(3).to + 1, text.length]] },
    { name: "a range starting inside a long line", lines: [LONG, "b"], from: 100, expected: (text) => [[text.line(1).to + 1, text.length]] },
    { name: "a range ending inside a long line", lines: ["a", LONG], to: 100, expected: () => [[0, 2]] },
    { name: "a range inside a long line: nothing", lines: [LONG], from: 10, to: 100, expected: () => [] },
    { name: "an empty range: nothing", lines: ["a", "b"], from: 1, to: 1, expected: () => [] },
  ];

  it.each(cases)("$name", ({ lines, from = 0, to, expected }) => {
    const text = doc(...lines);
    const ranges = highlightedRanges(text, from, to ?? text.length).map((range) => [range.from, range.to]);
    expect(ranges).toEqual(expected(text));
  });
});

/** A view of `text` with its lines in view parsed: a first parse stops where its time runs out. */
function view(text: string, highlighting: Extension): EditorView {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  const made = new EditorView({ parent, state: EditorState.create({ doc: text, extensions: [boundedMarkdown(), highlighting, EditorView.lineWrapping] }) });
  forceParsing(made, made.viewport.to, 10_000);
  return made;
}

describe("the editor's highlighting", { timeout: LONG_RUN_MS }, () => {
  it("draws ordinary documents as the library's own highlighter does", () => {
    const documents = realDocuments().map((path) => ({ path, text: readDocument(path) }));
    expect(documents.length).toBeGreaterThan(3);
    const differing = documents
      .filter(({ text }) => {
        const ours = view(text, highlightedLines(editorHighlightStyle));
        const library = view(text, syntaxHighlighting(editorHighlightStyle));
        const same = ours.contentDOM.innerHTML === library.contentDOM.innerHTML;
        ours.destroy();
        library.destroy();
        return !same;
      })
      .map(({ path }) => path);
    expect(differing).toEqual([]);
  });

  const linesOf = (editor: CodeEditor) => [...editor.view.contentDOM.querySelectorAll(".cm-line")];
  const coloured = (line: Element) => line.querySelector(`.${EMPHASIS}`) !== null;

  it("leaves a long line plain and whole, the lines around it coloured, and its text editable", () => {
    const editor = new CodeEditor(document.body.appendChild(document.createElement("div")), { editorFont: "mono", fontSize: 14, ligatures: false });
    const long = "*a".repeat(MAX_HIGHLIGHTED_LINE_CHARS / 2 + 1);
    editor.setContent(`*before*\n${long}\n*after*`);
    forceParsing(editor.view, editor.view.state.doc.length, 5_000);
    const [before, line] = linesOf(editor);
    expect(coloured(before)).toBe(true);
    expect(coloured(line)).toBe(false);
    expect(line.textContent).toBe(long);

    const end = editor.view.state.doc.line(2).to;
    editor.view.dispatch({ changes: { from: end, insert: " *typed*" } });
    forceParsing(editor.view, editor.view.state.doc.length, 5_000);
    expect(coloured(linesOf(editor)[1])).toBe(false);
    expect(editor.getContent()).toBe(`*before*\n${long} *typed*\n*after*`);
  });

  it("colours a long line once an edit has made it short enough", () => {
    const editor = new CodeEditor(document.body.appendChild(document.createElement("div")), { editorFont: "mono", fontSize: 14, ligatures: false });
    editor.setContent(`*a* ${LONG}`);
    forceParsing(editor.view, editor.view.state.doc.length, 5_000);
    expect(coloured(linesOf(editor)[0])).toBe(false);
    editor.view.dispatch({ changes: { from: 4, to: 4 + LONG.length } });
    forceParsing(editor.view, editor.view.state.doc.length, 5_000);
    expect(coloured(linesOf(editor)[0])).toBe(true);
  });
});
