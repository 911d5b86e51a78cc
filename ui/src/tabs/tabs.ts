// The tab model: opening, showing, switching, reordering, pinning, closing and reloading
// documents, and the navigation history.
import {
  getEditor,
  getGistTreeView,
  getPreview,
  getTabBar,
  getTreeView,
  isAwaitingChangeAnswer,
  isGistPath,
  type OpenTab,
  parseGistPath,
  setContentState,
  state,
  tabCallbacks,
  updateEmptyState,
} from '../state';
import { basename, dirname } from '../common';
import type { FileContent } from '../bridge';

/** The history keeps the most recent entries only. */
export const NAV_HISTORY_LIMIT = 100;

/**
 * Frames drawn before the preview converts a tab shown beside the editor: the editor measures its
 * new lines in the first (a long measuring for a large text), so the preview works after the next.
 */
const EDITOR_OPENING_FRAMES = 2;

/** The back end's refusal of a write whose file changed on disk since the page read or wrote it. */
export const CHANGED_ON_DISK_ERROR = 'The file has changed on disk since it was last read or saved';

/** Whether a write failed because another program changed the file (nothing was written). */
export function isChangedOnDisk(error: unknown): boolean {
  return String(error) === CHANGED_ON_DISK_ERROR;
}

export const TAB_MESSAGES = {
  invalidGistPath: 'Invalid gist path',
  openFailed: (name: string) => `Failed to open ${name}`,
  closeSaveFailed: (name: string) => `Warning: could not save ${name}`,
  ready: 'Ready',
} as const;

export function activeTab(): OpenTab | null {
  return state.tabs[state.activeTabIndex] ?? null;
}

export function activeFilePath(): string | null {
  return activeTab()?.filePath ?? null;
}

/** The folder the preview resolves relative images against; "" for a gist document. */
export function documentFolder(path: string): string {
  return isGistPath(path) ? '' : dirname(path);
}

/** Copies the editor's text and top line into the active tab. */
export function storeActiveTab(): void {
  const tab = activeTab();
  if (!tab) return;
  const editor = getEditor();
  tab.content = editor.getContent();
  tab.scrollTop = editor.getTopLine();
}

export function refreshTabBar(): void {
  const entries = state.tabs.map((tab) => ({ filePath: tab.filePath, dirty: tab.dirty, preview: tab.preview === true }));
  getTabBar().update(entries, state.activeTabIndex);
}

function markActiveInSidebars(path: string): void {
  if (isGistPath(path)) {
    getTreeView().setActiveFile(null);
    getGistTreeView().setActiveGistFile(path);
  } else {
    getTreeView().setActiveFile(path);
    getGistTreeView().setActiveGistFile(null);
  }
}

export function showTab(tab: OpenTab): void {
  const editor = getEditor();
  editor.setContent(tab.content);
  const line = tab.scrollTop;
  requestAnimationFrame(() => editor.scrollToLine(line));
  markActiveInSidebars(tab.filePath);
  tabCallbacks.onContentLoaded(tab.content);
  if (state.viewMode === 'split') {
    // Both in one wait for a frame would hold it back for as long as the two take together.
    getPreview().scheduleRender(tab.content, documentFolder(tab.filePath), EDITOR_OPENING_FRAMES);
  } else if (state.viewMode === 'preview') {
    getPreview().render(tab.content, documentFolder(tab.filePath));
  }
  tabCallbacks.onStatusMessage(basename(tab.filePath));
}

function finishTabChange(): void {
  refreshTabBar();
  tabCallbacks.onSessionSave();
}

export function switchToTab(index: number): void {
  if (index === state.activeTabIndex || index < 0 || index >= state.tabs.length) return;
  storeActiveTab();
  state.activeTabIndex = index;
  showTab(state.tabs[index]);
  finishTabChange();
}

function recordInHistory(path: string): void {
  state.navHistory = state.navHistory.slice(0, state.navIndex + 1);
  state.navHistory.push(path);
  if (state.navHistory.length > NAV_HISTORY_LIMIT) {
    state.navHistory = state.navHistory.slice(-NAV_HISTORY_LIMIT);
  }
  state.navIndex = state.navHistory.length - 1;
}

function switchToOpenTab(path: string): boolean {
  const index = state.tabs.findIndex((tab) => tab.filePath === path);
  if (index < 0) return false;
  switchToTab(index);
  return true;
}

interface LoadedDocument {
  content: string;
  warning: string | null;
  hash?: string;
}

