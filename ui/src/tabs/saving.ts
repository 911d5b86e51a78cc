// Saving documents (explicit, automatic and before the workspace changes), opening another
// folder and creating a file.
import {
  byId,
  getEditor,
  getPreview,
  getToolbar,
  getTreeView,
  isAwaitingChangeAnswer,
  type OpenTab,
  setContentState,
  state,
  tabCallbacks,
  updateEmptyState,
} from '../state';
import { activeTab, isChangedOnDisk, openFile, refreshTabBar, writeTabContent } from './tabs';
import { AUTOSAVE_DELAY_MS, basename } from '../common';
import { keepUnsavedSoon } from './unsaved';
import type { OpenedFolder } from '../bridge';

export const SAVE_MESSAGES = {
  saved: (name: string) => `Saved ${name}`,
  saveFailed: (name: string) => `Failed to save ${name}`,
  changedOnDisk: (name: string) => `Not saved: ${name} was changed by another program`,
  couldNotSave: (names: string[]) => `Warning: could not save ${names.join(', ')}`,
  openedFolder: 'Opened folder',
  openFolderFailed: (error: unknown) => `Could not open the folder: ${String(error)}`,
} as const;

const NEW_FILE_TITLE = 'New File';
const NEW_FILE_PROPOSAL = 'untitled.md';

function cancelAutosave(): void {
  if (state.saveTimeout !== null) clearTimeout(state.saveTimeout);
  state.saveTimeout = null;
}

/**
 * Writes one tab. It stays dirty when the write fails or when it was edited meanwhile. When
 * another program changed the file since the tab read or wrote it, nothing is written and the
 * user is asked what to do, unless `overwrite` is their answer already.
 */
export async function saveTab(tab: OpenTab, overwrite = false): Promise<boolean> {
  const content = tab.content;
  try {
    await writeTabContent(tab, content, overwrite);
  } catch (error) {
    console.warn(`Failed to save ${tab.filePath}:`, error);
    if (isChangedOnDisk(error)) {
      tabCallbacks.onStatusMessage(SAVE_MESSAGES.changedOnDisk(basename(tab.filePath)));
      tabCallbacks.onChangedOnDisk?.(tab.filePath);
      return false;
    }
    tabCallbacks.onStatusMessage(SAVE_MESSAGES.saveFailed(basename(tab.filePath)));
    return false;
  }
  if (tab.content === content) tab.dirty = false;
  refreshTabBar();
  tabCallbacks.onStatusMessage(SAVE_MESSAGES.saved(basename(tab.filePath)));
  // The saved text no longer needs keeping by the back end.
  keepUnsavedSoon();
  return true;
}

/** Saves the active tab, dirty or not (the menu's Save always writes). */
export async function saveActiveTab(): Promise<void> {
  const tab = activeTab();
  if (!tab || isAwaitingChangeAnswer(tab)) return;
  cancelAutosave();
  tab.content = getEditor().getContent();
  await saveTab(tab);
}

/**
 * Saves every dirty tab, the active one included, one after the other. Answers the base
 * names of the tabs not saved: those whose save failed and those whose change on disk is
 * still being asked about (they are not written).
 */
export async function saveDirtyTabs(): Promise<string[]> {
  cancelAutosave();
  const active = activeTab();
  if (active?.dirty) active.content = getEditor().getContent();
  const failed: string[] = [];
  for (const tab of state.tabs.filter((candidate) => candidate.dirty)) {
    if (isAwaitingChangeAnswer(tab) || !(await saveTab(tab))) failed.push(basename(tab.filePath));
  }
  return failed;
}

/**
 * Restarts the autosave timer. When it fires it saves every dirty tab, not only the active
 * one, so an edit in a tab that was left within the delay is not lost.
 */
export function scheduleAutosave(): void {
  cancelAutosave();
  state.saveTimeout = setTimeout(() => {
    state.saveTimeout = null;
    void saveDirtyTabs();
  }, AUTOSAVE_DELAY_MS);
}

/**
 * Lets the user pick another folder. Dirty tabs are saved before the dialog opens: once the
 * back end has switched to the new folder it refuses writes to the old one. When a save fails
 * the folder is not changed, so the unsaved text stays in its tab.
 */
export async function openFolderFromDialog(): Promise<void> {
  const failed = await saveDirtyTabs();
  if (failed.length > 0) {
    tabCallbacks.onStatusMessage(SAVE_MESSAGES.couldNotSave(failed));
    return;
  }
  let reply: OpenedFolder | null;
  try {
    reply = await window.api.openFolder();
  } catch (error) {
    tabCallbacks.onStatusMessage(SAVE_MESSAGES.openFolderFailed(error));
    return;
  }
  if (!reply) return;
  state.tabs = [];
  state.activeTabIndex = -1;
  state.currentFolder = reply.folder;
  state.currentTree = reply.tree;
  getToolbar().setFolderOpen(true);
  byId('sidebar')?.setAttribute('data-mode', '');
  const treeView = getTreeView();
  treeView.reset();
  treeView.setBasePath(reply.folder);
  treeView.update(reply.tree);
  setContentState('empty');
  updateEmptyState();
  getEditor().setContent('');
  getPreview().clear();
  refreshTabBar();
  tabCallbacks.onStatusInfoClear();
  tabCallbacks.onStatusMessage(SAVE_MESSAGES.openedFolder);
  tabCallbacks.onSessionSave();
}

/**
 * Asks for a name and creates the file in the workspace folder, then opens it with the editor
 * focused: the prompt that had the keys is gone, and the next ones are for the new file.
 */
export async function createNewFile(): Promise<void> {
  if (state.currentFolder === null) return;
  const folder = state.currentFolder;
  const answer = await tabCallbacks.promptDialog?.prompt(NEW_FILE_TITLE, NEW_FILE_PROPOSAL);
  if (!answer) return;
  const path = await window.api.createFile(folder, answer);
  if (await openFile(path)) getEditor().focus();
}
