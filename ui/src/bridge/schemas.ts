// Records the page exchanges with the back end. Only the view-mode and theme enumerations are
// checked at run time, by zod schemas (its tree-shakable entry: the page's start-up script
// carries only what these two checks use). The other records are described by their types,
// with the limits their owners (the back end's settings, session and gist records) apply.
import * as z from 'zod/v4-mini';

export const viewModeSchema = z.enum(['edit', 'preview', 'split']);
export const themeSchema = z.enum(['system', 'light', 'dark', 'kelvane-dark', 'kelvane-light']);

export type ViewMode = z.infer<typeof viewModeSchema>;
export type ThemeSetting = z.infer<typeof themeSchema>;
export type SidebarMode = 'tree' | 'flat';
export type SortOrder = 'name' | 'date';
export type SidebarSource = 'local' | 'gists';

/**
 * The settings as stored. The back end checks JSON types only, so `defaultViewMode` and
 * `theme` may hold any text; the page applies them as they are. What the settings dialog
 * saves: both fonts non-empty, `fontSize` an integer 8 to 72, `defaultViewMode` a view mode,
 * `theme` a theme.
 */
export interface AppSettings {
  editorFont: string;
  previewFont: string;
  fontSize: number;
  ligatures: boolean;
  excludePackageDirs: boolean;
  showPlainText: boolean;
  defaultViewMode: string;
  theme: string;
}

/** An open tab in the session: `filePath` non-empty, `scrollTop` at least 0. */
export interface TabInfo {
  filePath: string;
  scrollTop: number;
}

/** An open gist tab in the session; `scrollTop` at least 0. */
export interface GistTabInfo {
  gistId: string;
  filename: string;
  scrollTop: number;
}

/**
 * The session as stored; like the settings, its enumerations are not checked on read. The
 * optional fields default to: no tabs, index 0, source "local", no expanded gists, no gist
 * tabs, index 0, empty folders shown. The indices are integers at least 0.
 */
export interface SessionState {
  lastFolder: string | null;
  lastFile: string | null;
  viewMode: string;
  expandedDirs: string[];
  sidebarMode: string;
  flatSortOrder: string;
  openTabs?: TabInfo[];
  activeTabIndex?: number;
  sidebarSource?: string;
  gistExpandedIds?: string[];
  openGistTabs?: GistTabInfo[];
  activeGistTabIndex?: number;
  showEmptyFolders?: boolean;
}

export type GistSyncStatus = 'synced' | 'local-modified' | 'remote-modified' | 'conflict' | 'syncing' | 'error' | 'new';

/** One file of a gist: `filename` non-empty, `size` an integer at least 0. */
export interface GistFileEntry {
  filename: string;
  size: number;
}

/** One gist of the list: `id` non-empty, `fileCount` an integer at least 0. */
export interface GistListEntry {
  id: string;
  description: string;
  public: boolean;
  fileCount: number;
  files: GistFileEntry[];
  updatedAt: number;
  syncedAt: number | null;
  /** Edited here since GitHub last took the gist's files. */
  dirty: boolean;
  /** Files of the gist on GitHub too large to fetch: the cache holds every other file. */
  tooLargeFiles: string[];
  /** Why the last sync could not bring this gist across, in the back end's words; null when it could. */
  syncError: string | null;
}

export interface AuthStatus {
  signedIn: boolean;
  username: string | null;
}

/** The sign-in's device code: `userCode` non-empty, `verificationUrl` a URL, `expiresIn` an integer at least 0. */
export interface DeviceCodeInfo {
  userCode: string;
  verificationUrl: string;
  expiresIn: number;
}

/** A gist edited on both sides: `gistId` and `filename` non-empty. */
export interface GistConflict {
  gistId: string;
  filename: string;
  localUpdatedAt: number;
  remoteUpdatedAt: number;
}

/** One entry of the workspace tree as the back end sends it. */
export interface FileNode {
  name: string;
  path: string;
  type: 'file' | 'directory';
  children?: FileNode[];
  modifiedAt?: number;
}

export interface OpenedFolder {
  folder: string;
  tree: FileNode[];
}

export interface FileContent {
  content: string;
  warning: string | null;
  /**
   * The hash of the file's bytes as read, which the next write names as `expected`; absent from
   * a back end that does not make conditional writes (the page then writes unconditionally).
   */
  hash?: string;
}

/** What a write answers: the hash of the bytes now on disk, for the write after it. */
export interface WrittenFile {
  hash: string;
}

export interface SearchMatch {
  filePath: string;
  line: number;
  text: string;
}

export interface ExportImage {
  data: string;
  width: number;
  height: number;
}

/** True when the value is one of the three view modes. */
export function isSidebarSource(value: unknown): value is SidebarSource {
  return value === 'local' || value === 'gists';
}

export function isViewMode(value: unknown): value is ViewMode {
  return viewModeSchema.safeParse(value).success;
}

/** A document's text that is not on disk yet, as the back end keeps it for the page. */
export interface UnsavedText {
  filePath: string;
  content: string;
}

/** Unsaved texts offered back: those a stopped page handed over, or those an earlier run left. */
export interface RecoveredUnsaved {
  texts: UnsavedText[];
  from: 'page-stopped' | 'previous-run' | null;
}
