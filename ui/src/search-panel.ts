// Search in the workspace's files, shown in place of the tree. Not built yet: it keeps
// its final interface and shows nothing.
import type { SearchMatch } from './schemas';

export class SearchPanel {
  constructor(readonly container: HTMLElement) {}

  onSearch(search: (query: string) => Promise<SearchMatch[]>): void {
    void search;
  }

  onSelect(callback: (path: string, line: number) => void): void {
    void callback;
  }

  onClose(callback: () => void): void {
    void callback;
  }

  focus(): void {}

  close(): void {}
}

/** Shows or hides the search panel; does nothing until the panel exists. */
export function toggleFolderSearch(): void {}
