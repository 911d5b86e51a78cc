// What the gist side does: sign in and out, sync, resolve a conflict, create, delete and share
// gists, and the gist tabs these touch. The network and the cache are the back end's;
// everything here calls the gist commands and shows their answers.
import type { AuthStatus, GistConflict, GistListEntry } from '../bridge';
import type { ConfirmDialog, PromptDialog } from '../dialogs';
import { getGistAuthBar, getGistTreeView, gistPath, type OpenTab, parseGistPath, setStatus, state } from '../state';
import { activeTab, closeTab, openFile, refreshTabBar, saveTab, showTab, storeActiveTab } from '../tabs';
import type { ConflictDialog } from './conflict-dialog';
import { listedGistStatus } from './gist-list';
import { GIST_MESSAGES, NEW_GIST_FILENAME, gistWebUrl, newGistContent } from './gist-texts';

export interface GistActionBundle {
  promptDialog: PromptDialog;
  confirmDialog: ConfirmDialog;
  conflictDialog: ConflictDialog;
}

let dialogs: GistActionBundle | null = null;

/** Counts sign-ins started; only the answer of the latest one is shown. */
let signInAttempt = 0;

export function initGistActions(bundle: GistActionBundle): void {
  dialogs = bundle;
}

function requireDialogs(): GistActionBundle {
  if (!dialogs) throw new Error('gist actions used before initGistActions()');
  return dialogs;
}

function showGistList(list: GistListEntry[]): void {
  state.gistList = list;
  getGistTreeView().update(list);
}

async function refreshGistList(): Promise<GistListEntry[]> {
  const list = await window.api.gistList();
  showGistList(list);
  return list;
}

function openGistTabs(): { tab: OpenTab; gistId: string; filename: string }[] {
  return state.tabs.flatMap((tab) => {
    const gist = parseGistPath(tab.filePath);
    return gist ? [{ tab, ...gist }] : [];
  });
}

/**
 * Reads the chosen gist tabs again from the cache. A clean tab takes a changed text; with
 * `discardEdits` a dirty one is overwritten too and marked clean. A tab edited while its
 * read was in flight keeps the edit.
 */
async function rereadGistTabs(chosen: (gistId: string) => boolean, discardEdits: boolean): Promise<void> {
  let changed = false;
  for (const { tab, gistId, filename } of openGistTabs()) {
    if (!chosen(gistId) || (tab.dirty && !discardEdits)) continue;
    const contentBefore = tab.content;
    let text: string;
    try {
      text = await window.api.gistReadFile(gistId, filename);
    } catch (error) {
      console.warn(`Re-reading ${tab.filePath} failed:`, error);
      continue;
    }
    if (!state.tabs.includes(tab) || tab.content !== contentBefore) continue;
    if (text === tab.content && !tab.dirty) continue;
    const isActive = tab === activeTab();
    if (isActive) storeActiveTab();
    tab.content = text;
    tab.dirty = false;
    if (isActive) showTab(tab);
    changed = true;
  }
  if (changed) refreshTabBar();
}

async function closeTabsOfGist(gistId: string): Promise<void> {
  const prefix = gistPath(gistId, '');
  for (const tab of state.tabs.filter((candidate) => candidate.filePath.startsWith(prefix))) {
    await closeTab(tab.filePath);
  }
}

async function closeTabsOfUnlistedGists(list: GistListEntry[]): Promise<void> {
  const listed = new Set(list.map((gist) => gist.id));
  for (const { tab, gistId } of openGistTabs()) {
    if (!listed.has(gistId)) await closeTab(tab.filePath);
  }
}

export async function signInToGitHub(): Promise<void> {
  const attempt = ++signInAttempt;
  setStatus(GIST_MESSAGES.signingIn);
  let status: AuthStatus;
  try {
    status = await window.api.gistSignIn();
  } catch (error) {
    // A newer "Connect" stopped this sign-in; its own code box and answer are what counts.
    if (attempt !== signInAttempt) return;
    console.warn('GitHub sign-in failed:', error);
    setStatus(GIST_MESSAGES.signInFailed);
    getGistAuthBar().clearDeviceCode();
    return;
  }
  if (attempt !== signInAttempt) return;
  state.gistAuthState = status;
  getGistAuthBar().updateState(status);
  setStatus(GIST_MESSAGES.signedInAs(status.username ?? ''));
  await syncGists();
}

export async function signOutOfGitHub(): Promise<void> {
  try {
    await window.api.gistSignOut();
  } catch (error) {
    console.warn('GitHub sign-out failed:', error);
    setStatus(GIST_MESSAGES.signOutFailed);
    return;
  }
  state.gistAuthState = { signedIn: false, username: null };
  getGistAuthBar().updateState(state.gistAuthState);
  state.gistList = [];
  getGistTreeView().reset();
  setStatus(GIST_MESSAGES.disconnected);
}

/** Each conflicting gist once, in the order of the sync's answer, with its file names. */
export function conflictsByGist(conflicts: readonly GistConflict[]): Map<string, string[]> {
  const byGist = new Map<string, string[]>();
  for (const conflict of conflicts) {
    const names = byGist.get(conflict.gistId) ?? [];
    names.push(conflict.filename);
    byGist.set(conflict.gistId, names);
  }
  return byGist;
}

