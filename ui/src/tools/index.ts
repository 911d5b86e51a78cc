// Tools over the documents: the workspace search panel, the quick picker, the outline, splitting
// and merging files, and the navigation actions reached from the keyboard and the menu. The
// panels only show and call back; the actions drive them.
export {
  jumpToLine,
  openSearchResult,
  refreshOutline,
  showFilePicker,
  showOutlinePicker,
  toggleFolderSearch,
  toggleOutlinePanel,
} from './navigation-actions';
export { OutlinePanel } from './outline-panel';
export { QuickPicker } from './quick-picker';
export { SearchPanel } from './search-panel';
export { onMergeFiles, onSplitFile } from './split-merge';
export { MergeDialog, SplitDialog } from './split-merge-dialogs';
