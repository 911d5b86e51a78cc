// The local folder on the sidebar: the tree view, its context menu, the file and folder
// actions with the link repair after a move, and files dropped on the window. The tree view and
// the menu only show and call back; the start-up routine wires them to the actions.
export { ContextMenu } from './context-menu';
export {
  handleFilesModified,
  moveFiles,
  onConvertToMarkdown,
  onCreateFile,
  onCreateFolder,
  onDelete,
  onDeleteFolder,
  onDeleteMultiple,
  onRename,
} from './file-actions';
export { setupFileDrop } from './file-drop';
export { TreeView } from './tree-view';