/** The rejection of a command: the back end's error text. */
function failureText(error: unknown): string {
  if (typeof error === 'string') return error;
  return error instanceof Error ? error.message : String(error);
}

/** How one sync ended: the conflicts it reported, or the text of its failure. */
interface SyncOutcome {
  conflicts: GistConflict[];
  failure: string | null;
}

/** The status text after a sync and the mark of every listed gist. */
function showSyncOutcome(list: GistListEntry[], outcome: SyncOutcome): void {
  const treeView = getGistTreeView();
  const conflicted = conflictsByGist(outcome.conflicts);
  let stillLocal = 0;
  for (const gist of list) {
    const status = conflicted.has(gist.id) ? 'conflict' : listedGistStatus(gist);
    // Dirty after a sync that went through: edited while it ran, so the edits are only here.
    if (status === 'local-modified') stillLocal += 1;
    treeView.updateGistStatus(gist.id, status);
  }
  if (outcome.failure !== null) setStatus(GIST_MESSAGES.syncFailedBecause(outcome.failure));
  else if (outcome.conflicts.length > 0) setStatus(GIST_MESSAGES.syncConflicts(outcome.conflicts.length));
  else if (stillLocal > 0) setStatus(GIST_MESSAGES.syncLocalChanges(stillLocal));
  else setStatus(GIST_MESSAGES.synced);
}

/** The sync's answer, or its failure: either way the cache holds what it did. */
async function runSync(): Promise<SyncOutcome> {
  try {
    return { conflicts: await window.api.gistSync(), failure: null };
  } catch (error) {
    return { conflicts: [], failure: failureText(error) };
  }
}

/**
 * Saves the gist tabs first (a sync pushes only what the cache holds), syncs, and then brings
 * clean gist tabs up to the pulled text, since their next autosave would push the old text
 * back. Each conflicting gist is then offered for resolution.
 */
export async function syncGists(): Promise<void> {
  setStatus(GIST_MESSAGES.syncing);
  let outcome: SyncOutcome = { conflicts: [], failure: null };
  try {
    const dirtyTabs = openGistTabs().filter(({ tab }) => tab.dirty);
    for (const { tab } of dirtyTabs) await saveTab(tab);
    if (dirtyTabs.length > 0) setStatus(GIST_MESSAGES.syncing);
    // A sync that failed for some gists has still put back what it did for the others.
    outcome = await runSync();
    if (outcome.failure !== null) console.warn('Gist sync failed:', outcome.failure);
    const list = await refreshGistList();
    await rereadGistTabs(() => true, false);
    showSyncOutcome(list, outcome);
  } catch (error) {
    console.warn('Gist sync failed:', error);
    setStatus(GIST_MESSAGES.syncFailedBecause(outcome.failure ?? failureText(error)));
    return;
  }
  for (const [gistId, filenames] of conflictsByGist(outcome.conflicts)) await resolveConflict(gistId, filenames);
}

async function resolveConflict(gistId: string, filenames: string[]): Promise<void> {
  const answer = await requireDialogs().conflictDialog.open(filenames.join(', '));
  if (answer === null) return;
  try {
    await window.api.gistResolveConflict(gistId, answer === 'local');
    if (answer === 'remote') await rereadGistTabs((id) => id === gistId, true);
    getGistTreeView().updateGistStatus(gistId, 'synced');
    await closeTabsOfUnlistedGists(await refreshGistList());
    setStatus(GIST_MESSAGES.conflictResolved);
  } catch (error) {
    console.warn(`Resolving the conflict of gist ${gistId} failed:`, error);
    setStatus(GIST_MESSAGES.conflictFailed);
  }
}

export async function deleteGist(gistId: string): Promise<void> {
  const confirmed = await requireDialogs().confirmDialog.confirm(GIST_MESSAGES.deleteTitle, GIST_MESSAGES.deleteMessage);
  if (!confirmed) return;
  try {
    await window.api.gistDelete(gistId);
    await closeTabsOfGist(gistId);
    await refreshGistList();
    setStatus(GIST_MESSAGES.deleted);
  } catch (error) {
    console.warn(`Deleting gist ${gistId} failed:`, error);
    setStatus(GIST_MESSAGES.deleteFailed);
  }
}

export async function createGist(): Promise<void> {
  const description = await requireDialogs().promptDialog.prompt(GIST_MESSAGES.createTitle, GIST_MESSAGES.untitled);
  if (!description) return;
  let created: GistListEntry;
  try {
    created = await window.api.gistCreate(description, false, NEW_GIST_FILENAME, newGistContent(description));
    await refreshGistList();
  } catch (error) {
    console.warn('Creating a gist failed:', error);
    setStatus(GIST_MESSAGES.createFailed);
    return;
  }
  setStatus(GIST_MESSAGES.created);
  await openFile(gistPath(created.id, NEW_GIST_FILENAME));
}

export async function copyGistUrl(gistId: string): Promise<void> {
  await navigator.clipboard.writeText(gistWebUrl(gistId));
  setStatus(GIST_MESSAGES.urlCopied);
}

export async function openGistInBrowser(gistId: string): Promise<void> {
  await window.api.openExternal(gistWebUrl(gistId));
}
