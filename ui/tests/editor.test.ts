// @vitest-environment happy-dom
import { undo } from "@codemirror/commands";
import { EditorSelection } from "@codemirror/state";
import { runScopeHandlers } from "@codemirror/view";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Editor } from "../src/editor";
import { CodeEditor } from "../src/editor/code-editor";
import { clipboardPicture, pastedImageItem } from "../src/editor/image-paste";

const settings = { editorFont: "Consolas", fontSize: 14, ligatures: false };

function pane(): HTMLElement {
  const parent = document.createElement("div");
  document.body.appendChild(parent);
  return parent;
}

function makeEditor(): CodeEditor {
  return new CodeEditor(pane(), settings);
}

afterEach(() => document.body.replaceChildren());

describe("Editor content and listeners", () => {
  it("setContent notifies the cursor listener only and starts a fresh history", () => {
    const editor = makeEditor();
    const changes: string[] = [];
    const cursors: [number, number][] = [];
    editor.onContentChange((text) => changes.push(text));
    editor.onCursorChange((line, column) => cursors.push([line, column]));
    editor.setContent("first\nsecond");
    expect(changes).toEqual([]);
    expect(cursors).toEqual([[1, 1]]);
    expect(undo(editor.view)).toBe(false);
    expect(editor.getContent()).toBe("first\nsecond");
  });

  it("reports edits with the whole text and the cursor as line and column", () => {
    const editor = makeEditor();
    editor.setContent("ab\ncd");
    const changes: string[] = [];
    const cursors: [number, number][] = [];
    editor.onContentChange((text) => changes.push(text));
    editor.onCursorChange((line, column) => cursors.push([line, column]));
    editor.view.dispatch({ selection: EditorSelection.cursor(4) });
    editor.insertAtCursor("XY");
    expect(changes).toEqual(["ab\ncXYd"]);
    expect(cursors).toEqual([
      [2, 2],
      [2, 4],
    ]);
  });

  it("insertAtCursor keeps a selection and inserts at its head", () => {
    const editor = makeEditor();
    editor.setContent("hello");
    editor.view.dispatch({ selection: EditorSelection.range(0, 2) });
    editor.insertAtCursor("!");
    expect(editor.getContent()).toBe("he!llo");
    expect(editor.view.state.selection.main.head).toBe(3);
  });

  // The text handed out is kept from each edit rather than read from the editor's lines: it must
  // be the editor's text after any edit, line breaks as the editor reads them.
  it.each([
    { name: "typing at the start, middle and end", start: "ab\ncd", edits: [{ from: 0, insert: "x" }, { from: 3, insert: "y" }, { from: 7, insert: "z" }] },
    { name: "deleting across a line break", start: "ab\ncd\nef", edits: [{ from: 1, to: 5 }] },
    { name: "replacing a range with lines", start: "one two", edits: [{ from: 4, to: 7, insert: "2\n3\n4" }] },
    { name: "changes in several places at once", start: "a b c d", edits: [[{ from: 0, insert: "<" }, { from: 2, to: 3, insert: "B" }, { from: 7, insert: ">" }]] },
    { name: "carriage returns read as line feeds", start: "a\r\nb\rc", edits: [{ from: 1, insert: "!" }] },
    { name: "emptied and filled again", start: "gone", edits: [{ from: 0, to: 4 }, { from: 0, insert: "new\n" }] },
  ])("hands out the editor's text after each edit: $name", ({ start, edits }) => {
    const editor = makeEditor();
    editor.setContent(start);
    expect(editor.getContent()).toBe(editor.view.state.doc.toString());
    const reported: string[] = [];
    editor.onContentChange((text) => reported.push(text));
    for (const changes of edits) {
      editor.view.dispatch({ changes });
      expect(reported.at(-1)).toBe(editor.view.state.doc.toString());
      expect(editor.getContent()).toBe(editor.view.state.doc.toString());
    }
    while (undo(editor.view)) expect(editor.getContent()).toBe(editor.view.state.doc.toString());
    expect(editor.getContent()).toBe(start.replace(/\r\n?/g, "\n"));
    editor.replaceContent("whole\r\nnew");
    expect(editor.getContent()).toBe(editor.view.state.doc.toString());
  });

  it("a second listener replaces the first", () => {
    const editor = makeEditor();
    const first = vi.fn();
    const second = vi.fn();
    editor.onContentChange(first);
    editor.onContentChange(second);
    editor.insertAtCursor("x");
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledWith("x");
  });
});

