// Coupled scrolling of editor and preview in the split view.

export interface LineScrollPane {
  onScroll(callback: (line: number) => void): void;
  scrollToLine(line: number): void;
}

/** The field of the page state the coupling reads. */
export interface ScrollSyncState {
  viewMode: string;
}

/**
 * How far, in lines, a moved pane's report may be from the line it was moved to and still be its
 * echo. Each pane reads back the line it was put at to within a pixel or two of a line's height.
 */
const ECHO_TOLERANCE_LINES = 0.25;

/**
 * Each pane's scroll report moves the other pane while the view is split. The moved pane's own
 * reports are its echo and are dropped: those until two frames have passed, since the editor puts a
 * line far down in its place only once it has measured the lines there, in the frame after the
 * move, and its scroll event comes in the frame after that (a pane that cannot scroll as far as the
 * line reports another); and, however late they come, those that name the line it was moved to, as
 * on a loaded machine where the frames run before the scroll events. The pane that leads is never
 * held back, so the last of a run of scrolls always reaches the other pane.
 */
export function setupSplitScrollSync(
  editor: LineScrollPane,
  preview: LineScrollPane,
  state: ScrollSyncState,
  nextFrame: (callback: () => void) => unknown = requestAnimationFrame,
): void {
  // The pane last moved, until two frames after its move.
  let moved: LineScrollPane | null = null;
  let moves = 0;
  // The pane last moved and the line it was moved to, until it leads.
  let placed: { pane: LineScrollPane; line: number } | null = null;
  const isEcho = (own: LineScrollPane, line: number) =>
    moved === own || (placed?.pane === own && Math.abs(line - placed.line) <= ECHO_TOLERANCE_LINES);
  const follow = (own: LineScrollPane, other: LineScrollPane) => (line: number) => {
    if (state.viewMode !== "split" || isEcho(own, line)) return;
    moved = other;
    placed = { pane: other, line };
    const move = ++moves;
    other.scrollToLine(line);
    nextFrame(() =>
      nextFrame(() => {
        if (move === moves) moved = null;
      }),
    );
  };
  editor.onScroll(follow(editor, preview));
  preview.onScroll(follow(preview, editor));
}
