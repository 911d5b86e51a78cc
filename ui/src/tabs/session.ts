// Writing the session shortly after each change and restoring it once at start-up.
import {
  getEditor,
  getGistAuthBar,
  getGistTreeView,
  getToolbar,
  getTreeView,
  gistPath,
  type OpenTab,
  parseGistPath,
  setContentState,
  state,
  tabCallbacks,
  updateEmptyState,
} from '../state';
import { activeFilePath, refreshTabBar, showTab, storeActiveTab } from './tabs';
import { SESSION_SAVE_DELAY_MS } from '../common';
import { type AuthStatus, type GistTabInfo, isSidebarSource, type OpenedFolder, type SessionState, type TabInfo } from '../bridge';

export const SESSION_MESSAGES = {
  folderRefused: (error: unknown) => `The last folder was not opened: ${String(error)}`,
} as const;

// While the restore runs, a save that comes due would store the half-restored state (no
// folder, fewer tabs) over the session being restored, so such saves are dropped.
let restoring = false;

function cancelSessionSave(): void {
  if (state.sessionTimeout !== null) clearTimeout(state.sessionTimeout);
  state.sessionTimeout = null;
}

/** Restarts the session-save timer. */
export function scheduleSessionSave(): void {
  cancelSessionSave();
  state.sessionTimeout = setTimeout(() => {
    state.sessionTimeout = null;
    if (restoring) return;
    void saveSessionNow();
  }, SESSION_SAVE_DELAY_MS);
}

/** The session record of the page as it stands. */
export function buildSession(): SessionState {
  const fileTabs: TabInfo[] = [];
  const gistTabs: GistTabInfo[] = [];
  let activeFileIndex = 0;
  let activeGistIndex = 0;
  state.tabs.forEach((tab, index) => {
    const isActive = index === state.activeTabIndex;
    const gist = parseGistPath(tab.filePath);
    if (gist) {
      if (isActive) activeGistIndex = gistTabs.length;
      gistTabs.push({ gistId: gist.gistId, filename: gist.filename, scrollTop: tab.scrollTop });
    } else {
      if (isActive) activeFileIndex = fileTabs.length;
      fileTabs.push({ filePath: tab.filePath, scrollTop: tab.scrollTop });
    }
  });
  const treeView = getTreeView();
  return {
    lastFolder: state.currentFolder,
    lastFile: activeFilePath(),
    viewMode: state.viewMode,
    expandedDirs: treeView.getExpandedDirs(),
    sidebarMode: treeView.getSidebarMode(),
    flatSortOrder: treeView.getFlatSortOrder(),
    openTabs: fileTabs,
    activeTabIndex: activeFileIndex,
    sidebarSource: state.sidebarSource,
    gistExpandedIds: getGistTreeView().getExpandedGists(),
    openGistTabs: gistTabs,
    activeGistTabIndex: activeGistIndex,
    showEmptyFolders: treeView.getShowEmptyFolders(),
  };
}

/** Stores the session now. A failure is left to the caller (the page-wide handler). */
export async function saveSessionNow(): Promise<void> {
  storeActiveTab();
  await window.api.setSession(buildSession());
}

/** Stores a session save that is still waiting for its timer (used when the window closes). */
export async function flushSessionSave(): Promise<void> {
  if (state.sessionTimeout === null || restoring) return;
  cancelSessionSave();
  await saveSessionNow();
}

function restoreTreeViewState(session: SessionState): void {
  const treeView = getTreeView();
  treeView.setSidebarMode(session.sidebarMode);
  treeView.setFlatSortOrder(session.flatSortOrder);
  if (typeof session.showEmptyFolders === 'boolean') treeView.setShowEmptyFolders(session.showEmptyFolders);
}

function restoreSidebarSource(session: SessionState): void {
  if (!isSidebarSource(session.sidebarSource)) return;
  state.sidebarSource = session.sidebarSource;
  tabCallbacks.onSidebarSource?.(session.sidebarSource);
}

/** Restores the gist connection, list and tabs; any failure ends this step silently. */
async function restoreGists(session: SessionState, askedStatus?: Promise<AuthStatus>): Promise<void> {
  try {
    const status = await (askedStatus ?? window.api.gistAuthStatus());
    state.gistAuthState = status;
    getGistAuthBar().updateState(status);
    if (!status.signedIn) return;
    state.gistList = await window.api.gistList();
    getGistTreeView().update(state.gistList);
    for (const entry of session.openGistTabs ?? []) {
      const tab = await readRestoredGistTab(entry);
      if (tab) state.tabs.push(tab);
    }
  } catch {
    // Without a reachable gist service the page starts with local files only.
  }
}

