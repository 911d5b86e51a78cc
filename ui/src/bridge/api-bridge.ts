// window.api: one method per back-end command and one subscriber per event. It checks nothing
// and catches nothing: each caller handles the rejection (the error text). The one thing it
// converts is the workspace tree, which the back end sends without each node's path.
import { invoke as hostInvoke, listen as hostListen, type EventHandler, type Unlisten } from './host';
import type {
  AppSettings,
  AuthStatus,
  DeviceCodeInfo,
  ExportImage,
  FileContent,
  FileNode,
  GistConflict,
  GistListEntry,
  OpenedFolder,
  RecoveredUnsaved,
  SearchMatch,
  SessionState,
  UnsavedText,
  WrittenFile,
} from './schemas';

export type InvokeFn = <T>(cmd: string, args: Record<string, unknown>) => Promise<T>;
export type ListenFn = <T>(name: string, handler: EventHandler<T>) => Promise<Unlisten>;
/** Ends a subscription once its registration has completed. */
export type Unsubscribe = () => void;

export interface TessolyApi {
  openFolder(): Promise<OpenedFolder | null>;
  restoreFolder(folderPath: string): Promise<OpenedFolder | null>;
  readFile(filePath: string): Promise<FileContent>;
  /**
   * Writes the file. With `expected` (a hash the back end gave for the file) the write is
   * refused when the file on disk is no longer that, with the text of CHANGED_ON_DISK_ERROR.
   */
  writeFile(filePath: string, content: string, expected?: string): Promise<WrittenFile | void>;
  createFile(dirPath: string, name: string): Promise<string>;
  deleteFile(filePath: string): Promise<void>;
  renameFile(oldPath: string, newName: string): Promise<string>;
  createFolder(dirPath: string, name: string): Promise<string>;
  deleteFolder(dirPath: string): Promise<void>;
  moveFile(sourcePath: string, destinationDir: string, overwrite: boolean): Promise<string>;
  repairLinks(oldPath: string, newPath: string, filePaths: string[]): Promise<number>;
  getSettings(): Promise<AppSettings>;
  setSettings(settings: AppSettings): Promise<void>;
  getSession(): Promise<SessionState>;
  setSession(session: SessionState): Promise<void>;
  listFonts(): Promise<string[]>;
  getCurrentFolder(): Promise<string | null>;
  openExternal(url: string): Promise<void>;
  setZenMode(enabled: boolean): Promise<void>;
  exportHtml(content: string, defaultName: string): Promise<string | null>;
  importMarkdown(): Promise<string | null>;
  importDocx(): Promise<string | null>;
  importPdf(): Promise<string | null>;
  exportPdf(htmlContent: string, defaultName: string): Promise<void>;
  exportDocx(markdownContent: string, defaultName: string, images: ExportImage[]): Promise<string | null>;
  searchFolder(filePaths: string[], query: string): Promise<SearchMatch[]>;
  saveImage(dirPath: string, imageBase64: string): Promise<string>;
  gistAuthStatus(): Promise<AuthStatus>;
  gistSignIn(): Promise<AuthStatus>;
  gistSignOut(): Promise<void>;
  gistList(): Promise<GistListEntry[]>;
  gistReadFile(gistId: string, filename: string): Promise<string>;
  gistWriteFile(gistId: string, filename: string, content: string): Promise<void>;
  gistCreate(description: string, isPublic: boolean, filename: string, content: string): Promise<GistListEntry>;
  gistDelete(gistId: string): Promise<void>;
  gistSync(): Promise<GistConflict[]>;
  gistResolveConflict(gistId: string, keepLocal: boolean): Promise<void>;
  keepUnsaved(texts: UnsavedText[]): Promise<void>;
  recoveredUnsaved(): Promise<RecoveredUnsaved>;
  forgetRecovered(): Promise<void>;
  saveUnsavedAs(content: string, defaultName: string): Promise<string | null>;

  onTreeUpdate(handler: (tree: FileNode[]) => void): Unsubscribe;
  onFileModified(handler: (paths: string[]) => void): Unsubscribe;
  /** Once per opened folder, when the system's limit on watches left part of it unwatched. */
  onWatchLimitReached(handler: (setting: string) => void): Unsubscribe;
  onSettingsChanged(handler: (settings: AppSettings) => void): Unsubscribe;
  onMenuAction(id: string, handler: (...args: unknown[]) => void): Unsubscribe;
  onGistDeviceCode(handler: (info: DeviceCodeInfo) => void): Unsubscribe;
  onGistAuthChanged(handler: (status: AuthStatus) => void): Unsubscribe;
  onGistSynced(handler: () => void): Unsubscribe;
}

declare global {
  interface Window {
    api: TessolyApi;
  }
}

/** A tree node as the back end sends it: its path is its parent's joined with its name. */
interface SentNode {
  name: string;
  type: FileNode['type'];
  children?: SentNode[];
  modifiedAt?: number;
  path?: string;
}

/** A folder and a name joined as the back end joins them. */
export function joinPath(folder: string, name: string): string {
  if (folder === '') return name;
  return folder.endsWith('/') ? folder + name : `${folder}/${name}`;
}

/**
 * Gives every node of a tree the back end sent its path, in place: the top level's are in
 * `folder`. Half of a large tree's text would be paths, each its parent's and a name.
 */
export function withPaths(nodes: SentNode[], folder: string): FileNode[] {
  for (const node of nodes) {
    node.path = joinPath(folder, node.name);
    if (node.children) withPaths(node.children, node.path);
  }
  return nodes as FileNode[];
}

