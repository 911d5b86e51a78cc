// File and folder actions of the tree's context menu and drag and drop, the link repair that
// follows a rename or move, and the reaction to files changed on disk.
import { actionBundle, getTreeView, isAwaitingChangeAnswer, type OpenTab, state } from '../state';
import {
  activeTab,
  adoptDiskVersion,
  discardTab,
  documentFolder,
  type ExternalChange,
  type ExternalChangeAnswer,
  openFile,
  refreshTabBar,
  reloadTab,
  saveTab,
  scheduleSessionSave,
  showTab,
  storeActiveTab,
} from '../tabs';
import { basename, flattenFiles, usesWindowsPaths } from '../common';
import type { FileContent } from '../bridge';

export const FILE_ACTION_MESSAGES = {
  renameFailed: 'Rename failed',
  deleted: (name: string) => `Deleted ${name}`,
  deleteFailed: 'Delete failed',
  deletedCount: (count: number) => (count === 1 ? 'Deleted 1 file' : `Deleted ${count} files`),
  deletedFolder: (name: string) => `Deleted folder ${name}`,
  deleteFolderFailed: (error: unknown) => `Delete failed: ${String(error)}`,
  createdFolder: (name: string) => `Created folder ${name}`,
  createFolderFailed: (error: unknown) => `Failed to create folder: ${String(error)}`,
  createFileFailed: 'Failed to create file',
  converted: (name: string) => `Converted to ${name}`,
  convertFailed: 'Convert failed',
  movedCount: (count: number) => (count === 1 ? 'Moved 1 file' : `Moved ${count} files`),
} as const;

const DIALOG_TEXTS = {
  renameTitle: 'Rename File',
  deleteFileTitle: 'Delete File',
  deleteFileMessage: (name: string) => `Delete "${name}"? This cannot be undone.`,
  deleteFilesTitle: 'Delete Files',
  deleteFilesMessage: (count: number) => `Delete ${count} files? This cannot be undone.`,
  deleteFolderTitle: 'Delete Folder',
  deleteFolderMessage: (name: string) =>
    `Delete folder "${name}" and all its contents? This cannot be undone.\n\n` +
    'Only folders containing exclusively markdown files can be deleted.',
  newFolderTitle: 'New Folder',
  newFileTitle: 'New File',
  newFileProposal: 'untitled.md',
} as const;

function status(text: string): void {
  actionBundle().setStatus(text);
}

/** Points an open tab at the file's new path after a rename or move. */
function retargetTab(oldPath: string, newPath: string): void {
  const tab = state.tabs.find((candidate) => candidate.filePath === oldPath);
  if (!tab) return;
  tab.filePath = newPath;
  refreshTabBar();
  if (tab !== activeTab()) return;
  getTreeView().setActiveFile(newPath);
  // Its pictures are found from the document's folder, which a move changed.
  if (documentFolder(oldPath) !== documentFolder(newPath)) showActiveAgain(tab, tab.content);
}

/** Shows the active tab's text anew in the editor and the preview, the scroll kept. */
function showActiveAgain(tab: OpenTab, text: string): void {
  storeActiveTab();
  tab.content = text;
  showTab(tab);
}

/** The name's last extension with its dot; "" when it has none (a leading dot starts none). */
export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot) : '';
}

/**
 * The name a rename answer stands for: typed without an extension it keeps the old one, so
 * the file stays a Markdown file in the tree ("alpha" for a.md is alpha.md).
 */
export function renamedName(oldName: string, answer: string): string {
  return extensionOf(answer) === '' ? answer + extensionOf(oldName) : answer;
}

export async function onRename(path: string): Promise<void> {
  const name = basename(path);
  // The name without its extension is selected, so typing replaces only that part.
  const stemEnd = name.length - extensionOf(name).length;
  const answer = await actionBundle().promptDialog.prompt(DIALOG_TEXTS.renameTitle, name, undefined, stemEnd);
  if (!answer) return;
  const newName = renamedName(name, answer);
  if (newName === name) return;
  let newPath: string;
  try {
    newPath = await window.api.renameFile(path, newName);
  } catch (error) {
    console.warn('Rename failed:', error);
    status(FILE_ACTION_MESSAGES.renameFailed);
    return;
  }
  retargetTab(path, newPath);
  status(basename(newPath));
  scheduleSessionSave();
  await repairLinksAfterMove(path, newPath);
}