async function readRestoredGistTab(entry: GistTabInfo): Promise<OpenTab | null> {
  try {
    const content = await window.api.gistReadFile(entry.gistId, entry.filename);
    return { filePath: gistPath(entry.gistId, entry.filename), content, scrollTop: entry.scrollTop, dirty: false };
  } catch {
    return null;
  }
}

async function readRestoredFileTab(entry: TabInfo): Promise<OpenTab | null> {
  try {
    const file = await window.api.readFile(entry.filePath);
    const tab: OpenTab = { filePath: entry.filePath, content: file.content, scrollTop: entry.scrollTop, dirty: false };
    if (file.hash !== undefined) tab.diskHash = file.hash;
    return tab;
  } catch {
    return null;
  }
}

function fileTabsToOpen(session: SessionState): TabInfo[] {
  if (session.openTabs && session.openTabs.length > 0) return session.openTabs;
  if (session.lastFile) return [{ filePath: session.lastFile, scrollTop: 0 }];
  return [];
}

async function showRestoredTab(index: number): Promise<void> {
  await getEditor().whenReady();
  state.activeTabIndex = Math.min(Math.max(index, 0), state.tabs.length - 1);
  setContentState('active');
  showTab(state.tabs[state.activeTabIndex]);
  refreshTabBar();
}

/**
 * Without a folder only gist tabs can have been restored; they are shown, with the session's
 * active gist tab, rather than left hidden behind the empty state.
 */
async function finishWithoutFolder(session: SessionState): Promise<void> {
  if (state.tabs.length > 0) await showRestoredTab(session.activeGistTabIndex ?? 0);
  else updateEmptyState();
}

/** The start-up benchmark times the start-up's own folder restore between these two marks. */
function markRestoreFolder(name: string): void {
  if (typeof performance !== 'undefined' && typeof performance.mark === 'function') performance.mark(name);
}

async function restoreWorkspace(session: SessionState, gistTabCount: number): Promise<void> {
  const folder = session.lastFolder;
  if (!folder) return finishWithoutFolder(session);
  if (session.expandedDirs.length > 0) getTreeView().setExpandedDirs(session.expandedDirs);
  markRestoreFolder('tessoly-restore-folder-asked');
  let reply: OpenedFolder | null;
  try {
    reply = await window.api.restoreFolder(folder);
  } catch (error) {
    // The path is no folder any more (a file now, or refused as the workspace).
    console.warn(`Restoring ${folder} failed:`, error);
    tabCallbacks.onStatusMessage(SESSION_MESSAGES.folderRefused(error));
    return finishWithoutFolder(session);
  }
  markRestoreFolder('tessoly-restore-folder-answered');
  if (!reply) return finishWithoutFolder(session);
  state.currentFolder = reply.folder;
  state.currentTree = reply.tree;
  getToolbar().setFolderOpen(true);
  const treeView = getTreeView();
  treeView.setBasePath(reply.folder);
  treeView.update(reply.tree);
  for (const entry of fileTabsToOpen(session)) {
    const tab = await readRestoredFileTab(entry);
    if (tab) state.tabs.push(tab);
  }
  if (state.tabs.length > 0) await showRestoredTab(gistTabCount + (session.activeTabIndex ?? 0));
  else updateEmptyState();
}

/**
 * Restores the stored session once at start-up: tree view state, sidebar source, gists, the
 * folder and its tabs. Records no history and stores no session while it runs. The gist
 * connection's state may have been asked for already (`gistStatus`, the answer of
 * `gistAuthStatus`); its failure is handled here like that of a call made here.
 */
export async function restoreSession(session: SessionState, gistStatus?: Promise<AuthStatus>): Promise<void> {
  restoring = true;
  // A session with tabs needs the editor's view: its code is fetched beside the restore's reads
  // (a failed fetch is tried again when the tab is shown).
  if (fileTabsToOpen(session).length > 0 || (session.openGistTabs ?? []).length > 0) {
    getEditor().whenReady().catch(() => undefined);
  }
  try {
    restoreTreeViewState(session);
    restoreSidebarSource(session);
    const expandedGists = session.gistExpandedIds ?? [];
    if (expandedGists.length > 0) getGistTreeView().setExpandedGists(expandedGists);
    await restoreGists(session, gistStatus);
    await restoreWorkspace(session, state.tabs.length);
  } finally {
    restoring = false;
  }
}
