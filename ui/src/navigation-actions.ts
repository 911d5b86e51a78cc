// Pickers and the outline reached from the keyboard and the menu. The picker and the outline
// panel are still empty components, so these only hand them their items for now.
import { actionBundle } from './actions';
import { getEditor, getOutlinePanel, state } from './ui-state';
import { activeTab, openFile } from './tabs';
import { basename, extractHeadings, flattenFiles, relativePath } from './text-utils';
import type { PickerItem } from './quick-picker';

export function showFilePicker(): void {
  if (state.currentFolder === null) return;
  const folder = state.currentFolder;
  const items: PickerItem[] = flattenFiles(state.currentTree).map((file) => ({
    label: basename(file.path),
    description: relativePath(file.path, folder),
    data: file.path,
  }));
  const picker = actionBundle().quickPicker;
  picker.onSelect((item) => void openFile(String(item.data)));
  picker.show(items, 'Open file...');
}

export function showOutlinePicker(): void {
  if (!activeTab()) return;
  const headings = extractHeadings(getEditor().getContent());
  if (headings.length === 0) return;
  const items: PickerItem[] = headings.map((heading) => ({
    label: heading.text,
    description: `H${heading.level}`,
    indent: heading.level - 1,
    data: heading.line,
  }));
  const picker = actionBundle().quickPicker;
  picker.onSelect((item) => {
    const editor = getEditor();
    editor.scrollToLine(Number(item.data));
    editor.focus();
  });
  picker.show(items, 'Go to heading...');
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
