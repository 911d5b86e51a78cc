// Records the page exchanges with the back end. Only the view-mode and theme enumerations are
// checked at run time; the other schemas describe the shapes and give the page its types.
import { z } from 'zod';

export const viewModeSchema = z.enum(['edit', 'preview', 'split']);
export const themeSchema = z.enum(['system', 'light', 'dark', 'kelvane-dark', 'kelvane-light']);
export const sidebarModeSchema = z.enum(['tree', 'flat']);
export const sortOrderSchema = z.enum(['name', 'date']);
export const sidebarSourceSchema = z.enum(['local', 'gists']);

export type ViewMode = z.infer<typeof viewModeSchema>;
export type ThemeSetting = z.infer<typeof themeSchema>;
export type SidebarMode = z.infer<typeof sidebarModeSchema>;
export type SortOrder = z.infer<typeof sortOrderSchema>;
export type SidebarSource = z.infer<typeof sidebarSourceSchema>;

export const settingsSchema = z.object({
  editorFont: z.string().min(1),
  previewFont: z.string().min(1),
  fontSize: z.number().int().min(8).max(72),
  ligatures: z.boolean(),
  excludePackageDirs: z.boolean(),
  showPlainText: z.boolean(),
  defaultViewMode: viewModeSchema,
  theme: themeSchema,
});

/**
 * The settings as stored. The back end checks JSON types only, so `defaultViewMode` and
 * `theme` may hold any text; the page applies them as they are.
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

export const tabInfoSchema = z.object({
  filePath: z.string().min(1),
  scrollTop: z.number().min(0),
});

export const gistTabInfoSchema = z.object({
  gistId: z.string(),
  filename: z.string(),
  scrollTop: z.number().min(0),
});

export const sessionSchema = z.object({
  lastFolder: z.string().nullable(),
  lastFile: z.string().nullable(),
  viewMode: viewModeSchema,
  expandedDirs: z.array(z.string()),
  sidebarMode: sidebarModeSchema,
  flatSortOrder: sortOrderSchema,
  openTabs: z.array(tabInfoSchema).default([]),
  activeTabIndex: z.number().int().min(0).default(0),
  sidebarSource: sidebarSourceSchema.default('local'),
  gistExpandedIds: z.array(z.string()).default([]),
  openGistTabs: z.array(gistTabInfoSchema).default([]),
  activeGistTabIndex: z.number().int().min(0).default(0),
  showEmptyFolders: z.boolean().default(true),
});

export type TabInfo = z.infer<typeof tabInfoSchema>;
export type GistTabInfo = z.infer<typeof gistTabInfoSchema>;

/** The session as stored; like the settings, its enumerations are not checked on read. */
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

export const gistSyncStatusSchema = z.enum([
  'synced',
  'local-modified',
  'remote-modified',
  'conflict',
  'syncing',
  'error',
  'new',
]);
export type GistSyncStatus = z.infer<typeof gistSyncStatusSchema>;

export const gistFileEntrySchema = z.object({
  filename: z.string().min(1),
  size: z.number().int().min(0),
});

export const gistListEntrySchema = z.object({
  id: z.string().min(1),
  description: z.string(),
  public: z.boolean(),
  fileCount: z.number().int().min(0),
  files: z.array(gistFileEntrySchema),
  updatedAt: z.number(),
  syncedAt: z.number().nullable(),
  /** Edited here since GitHub last took the gist's files. */
  dirty: z.boolean(),
});

export const authStatusSchema = z.object({
  signedIn: z.boolean(),
  username: z.string().nullable(),
});

export const deviceCodeInfoSchema = z.object({
  userCode: z.string().min(1),
  verificationUrl: z.string().url(),
  expiresIn: z.number().int().min(0),
});

export const gistConflictSchema = z.object({
  gistId: z.string().min(1),
  filename: z.string().min(1),
  localUpdatedAt: z.number(),
  remoteUpdatedAt: z.number(),
});

export type GistFileEntry = z.infer<typeof gistFileEntrySchema>;
export type GistListEntry = z.infer<typeof gistListEntrySchema>;
export type AuthStatus = z.infer<typeof authStatusSchema>;
export type DeviceCodeInfo = z.infer<typeof deviceCodeInfoSchema>;
export type GistConflict = z.infer<typeof gistConflictSchema>;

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
export function isViewMode(value: unknown): value is ViewMode {
  return viewModeSchema.safeParse(value).success;
}
