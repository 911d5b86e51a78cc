// Pickers, the search panel and the outline reached from the keyboard and the menu.
import { actionBundle, byId, getEditor, getOutlinePanel, type PickerItem, state } from '../state';
import { activeTab, openFile } from '../tabs';
import { basename, extractHeadings, flattenFiles, relativePath } from '../common';

export const FILE_PICKER_PLACEHOLDER = 'Open file...';
export const HEADING_PICKER_PLACEHOLDER = 'Go to heading...';

/** The file picker's rows: every file of the tree in tree order. */
export function filePickerItems(): PickerItem[] {
  const folder = state.currentFolder ?? '';
  return flattenFiles(state.currentTree).map((file) => ({
    label: basename(file.path),
    description: relativePath(file.path, folder),
    data: file.path,
  }));
}

/** The heading picker's rows for a text. */
export function headingPickerItems(text: string): PickerItem[] {
  return extractHeadings(text).map((heading) => ({
    label: heading.text,
    description: `H${heading.level}`,
    indent: heading.level - 1,
    data: heading.line,
  }));
}

/** Scrolls the editor to a line, puts the cursor at its start and focuses it. */
export function jumpToLine(line: number): void {
  const editor = getEditor();
  editor.placeCursorAtLine(line);
  editor.scrollToLine(line);
  editor.focus();
}

export function showFilePicker(): void {
  if (state.currentFolder === null) return;
  const picker = actionBundle().quickPicker;
  picker.onSelect((item) => void openFile(String(item.data)));
  picker.show(filePickerItems(), FILE_PICKER_PLACEHOLDER);
}

export function showOutlinePicker(): void {
  if (!activeTab()) return;
  const items = headingPickerItems(getEditor().getContent());
  if (items.length === 0) return;
  const picker = actionBundle().quickPicker;
  picker.onSelect((item) => jumpToLine(Number(item.data)));
  picker.show(items, HEADING_PICKER_PLACEHOLDER);
}

export function refreshOutline(): void {
  const outline = getOutlinePanel();
  outline.update(activeTab() ? extractHeadings(getEditor().getContent()) : []);
}

export function toggleOutlinePanel(): void {
  const outline = getOutlinePanel();
  outline.toggle();
  if (outline.isVisible()) refreshOutline();
}

/** Shows the search panel in place of the tree, or the tree again; the last results stay. */
export function toggleFolderSearch(): void {
  const sidebar = byId('sidebar');
  if (!sidebar) return;
  if (sidebar.getAttribute('data-mode') === 'search') {
    sidebar.setAttribute('data-mode', '');
    return;
  }
  sidebar.setAttribute('data-mode', 'search');
  actionBundle().searchPanel.focus();
}

/** A search result: open its file, then jump once the tab's own restored scroll has run. */
export async function openSearchResult(path: string, line: number): Promise<void> {
  await openFile(path);
  await new Promise((resolve) => requestAnimationFrame(resolve));
  jumpToLine(line);
}
