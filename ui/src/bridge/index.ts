// The page's one way to the back end: the host shim (requests to the page's own origin, events
// from the window), window.api with one method per command, and the records both sides
// exchange. Knows no component and no page state.
export { installApi } from './api-bridge';
export {
  type CloseAnswer,
  type CloseMode,
  convertFileSrc,
  onDragDropEvent,
  setBeforeCloseHandler,
  type Unlisten,
} from './host';
export {
  type AppSettings,
  type AuthStatus,
  type DeviceCodeInfo,
  type ExportImage,
  type FileContent,
  type FileNode,
  type GistConflict,
  type GistListEntry,
  type GistSyncStatus,
  type GistTabInfo,
  isSidebarSource,
  isViewMode,
  type OpenedFolder,
  type RecoveredUnsaved,
  type SearchMatch,
  type SessionState,
  type SidebarMode,
  type SidebarSource,
  type SortOrder,
  type TabInfo,
  themeSchema,
  type UnsavedText,
  type ViewMode,
  viewModeSchema,
} from './schemas';