/** Reads a workspace file or a gist file; null (after a status message) when it fails. */
async function readDocument(path: string): Promise<LoadedDocument | null> {
  const gist = isGistPath(path) ? parseGistPath(path) : null;
  if (isGistPath(path) && !gist) {
    tabCallbacks.onStatusMessage(TAB_MESSAGES.invalidGistPath);
    return null;
  }
  try {
    if (gist) return { content: await window.api.gistReadFile(gist.gistId, gist.filename), warning: null };
    const file = await window.api.readFile(path);
    return { content: file.content, warning: file.warning ?? null, hash: file.hash };
  } catch (error) {
    console.warn(`Failed to open ${path}:`, error);
    tabCallbacks.onStatusMessage(TAB_MESSAGES.openFailed(basename(path)));
    return null;
  }
}

function replaceablePreviewIndex(): number {
  // A preview tab is never dirty; the check only guards against replacing unsaved text.
  return state.tabs.findIndex((tab) => tab.preview === true && !tab.dirty);
}

/**
 * Opens a document in a tab, or switches to its tab when it is open. A preview open replaces
 * the current preview tab in its place. True when the document's tab is shown; false when it
 * could not be read (its own status is shown then).
 */
export async function openFile(path: string, recordHistory = true, asPreview = false): Promise<boolean> {
  if (recordHistory && path !== activeFilePath()) recordInHistory(path);
  if (switchToOpenTab(path)) return true;
  // The editor's view is made (its code fetched) while the document is read, so the tab shows with it.
  const [loaded] = await Promise.all([readDocument(path), getEditor().whenReady()]);
  if (!loaded) return false;
  // Another open of the same path may have finished while this one was reading.
  if (switchToOpenTab(path)) return true;
  storeActiveTab();
  const tab: OpenTab = { filePath: path, content: loaded.content, scrollTop: 0, dirty: false, preview: asPreview };
  if (loaded.hash !== undefined) tab.diskHash = loaded.hash;
  const previewIndex = asPreview ? replaceablePreviewIndex() : -1;
  if (previewIndex >= 0) {
    state.tabs[previewIndex] = tab;
    state.activeTabIndex = previewIndex;
  } else {
    state.tabs.push(tab);
    state.activeTabIndex = state.tabs.length - 1;
  }
  setContentState('active');
  showTab(tab);
  finishTabChange();
  if (loaded.warning) tabCallbacks.onStatusMessage(loaded.warning);
  return true;
}

/** The write under way of each tab; the next one starts once it is done. */
const tabWrites = new WeakMap<OpenTab, Promise<void>>();

/**
 * Writes a tab's text with the save of its kind (gist cache or workspace file), after any
 * write of the same tab still under way: each is conditional on the hash the one before it
 * left, so two saves in a row never take each other for another program. A workspace write is
 * refused (CHANGED_ON_DISK_ERROR) when the file changed on disk since the tab last read or
 * wrote it, unless `overwrite` says the user chose to replace it.
 */
export function writeTabContent(tab: OpenTab, content: string, overwrite = false): Promise<void> {
  const previous = tabWrites.get(tab) ?? Promise.resolve();
  const write = previous.catch(() => undefined).then(() => writeNow(tab, content, overwrite));
  tabWrites.set(tab, write);
  return write;
}

async function writeNow(tab: OpenTab, content: string, overwrite: boolean): Promise<void> {
  const path = tab.filePath;
  if (!isGistPath(path)) {
    const expected = overwrite ? undefined : tab.diskHash;
    const written =
      expected === undefined
        ? await window.api.writeFile(path, content)
        : await window.api.writeFile(path, content, expected);
    if (written) tab.diskHash = written.hash;
    return;
  }
  const gist = parseGistPath(path);
  if (!gist) throw TAB_MESSAGES.invalidGistPath;
  await window.api.gistWriteFile(gist.gistId, gist.filename, content);
  // The text is in the cache only until the next sync pushes it.
  getGistTreeView().updateGistStatus(gist.gistId, 'local-modified');
}

function showNoTabs(): void {
  state.activeTabIndex = -1;
  getEditor().setContent('');
  getPreview().clear();
  setContentState('empty');
  updateEmptyState();
  getTreeView().setActiveFile(null);
  tabCallbacks.onStatusInfoClear();
  tabCallbacks.onStatusMessage(TAB_MESSAGES.ready);
}

/**
 * Closes a tab; a dirty one is saved first and closed even when that save fails. A tab whose
 * change on disk is being asked about stays open and unwritten until the answer, and so does
 * one whose save found the file changed by another program: closed, its edits would be lost.
 */