describe("Editor word count", () => {
  // Each edit is counted from the lines it touched; the count must stay what counting the whole text gives.
  it.each([
    ["typing inside a word", { from: 2, insert: "x" }],
    ["splitting a word with a space", { from: 2, insert: " " }],
    ["joining two words", { from: 5, to: 6 }],
    ["joining two lines", { from: 11, to: 12 }],
    ["pasting several lines", { from: 0, insert: "a b\n\nc d e\n" }],
    ["deleting across lines", { from: 3, to: 20 }],
    ["typing white space only", { from: 0, insert: "  \t\n" }],
  ])("%s", (_name, change) => {
    const editor = makeEditor();
    editor.setContent("alpha beta\ngamma  delta\n\nepsilon");
    editor.view.dispatch({ changes: change });
    expect(editor.wordCount()).toBe(editor.getContent().match(/\S+/g)?.length ?? 0);
  });

  it("counts edits in several places at once", () => {
    const editor = makeEditor();
    editor.setContent("one two three");
    editor.view.dispatch({ changes: [{ from: 3, insert: " x" }, { from: 8, to: 13 }] });
    expect(editor.wordCount()).toBe(editor.getContent().match(/\S+/g)?.length ?? 0);
  });
});

describe("Editor scrolling", () => {
  // The test DOM has no layout, so the editor uses its estimated line height
  // for every line; the expectations are taken from the same layout.
  function twentyLines() {
    const editor = makeEditor();
    editor.setContent(Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join("\n"));
    const top = (n: number) => editor.view.lineBlockAt(editor.view.state.doc.line(n).from).top;
    return { editor, top };
  }

  it.each([
    ["line 0 goes to line 1", 0, (top: (n: number) => number) => top(1)],
    ["10.5 lands halfway between lines 10 and 11", 10.5, (top: (n: number) => number) => (top(10) + top(11)) / 2],
    ["beyond the last line goes to the last line", 99, (top: (n: number) => number) => top(20)],
    ["a fraction on the last line is ignored", 20.5, (top: (n: number) => number) => top(20)],
  ])("scrollToLine: %s", (_name, line, expected) => {
    const { editor, top } = twentyLines();
    editor.scrollToLine(line);
    expect(editor.view.scrollDOM.scrollTop).toBeCloseTo(expected(top), 6);
  });

  it("a scroll reports the fractional line scrollToLine was given, so a coupled pane's answer moves nothing", () => {
    const { editor } = twentyLines();
    const reported: number[] = [];
    editor.onScroll((line) => reported.push(line));
    const dispatched = vi.spyOn(editor.view, "dispatch");
    for (const line of [1, 7.25, 10.5, 19]) {
      editor.scrollToLine(line);
      editor.view.scrollDOM.dispatchEvent(new Event("scroll"));
      // The coupled pane's answer: the scroller is already there, so no correction is asked for.
      dispatched.mockClear();
      editor.scrollToLine(reported.at(-1)!);
      expect(dispatched).not.toHaveBeenCalled();
    }
    expect(reported).toEqual([1, 7.25, 10.5, 19].map((line) => expect.closeTo(line, 6)));
  });

  it("getTopLine reads back the line scrollToLine put at the top, so restores do not creep", () => {
    const { editor } = twentyLines();
    for (const line of [1, 2, 7, 19]) {
      editor.scrollToLine(line);
      expect(editor.getTopLine()).toBe(line);
    }
  });
});

describe("Editor keys", () => {
  function press(editor: CodeEditor, key: string) {
    const event = new KeyboardEvent("keydown", { key, ctrlKey: true, bubbles: true, cancelable: true });
    return runScopeHandlers(editor.view, event, "editor");
  }

  it.each([
    ["b", "**w**"],
    ["i", "*w*"],
    ["k", "[w](url)"],
  ])("Ctrl+%s reaches the formatting command before the default keymap", (key, expected) => {
    const editor = makeEditor();
    editor.setContent("w");
    editor.view.dispatch({ selection: EditorSelection.range(0, 1) });
    expect(press(editor, key)).toBe(true);
    expect(editor.getContent()).toBe(expected);
  });
});

describe("image paste", () => {
  const item = (type: string) => ({ type });
  it.each([
    ["an image alone", [item("image/png")], "image/png"],
    ["the last of several images", [item("image/png"), item("image/jpeg")], "image/jpeg"],
    ["an image with plain text", [item("image/png"), item("text/plain")], null],
    ["text only", [item("text/plain")], null],
    ["nothing", [], null],
  ])("takes %s", (_name, items, expected) => {
    expect(pastedImageItem(items)?.type ?? null).toBe(expected);
  });

  // What the asynchronous clipboard is asked for when the paste event itself carries nothing.
  const offered = (...types: string[]) => ({ types, getType: async (type: string) => new Blob([type], { type }) });
  it.each([
    ["a PNG picture", [offered("image/png")], "image/png"],
    ["PNG before another kind it is offered with", [offered("image/jpeg", "image/png")], "image/png"],
    ["another kind of picture", [offered("image/bmp")], "image/bmp"],
    ["a picture with its text", [offered("image/png", "text/plain")], null],
    ["text only", [offered("text/plain")], null],
    ["an empty clipboard", [], null],
  ])("reads %s from the clipboard", async (_name, items, expected) => {
    const picture = await clipboardPicture({ read: async () => items });
    expect(picture?.type ?? null).toBe(expected);
  });

  it("reads nothing from a clipboard it may not read", async () => {
    await expect(clipboardPicture({ read: () => Promise.reject(new DOMException("denied", "NotAllowedError")) })).resolves.toBeNull();
  });
});

