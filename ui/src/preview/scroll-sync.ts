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
 * Each pane's scroll report moves the other pane while the view is split. The moved pane's own
 * reports are its echo and are dropped until two frames have passed: the editor puts a line far
 * down in its place only once it has measured the lines there, in the frame after the move, and
 * its scroll event comes in the frame after that. The pane that leads is never held back, so the
 * last of a run of scrolls always reaches the other pane.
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
  const follow = (own: LineScrollPane, other: LineScrollPane) => (line: number) => {
    if (state.viewMode !== "split" || moved === own) return;
    moved = other;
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
