// Markdown files dropped on the window from other programs open as tabs.
import { onDragDropEvent, type Unlisten } from '../bridge';
import { isMarkdownFile } from '../common';

const DRAG_OVER_CLASS = 'drag-over';

/**
 * Marks the window while files are dragged over it and opens each dropped Markdown file with
 * `open` (started one after another without waiting); other files are ignored.
 */
export function setupFileDrop(app: HTMLElement, open: (path: string) => void): Promise<Unlisten> {
  return onDragDropEvent((event) => {
    if (event.type === 'enter' || event.type === 'over') {
      app.classList.add(DRAG_OVER_CLASS);
      return;
    }
    app.classList.remove(DRAG_OVER_CLASS);
    if (event.type !== 'drop') return;
    for (const path of event.paths) {
      if (isMarkdownFile(path)) open(path);
    }
  });
}