/** Deletes the file, then closes its tab; a failed delete leaves the tab and its text open. */
export async function onDelete(path: string): Promise<void> {
  const name = basename(path);
  const confirmed = await actionBundle().confirmDialog.confirm(
    DIALOG_TEXTS.deleteFileTitle,
    DIALOG_TEXTS.deleteFileMessage(name),
  );
  if (!confirmed) return;
  try {
    await window.api.deleteFile(path);
  } catch (error) {
    console.warn('Delete failed:', error);
    status(FILE_ACTION_MESSAGES.deleteFailed);
    return;
  }
  await discardTab(path);
  status(FILE_ACTION_MESSAGES.deleted(name));
}

export async function onDeleteMultiple(paths: string[]): Promise<void> {
  const confirmed = await actionBundle().confirmDialog.confirm(
    DIALOG_TEXTS.deleteFilesTitle,
    DIALOG_TEXTS.deleteFilesMessage(paths.length),
  );
  if (!confirmed) return;
  let deleted = 0;
  for (const path of paths) {
    try {
      await window.api.deleteFile(path);
    } catch (error) {
      console.warn(`Delete of ${path} failed:`, error);
      continue;
    }
    await discardTab(path);
    deleted++;
  }
  status(FILE_ACTION_MESSAGES.deletedCount(deleted));
}

/** True when `path` lies inside `folder` (a separator must follow the folder's own path). */
export function isInsideFolder(path: string, folder: string): boolean {
  return path.startsWith(folder + '/') || (usesWindowsPaths() && path.startsWith(folder + '\\'));
}

export async function onDeleteFolder(folder: string): Promise<void> {
  const name = basename(folder);
  const confirmed = await actionBundle().confirmDialog.confirm(
    DIALOG_TEXTS.deleteFolderTitle,
    DIALOG_TEXTS.deleteFolderMessage(name),
  );
  if (!confirmed) return;
  try {
    await window.api.deleteFolder(folder);
  } catch (error) {
    status(FILE_ACTION_MESSAGES.deleteFolderFailed(error));
    return;
  }
  const inside = state.tabs.filter((tab) => isInsideFolder(tab.filePath, folder)).map((tab) => tab.filePath);
  for (const path of inside) await discardTab(path);
  status(FILE_ACTION_MESSAGES.deletedFolder(name));
}

async function refreshWorkspaceTree(): Promise<void> {
  if (state.currentFolder === null) return;
  try {
    const reply = await window.api.restoreFolder(state.currentFolder);
    if (!reply) return;
    state.currentTree = reply.tree;
    getTreeView().update(reply.tree);
  } catch (error) {
    console.warn('Refreshing the tree failed:', error);
  }
}

export async function onCreateFolder(folder: string): Promise<void> {
  const answer = await actionBundle().promptDialog.prompt(DIALOG_TEXTS.newFolderTitle, '');
  if (!answer) return;
  let newPath: string;
  try {
    newPath = await window.api.createFolder(folder, answer);
  } catch (error) {
    status(FILE_ACTION_MESSAGES.createFolderFailed(error));
    return;
  }
  getTreeView().pinFolder(newPath);
  await refreshWorkspaceTree();
  status(FILE_ACTION_MESSAGES.createdFolder(answer));
}

export async function onCreateFile(folder: string): Promise<void> {
  const answer = await actionBundle().promptDialog.prompt(DIALOG_TEXTS.newFileTitle, DIALOG_TEXTS.newFileProposal);
  if (!answer) return;
  let path: string;
  try {
    path = await window.api.createFile(folder, answer);
  } catch (error) {
    console.warn('Create file failed:', error);
    status(FILE_ACTION_MESSAGES.createFileFailed);
    return;
  }
  await openFile(path);
}

/** The name with its last extension replaced by ".md" (a name without one gains it). */
export function markdownNameFor(name: string): string {
  return name.slice(0, name.length - extensionOf(name).length) + '.md';
}

export async function onConvertToMarkdown(path: string): Promise<void> {
  let newPath: string;
  try {
    newPath = await window.api.renameFile(path, markdownNameFor(basename(path)));
  } catch (error) {
    console.warn('Convert failed:', error);
    status(FILE_ACTION_MESSAGES.convertFailed);
    return;
  }
  retargetTab(path, newPath);
  scheduleSessionSave();
  status(FILE_ACTION_MESSAGES.converted(basename(newPath)));
}

/**
 * Saves a tab's unsaved edits before its file moves, so the file that moves is whole and its
 * links are mended from its text; false when it cannot be saved now (a change on disk is still
 * being asked about, or the save failed).
 */
async function saveBeforeMove(path: string): Promise<boolean> {
  const tab = state.tabs.find((candidate) => candidate.filePath === path);
  if (!tab?.dirty) return true;
  if (isAwaitingChangeAnswer(tab)) return false;
  return saveTab(tab);
}