describe("font theme", () => {
  it("quotes the font name so it cannot end the declaration", () => {
    const editor = makeEditor();
    editor.updateSettings({ editorFont: 'Evil"; } body { display: none; } .x { a: "', fontSize: 16, ligatures: true });
    const css = Array.from(document.querySelectorAll("style"))
      .map((style) => style.textContent ?? "")
      .join("\n");
    expect(css).toContain('font-family: "Evil\\"; } body { display: none; } .x { a: \\"", monospace');
  });
});

describe("Editor before its view exists", () => {
  type Report = { changes: string[]; cursors: [number, number][] };
  type Step = (editor: Editor) => void;

  function listen(editor: Editor): Report {
    const report: Report = { changes: [], cursors: [] };
    editor.onContentChange((text) => report.changes.push(text));
    editor.onCursorChange((line, column) => report.cursors.push([line, column]));
    return report;
  }

  const twentyLines = Array.from({ length: 20 }, (_, i) => `line ${i + 1}`).join("\n");
  // Each sequence must report and read back the same whether the view is there yet or not.
  it.each<[string, Step[]]>([
    ["a cursor placed on a line, then an insert", [(e) => e.setContent("one\ntwo\nthree"), (e) => e.placeCursorAtLine(2), (e) => e.insertAtCursor("X")]],
    ["a cursor line beyond the end", [(e) => e.setContent("a b\nc"), (e) => e.placeCursorAtLine(99), (e) => e.insertAtCursor(" d")]],
    ["a cursor line before the start, then lines inserted", [(e) => e.setContent("x\ny"), (e) => e.placeCursorAtLine(0), (e) => e.insertAtCursor("p q\nr\n")]],
    ["an insert into an empty document", [(e) => e.insertAtCursor("word one"), (e) => e.insertAtCursor(" two")]],
    ["new text after an insert starts over", [(e) => e.setContent("a\nb"), (e) => e.placeCursorAtLine(2), (e) => e.setContent("c d"), (e) => e.insertAtCursor("!")]],
    ["a scroll line read back", [(e) => e.setContent(twentyLines), (e) => e.scrollToLine(7)]],
  ])("%s", async (_name, steps) => {
    const run = (editor: Editor) => {
      const report = listen(editor);
      steps.forEach((step) => step(editor));
      return { ...report, text: editor.getContent(), words: editor.wordCount(), topLine: editor.getTopLine() };
    };
    const early = new Editor(pane(), settings);
    const before = run(early);
    expect(early.view).toBeNull();
    const ready = new Editor(pane(), settings);
    await ready.whenReady();
    expect(before).toEqual(run(ready));
    // The view made afterwards starts from the same state and reports nothing while being made.
    await early.whenReady();
    expect([early.getContent(), early.wordCount(), early.getTopLine()]).toEqual([before.text, before.words, before.topLine]);
    expect(early.view!.state.selection.main.head).toBe(ready.view!.state.selection.main.head);
  });

  it("text set before is read back after, and listeners and settings given before act after", async () => {
    const parent = pane();
    const editor = new Editor(parent, settings);
    const report = listen(editor);
    const topLines: number[] = [];
    editor.onScroll((line) => topLines.push(line));
    editor.setContent("alpha\nbeta");
    editor.updateSettings({ editorFont: "Before View Mono", fontSize: 17, ligatures: false });
    expect(parent.querySelector(".cm-editor")).toBeNull();

    await Promise.all([editor.whenReady(), editor.whenReady()]);
    expect(parent.querySelectorAll(".cm-editor")).toHaveLength(1);
    expect(parent.querySelector(".cm-content")?.textContent).toBe("alphabeta");
    expect(editor.getContent()).toBe("alpha\nbeta");
    expect(report).toEqual({ changes: [], cursors: [[1, 1]] });
    expect(undo(editor.view!)).toBe(false);

    editor.placeCursorAtLine(2);
    editor.insertAtCursor("X");
    expect(report.changes).toEqual(["alpha\nXbeta"]);
    expect(report.cursors.at(-1)).toEqual([2, 2]);
    editor.view!.scrollDOM.dispatchEvent(new Event("scroll"));
    expect(topLines).toEqual([1]);
    const css = Array.from(document.querySelectorAll("style"), (style) => style.textContent ?? "").join("\n");
    expect(css).toContain('"Before View Mono"');
  });

  it.each([
    ["nothing else took it", false, true],
    ["a field took it meanwhile", true, false],
  ])("focus asked for before the view is given when %s", async (_name, fieldTakesFocus, focused) => {
    const editor = new Editor(pane(), settings);
    editor.focus();
    const field = document.body.appendChild(document.createElement("input"));
    if (fieldTakesFocus) field.focus();
    await editor.whenReady();
    expect(editor.view!.hasFocus).toBe(focused);
  });
});
