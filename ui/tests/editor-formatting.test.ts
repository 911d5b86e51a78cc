import { EditorSelection, EditorState, type StateCommand } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import { formattingBindings, insertLink, toggleWrap } from "../src/editor/editor-formatting";

/** `[` and `]` mark the selection, `|` a cursor. */
function stateFrom(marked: string): EditorState {
  const cursor = marked.indexOf("|");
  if (cursor >= 0) {
    return EditorState.create({ doc: marked.replace("|", ""), selection: EditorSelection.cursor(cursor) });
  }
  const from = marked.indexOf("[");
  const to = marked.indexOf("]") - 1;
  return EditorState.create({
    doc: marked.replace("[", "").replace("]", ""),
    selection: EditorSelection.range(from, to),
  });
}

function show(state: EditorState): string {
  const { from, to } = state.selection.main;
  const doc = state.doc.toString();
  if (from === to) return `${doc.slice(0, from)}|${doc.slice(from)}`;
  return `${doc.slice(0, from)}[${doc.slice(from, to)}]${doc.slice(to)}`;
}

function run(command: StateCommand, marked: string): string {
  let state = stateFrom(marked);
  const handled = command({ state, dispatch: (tr) => (state = tr.state) });
  expect(handled).toBe(true);
  return show(state);
}

describe("toggleWrap", () => {
  it.each([
    ["Mod-b, nothing selected", "**", "a|b", "a**|**b"],
    ["Mod-b, a word selected", "**", "say [hi] now", "say **[hi]** now"],
    ["Mod-b again unwraps", "**", "say **[hi]** now", "say [hi] now"],
    ["Mod-i on a bold word removes one asterisk each side", "*", "**[w]**", "*[w]*"],
    ["Mod-i wraps a plain word", "*", "[w]", "*[w]*"],
    ["Mod-backtick", "`", "[code]", "`[code]`"],
    ["marker only on one side wraps again", "**", "**[w] x", "****[w]** x"],
    ["selection at the document start", "**", "[w]**", "**[w]****"],
  ])("%s", (_name, marker, before, after) => {
    expect(run(toggleWrap(marker), before)).toBe(after);
  });
});

describe("insertLink", () => {
  // The link's own brackets would clash with the selection marks, so the
  // expected selection is given as text.
  it.each([
    ["selected text becomes the link text, url selected", "see [docs] here", "see [docs](url) here", "url", 11],
    ["nothing selected puts the cursor inside the brackets", "a|", "a[](url)", "", 2],
  ])("%s", (_name, before, doc, selected, anchor) => {
    let state = stateFrom(before);
    insertLink({ state, dispatch: (tr) => (state = tr.state) });
    const { from, to } = state.selection.main;
    expect([state.doc.toString(), state.sliceDoc(from, to), from]).toEqual([doc, selected, anchor]);
  });
});

describe("formatting keys", () => {
  it("binds the four keys", () => {
    expect(formattingBindings.map((binding) => binding.key)).toEqual(["Mod-b", "Mod-i", "Mod-`", "Mod-k"]);
  });
});