/** Moves files into a folder one by one; a file that cannot move is skipped silently. */
export async function moveFiles(paths: string[], destination: string): Promise<void> {
  let moved = 0;
  for (const path of paths) {
    if (!(await saveBeforeMove(path))) continue;
    let newPath: string;
    try {
      newPath = await window.api.moveFile(path, destination, false);
    } catch (error) {
      console.warn(`Move of ${path} failed:`, error);
      continue;
    }
    retargetTab(path, newPath);
    await repairLinksAfterMove(path, newPath);
    moved++;
  }
  if (moved === 0) return;
  status(FILE_ACTION_MESSAGES.movedCount(moved));
  scheduleSessionSave();
}

/**
 * Mends links to a renamed or moved file in every workspace file and the moved file's own,
 * then reloads the open tabs that may have changed. A tab with unsaved edits keeps its text:
 * its next save finds the file changed on disk, and the user is asked then.
 */
export async function repairLinksAfterMove(oldPath: string, newPath: string): Promise<void> {
  const files = flattenFiles(state.currentTree).map((file) => file.path);
  let rewritten: number;
  try {
    rewritten = await window.api.repairLinks(oldPath, newPath, files);
  } catch (error) {
    console.warn('Link repair failed:', error);
    return;
  }
  if (rewritten <= 0) return;
  const candidates = state.tabs.filter((tab) => tab.filePath === newPath || files.includes(tab.filePath));
  for (const tab of candidates) {
    if (tab.dirty) continue;
    let file: FileContent;
    try {
      file = await window.api.readFile(tab.filePath);
    } catch {
      continue;
    }
    const text = file.content;
    if (tab.dirty || !state.tabs.includes(tab)) continue;
    adoptDiskVersion(tab, file);
    if (text === tab.content) continue;
    if (tab === activeTab()) showActiveAgain(tab, text);
    else tab.content = text;
  }
}

export interface ChangeQuestion {
  open(name: string, change: ExternalChange): Promise<ExternalChangeAnswer>;
}

/** How the back end answers a read of a path that names nothing (the system's ENOENT text). */
const MISSING_FILE_TEXT = 'No such file';

/**
 * Which change a reported path went through. The watcher reports a rename's or a move's old
 * path like a changed file, so the file is read to tell; any other failed read counts as a
 * change of its text.
 */
async function changeOnDisk(path: string): Promise<ExternalChange> {
  try {
    await window.api.readFile(path);
    return 'modified';
  } catch (error) {
    return String(error).includes(MISSING_FILE_TEXT) ? 'gone' : 'modified';
  }
}

function holdTab(tab: OpenTab): void {
  tab.openChangeQuestions = (tab.openChangeQuestions ?? 0) + 1;
}

function releaseTab(tab: OpenTab): void {
  tab.openChangeQuestions = Math.max(0, (tab.openChangeQuestions ?? 0) - 1);
}

/**
 * Handles the paths of one "file:modified" event in order: a clean open tab is reloaded, a
 * dirty one is asked about, one question at a time, saying whether its file was changed or
 * is gone. Every dirty tab named is held (nothing
 * writes it) from the event until its answer: "reload" shows the file as it is on disk (the
 * edits stay in the editor's history), "keep" writes the tab's text over it, and a dismissal
 * leaves the tab dirty as it is (its next save, finding the file still changed, asks again).
 * A save refused because the file changed on disk comes here too. When a
 * newer event asks about the same tab meanwhile, that question's answer decides.
 */
export async function handleFilesModified(paths: string[], dialog: ChangeQuestion): Promise<void> {
  const tabFor = (path: string): OpenTab | undefined => state.tabs.find((tab) => tab.filePath === path);
  const held = new Set<OpenTab>();
  const hold = (tab: OpenTab): void => {
    if (held.has(tab)) return;
    held.add(tab);
    holdTab(tab);
  };
  // Held before the first await, so an autosave that comes due during the questions skips them.
  for (const path of paths) {
    const tab = tabFor(path);
    if (tab?.dirty) hold(tab);
  }
  try {
    for (const path of paths) {
      const tab = tabFor(path);
      if (!tab) continue;
      if (!tab.dirty) {
        await reloadTab(state.tabs.indexOf(tab));
        continue;
      }
      hold(tab);
      const answer = await dialog.open(basename(path), await changeOnDisk(path));
      held.delete(tab);
      releaseTab(tab);
      if (!state.tabs.includes(tab) || isAwaitingChangeAnswer(tab)) continue;
      if (answer === 'reload') await reloadTab(state.tabs.indexOf(tab), true);
      else if (answer === 'keep') await saveTab(tab, true);
    }
  } finally {
    held.forEach(releaseTab);
  }
}