export async function closeTab(path: string): Promise<void> {
  const tab = state.tabs.find((candidate) => candidate.filePath === path);
  if (!tab || isAwaitingChangeAnswer(tab)) return;
  if (tab.dirty) {
    if (tab === activeTab()) tab.content = getEditor().getContent();
    try {
      await writeTabContent(tab, tab.content);
    } catch (error) {
      console.warn(`Failed to save ${path} on close:`, error);
      if (isChangedOnDisk(error)) {
        tabCallbacks.onChangedOnDisk?.(tab.filePath);
        return;
      }
      tabCallbacks.onStatusMessage(TAB_MESSAGES.closeSaveFailed(basename(path)));
    }
  }
  // The list may have changed while the save was in flight.
  const index = state.tabs.indexOf(tab);
  if (index < 0) return;
  const wasActive = index === state.activeTabIndex;
  state.tabs.splice(index, 1);
  if (state.tabs.length === 0) {
    showNoTabs();
  } else if (wasActive) {
    state.activeTabIndex = Math.min(index, state.tabs.length - 1);
    showTab(state.tabs[state.activeTabIndex]);
  } else if (index < state.activeTabIndex) {
    state.activeTabIndex -= 1;
  }
  finishTabChange();
}

/** Closes a tab without saving it, for a file that no longer exists. */
export async function discardTab(path: string): Promise<void> {
  const tab = state.tabs.find((candidate) => candidate.filePath === path);
  if (!tab) return;
  tab.dirty = false;
  tab.openChangeQuestions = 0;
  await closeTab(path);
}

export function pinActiveTab(): void {
  const tab = activeTab();
  if (!tab?.preview) return;
  tab.preview = false;
  refreshTabBar();
}

export function moveTab(from: number, to: number): void {
  const count = state.tabs.length;
  if (from < 0 || from >= count || to < 0 || to >= count) return;
  const [moved] = state.tabs.splice(from, 1);
  state.tabs.splice(to, 0, moved);
  const active = state.activeTabIndex;
  if (active === from) state.activeTabIndex = to;
  else if (from < active && active <= to) state.activeTabIndex = active - 1;
  else if (to <= active && active < from) state.activeTabIndex = active + 1;
  finishTabChange();
}

/** Records an edit of the active document: pins it and marks it dirty. */
export function markActiveEdited(text: string): void {
  const tab = activeTab();
  if (!tab) return;
  tab.preview = false;
  tab.content = text;
  if (!tab.dirty) {
    tab.dirty = true;
    refreshTabBar();
  }
}

/**
 * Re-reads a workspace tab from disk. Edits made while the read was in flight are kept.
 * `keepingEdits`: the tab holds edits the user chose to give up for the file's text; the tab
 * is shown and the text comes in as one change Undo takes back, so the edits are not lost.
 */
export async function reloadTab(index: number, keepingEdits = false): Promise<void> {
  const tab = state.tabs[index];
  if (!tab || isGistPath(tab.filePath)) return;
  const contentBefore = tab.content;
  let file: FileContent;
  try {
    file = await window.api.readFile(tab.filePath);
  } catch (error) {
    console.warn(`Failed to reload ${tab.filePath}:`, error);
    return;
  }
  const text = file.content;
  if (!state.tabs.includes(tab)) return;
  if (keepingEdits) {
    replaceUndoably(tab, file);
    return;
  }
  // Edits made meanwhile stay, against the version the tab read before: their save asks.
  if (tab.content !== contentBefore) return;
  const isActive = tab === activeTab();
  if (isActive) storeActiveTab();
  tab.content = text;
  tab.dirty = false;
  adoptDiskVersion(tab, file);
  if (isActive) showTab(tab);
  finishTabChange();
}

/** Records that the tab now holds the file as `file` read it. */
export function adoptDiskVersion(tab: OpenTab, file: FileContent): void {
  if (file.hash === undefined) delete tab.diskHash;
  else tab.diskHash = file.hash;
}

/** Shows `tab` with the file's text in place of its edits, which stay in the editor's history. */
function replaceUndoably(tab: OpenTab, file: FileContent): void {
  const text = file.content;
  switchToTab(state.tabs.indexOf(tab));
  tab.content = text;
  tab.dirty = false;
  adoptDiskVersion(tab, file);
  getEditor().replaceContent(text);
  tabCallbacks.onContentLoaded(text);
  if (state.viewMode === 'preview' || state.viewMode === 'split') {
    getPreview().render(text, documentFolder(tab.filePath));
  }
  finishTabChange();
}

export async function navigateBack(): Promise<void> {
  if (state.navIndex <= 0) return;
  state.navIndex -= 1;
  await openFile(state.navHistory[state.navIndex], false);
}

export async function navigateForward(): Promise<void> {
  if (state.navIndex >= state.navHistory.length - 1) return;
  state.navIndex += 1;
  await openFile(state.navHistory[state.navIndex], false);
}
