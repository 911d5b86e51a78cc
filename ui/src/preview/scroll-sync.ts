// Coupled scrolling of editor and preview in the split view.

export interface LineScrollPane {
  onScroll(callback: (line: number) => void): void;
  scrollToLine(line: number): void;
}

/** The two fields of the page state the coupling reads and writes. */
export interface ScrollSyncState {
  viewMode: string;
  syncingScroll: boolean;
}

/**
 * Each pane's scroll report moves the other pane while the view is split.
 * The flag stays set until the next frame so the moved pane's own scroll
 * event is not sent back.
 */
export function setupSplitScrollSync(
  editor: LineScrollPane,
  preview: LineScrollPane,
  state: ScrollSyncState,
  nextFrame: (callback: () => void) => unknown = requestAnimationFrame,
): void {
  const follow = (other: LineScrollPane) => (line: number) => {
    if (state.viewMode !== "split" || state.syncingScroll) return;
    state.syncingScroll = true;
    other.scrollToLine(line);
    nextFrame(() => {
      state.syncingScroll = false;
    });
  };
  editor.onScroll(follow(preview));
  preview.onScroll(follow(editor));
}
