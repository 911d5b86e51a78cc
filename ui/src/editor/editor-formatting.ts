// Formatting commands of the Markdown editor and the keys bound to them.
import { EditorSelection, Prec, type StateCommand } from "@codemirror/state";
import { keymap } from "@codemirror/view";

/**
 * Wraps the main selection in `marker`, or unwraps it when the marker already
 * surrounds it; with nothing selected, inserts the marker twice and puts the
 * cursor between.
 */
export function toggleWrap(marker: string): StateCommand {
  return ({ state, dispatch }) => {
    const { from, to } = state.selection.main;
    const n = marker.length;
    if (from === to) {
      dispatch(
        state.update({
          changes: { from, insert: marker + marker },
          selection: EditorSelection.cursor(from + n),
          userEvent: "input.format",
        }),
      );
      return true;
    }
    const wrapped =
      from >= n &&
      to + n <= state.doc.length &&
      state.sliceDoc(from - n, from) === marker &&
      state.sliceDoc(to, to + n) === marker;
    if (wrapped) {
      dispatch(
        state.update({
          changes: [
            { from: from - n, to: from },
            { from: to, to: to + n },
          ],
          selection: EditorSelection.range(from - n, to - n),
          userEvent: "delete.format",
        }),
      );
      return true;
    }
    dispatch(
      state.update({
        changes: [
          { from, insert: marker },
          { from: to, insert: marker },
        ],
        selection: EditorSelection.range(from + n, to + n),
        userEvent: "input.format",
      }),
    );
    return true;
  };
}

/** Turns the selection into a link with a placeholder target, "url" selected; empty selection: "[](url)". */
export const insertLink: StateCommand = ({ state, dispatch }) => {
  const { from, to } = state.selection.main;
  const text = state.sliceDoc(from, to);
  const inserted = `[${text}](url)`;
  const selection =
    from === to
      ? EditorSelection.cursor(from + 1)
      : EditorSelection.range(from + text.length + 3, from + text.length + 6);
  dispatch(
    state.update({
      changes: { from, to, insert: inserted },
      selection,
      userEvent: "input.format",
    }),
  );
  return true;
};

export const formattingBindings = [
  { key: "Mod-b", run: toggleWrap("**") },
  { key: "Mod-i", run: toggleWrap("*") },
  { key: "Mod-`", run: toggleWrap("`") },
  { key: "Mod-k", run: insertLink },
];

// Above the default keymap, which binds Mod-i to selecting the parent syntax node.
export const formattingKeymap = Prec.high(keymap.of(formattingBindings));