/** Spreads a menu payload into handler arguments: a list element-wise, null or absent as none. */
export function menuPayloadArguments(payload: unknown): unknown[] {
  if (Array.isArray(payload)) return payload;
  if (payload === null || payload === undefined) return [];
  return [payload];
}

function subscriber<T>(listen: ListenFn, name: string, deliver: (payload: T) => void): Unsubscribe {
  const registration = listen<T>(name, (event) => deliver(event.payload));
  return () => {
    void registration.then((unlisten) => unlisten());
  };
}

export function createApi(invoke: InvokeFn = hostInvoke, listen: ListenFn = hostListen): TessolyApi {
  // The folder of the trees the back end sends in "tree:update": the one it opened last. A
  // page loaded anew hears of none before it has opened one.
  let workspaceFolder: string | null = null;
  const opened = (reply: OpenedFolder | null): OpenedFolder | null => {
    if (!reply) return null;
    withPaths(reply.tree, reply.folder);
    workspaceFolder = reply.folder;
    return reply;
  };
  return {
    openFolder: () => invoke<OpenedFolder | null>('open_folder', {}).then(opened),
    restoreFolder: (folderPath) => invoke<OpenedFolder | null>('restore_folder', { folderPath }).then(opened),
    readFile: (filePath) => invoke('read_file', { filePath }),
    writeFile: (filePath, content, expected) =>
      invoke('write_file', expected === undefined ? { filePath, content } : { filePath, content, expected }),
    createFile: (dirPath, name) => invoke('create_file', { dirPath, name }),
    deleteFile: (filePath) => invoke('delete_file', { filePath }),
    renameFile: (oldPath, newName) => invoke('rename_file', { oldPath, newName }),
    createFolder: (dirPath, name) => invoke('create_folder', { dirPath, name }),
    deleteFolder: (dirPath) => invoke('delete_folder', { dirPath }),
    moveFile: (sourcePath, destinationDir, overwrite) =>
      invoke('move_file', { sourcePath, destinationDir, overwrite }),
    repairLinks: (oldPath, newPath, filePaths) => invoke('repair_links', { oldPath, newPath, filePaths }),
    getSettings: () => invoke('get_settings', {}),
    setSettings: (settings) => invoke('set_settings', { settings }),
    getSession: () => invoke('get_session', {}),
    setSession: (session) => invoke('set_session', { session }),
    listFonts: () => invoke('list_fonts', {}),
    getCurrentFolder: () => invoke('get_current_folder', {}),
    openExternal: (url) => invoke('open_external', { url }),
    setZenMode: (enabled) => invoke('set_zen_mode', { enabled }),
    exportHtml: (content, defaultName) => invoke('export_html', { content, defaultName }),
    importMarkdown: () => invoke('import_markdown', {}),
    importDocx: () => invoke('import_docx', {}),
    importPdf: () => invoke('import_pdf', {}),
    exportPdf: (htmlContent, defaultName) => invoke('export_pdf', { htmlContent, defaultName }),
    exportDocx: (markdownContent, defaultName, images) =>
      invoke('export_docx', { markdownContent, defaultName, images }),
    searchFolder: (filePaths, query) => invoke('search_folder', { filePaths, query }),
    saveImage: (dirPath, imageBase64) => invoke('save_image', { dirPath, imageBase64 }),
    gistAuthStatus: () => invoke('gist_auth_status', {}),
    gistSignIn: () => invoke('gist_sign_in', {}),
    gistSignOut: () => invoke('gist_sign_out', {}),
    gistList: () => invoke('gist_list', {}),
    gistReadFile: (gistId, filename) => invoke('gist_read_file', { gistId, filename }),
    gistWriteFile: (gistId, filename, content) => invoke('gist_write_file', { gistId, filename, content }),
    gistCreate: (description, isPublic, filename, content) =>
      invoke('gist_create', { description, public: isPublic, filename, content }),
    gistDelete: (gistId) => invoke('gist_delete', { gistId }),
    gistSync: () => invoke('gist_sync', {}),
    gistResolveConflict: (gistId, keepLocal) => invoke('gist_resolve_conflict', { gistId, keepLocal }),
    keepUnsaved: (texts) => invoke('keep_unsaved', { texts }),
    recoveredUnsaved: () => invoke('recovered_unsaved', {}),
    forgetRecovered: () => invoke('forget_recovered', {}),
    saveUnsavedAs: (content, defaultName) => invoke('save_unsaved_as', { content, defaultName }),

    onTreeUpdate: (handler) =>
      subscriber<SentNode[]>(listen, 'tree:update', (tree) => {
        if (workspaceFolder !== null) handler(withPaths(tree, workspaceFolder));
      }),
    onFileModified: (handler) => subscriber(listen, 'file:modified', handler),
    onWatchLimitReached: (handler) =>
      subscriber<{ setting: string }>(listen, 'watch:limit-reached', (payload) => handler(payload.setting)),
    onSettingsChanged: (handler) => subscriber(listen, 'settings:changed', handler),
    onMenuAction: (id, handler) =>
      subscriber<unknown>(listen, `menu:${id}`, (payload) => handler(...menuPayloadArguments(payload))),
    onGistDeviceCode: (handler) => subscriber(listen, 'gist:device-code', handler),
    onGistAuthChanged: (handler) => subscriber(listen, 'gist:auth-changed', handler),
    onGistSynced: (handler) => subscriber<unknown>(listen, 'gist:synced', () => handler()),
  };
}

/** Creates window.api once, when the page's script loads. */
export function installApi(): TessolyApi {
  window.api = createApi();
  return window.api;
}
