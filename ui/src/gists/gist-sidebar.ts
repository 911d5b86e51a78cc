// The "Gists" side of the sidebar: the connection bar with the device code, the gist list,
// the conflict chooser, and the gist actions. The network and the cache are the back end's;
// everything here calls the gist commands and shows their answers. Descriptions, file names
// and codes come from GitHub and are only ever set as text.
import type { AuthStatus, DeviceCodeInfo, GistConflict, GistListEntry, GistSyncStatus } from '../bridge/schemas';
import { DialogShell, type ConfirmDialog, type PromptDialog } from '../dialogs/dialogs';
import { getGistAuthBar, getGistTreeView, gistPath, parseGistPath, setStatus, state, type OpenTab } from '../state/ui-state';
import { activeTab, closeTab, openFile, refreshTabBar, showTab, storeActiveTab } from '../tabs/tabs';
import { saveTab } from '../tabs/saving';
import { element } from '../common/dom';
import { TREE_DRAG_TYPE } from '../common/text-utils';

export const GIST_MESSAGES = {
  notConnected: 'Not connected',
  connectedWithoutName: 'Connected',
  connect: 'Connect',
  disconnect: 'Disconnect',
  deviceCodePrompt: 'Enter this code at github.com/login/device:',
  noGists: 'No gists found',
  untitled: 'Untitled gist',
  signingIn: 'Signing in to GitHub\u2026',
  signedInAs: (name: string) => `Signed in as ${name}`,
  signInFailed: 'GitHub sign-in failed',
  disconnected: 'Disconnected from GitHub',
  signOutFailed: 'Sign-out failed',
  syncing: 'Syncing gists\u2026',
  syncConflicts: (count: number) => `Sync complete \u2014 ${count} conflict(s) need resolution`,
  syncLocalChanges: (count: number) => `Sync finished \u2014 ${count} gist(s) still have local changes`,
  synced: 'Gists synced',
  /** The back end names each gist it could not sync on a line of its own; the status is one line. */
  syncFailedBecause: (reason: string) => `Gist sync failed: ${reason.split('\n').join('; ')}`,
  tooLargeToFetch: (filenames: readonly string[]) => `Too large to fetch from GitHub: ${filenames.join(', ')}`,
  conflictResolved: 'Conflict resolved',
  conflictFailed: 'Failed to resolve conflict',
  deleteTitle: 'Delete Gist',
  deleteMessage: 'Delete this gist? This cannot be undone.',
  deleted: 'Gist deleted',
  deleteFailed: 'Failed to delete gist',
  createTitle: 'Gist description',
  created: 'Gist created',
  createFailed: 'Failed to create gist',
  urlCopied: 'Gist URL copied',
} as const;

/** The mark and its class for each sync status of a gist row. */
export const GIST_STATUS_MARKS: Record<GistSyncStatus, string> = {
  synced: '\u2713',
  'local-modified': '\u25cf',
  'remote-modified': '\u25cb',
  conflict: '\u2716',
  syncing: '\u21bb',
  error: '\u26a0',
  new: '\u2605',
};

/** The public web page of a gist is this address, "/" and the gist's id. */
export const GIST_WEB_BASE = 'https://gist.github.com';

/** The file a new gist starts with. GitHub refuses a gist whose only file is blank. */
export const NEW_GIST_FILENAME = 'untitled.md';

export function newGistContent(description: string): string {
  return `# ${description}\n`;
}

export function gistWebUrl(gistId: string): string {
  return `${GIST_WEB_BASE}/${gistId}`;
}

type Callback<A extends unknown[]> = ((...args: A) => void) | null;

export class GistAuthBar {
  readonly bar: HTMLDivElement;
  private readonly dot: HTMLSpanElement;
  private readonly userName: HTMLSpanElement;
  private readonly button: HTMLButtonElement;
  private deviceBox: HTMLDivElement | null = null;
  private connected = false;
  private connectCallback: Callback<[]> = null;
  private disconnectCallback: Callback<[]> = null;

  constructor(readonly container: HTMLElement) {
    this.bar = element('div', 'gist-auth-bar');
    this.bar.id = 'gist-auth-bar';
    this.dot = element('span', 'gist-status-dot');
    this.userName = element('span', 'gist-user-name');
    this.button = element('button', 'gist-auth-btn');
    this.button.id = 'gist-auth-btn';
    this.button.type = 'button';
    this.bar.append(this.dot, this.userName, this.button);
    container.prepend(this.bar);
    this.show(false, GIST_MESSAGES.notConnected);
    this.button.addEventListener('click', () => {
      if (this.connected) this.disconnectCallback?.();
      else this.connectCallback?.();
    });
  }

  onConnect(callback: () => void): void {
    this.connectCallback = callback;
  }

  onDisconnect(callback: () => void): void {
    this.disconnectCallback = callback;
  }

  /**
   * A held token counts as connected even without a name: right after a restart the back end
   * has the token but no login, and "Connect" would run a needless new sign-in.
   */
  updateState(status: AuthStatus): void {
    this.clearDeviceCode();
    if (status.signedIn) this.show(true, status.username ?? GIST_MESSAGES.connectedWithoutName);
    else this.show(false, GIST_MESSAGES.notConnected);
  }

  showDeviceCode(info: DeviceCodeInfo): void {
    this.clearDeviceCode();
    const box = element('div', 'gist-device-box');
    const code = element('code', 'gist-device-code', info.userCode);
    box.append(element('p', 'gist-device-text', GIST_MESSAGES.deviceCodePrompt), code);
    this.bar.after(box);
    this.deviceBox = box;
  }

  clearDeviceCode(): void {
    this.deviceBox?.remove();
    this.deviceBox = null;
  }

  private show(connected: boolean, text: string): void {
    this.connected = connected;
    this.dot.classList.toggle('connected', connected);
    this.userName.textContent = text;
    this.userName.title = text;
    this.button.textContent = connected ? GIST_MESSAGES.disconnect : GIST_MESSAGES.connect;
  }
}

/**
 * The mark a listed gist earns from what the cache says of it: edits GitHub has not taken
 * outrank a failure, since they are what the user could lose.
 */
export function listedGistStatus(gist: GistListEntry): GistSyncStatus {
  if (gist.dirty) return 'local-modified';
  if (gist.syncError !== null || gist.tooLargeFiles.length > 0) return 'error';
  return 'synced';
}

/** What went wrong with a gist, one reason a line; empty when nothing did. */
export function gistWarning(gist: GistListEntry): string {
  const reasons: string[] = [];
  if (gist.syncError !== null) reasons.push(gist.syncError);
  if (gist.tooLargeFiles.length > 0) reasons.push(GIST_MESSAGES.tooLargeToFetch(gist.tooLargeFiles));
  return reasons.join('\n');
}

/** Newest first by GitHub's update time; the sort is stable, so equal times keep their order. */
export function sortGistsNewestFirst(list: readonly GistListEntry[]): GistListEntry[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

export class GistTreeView {
  private readonly list: HTMLDivElement;
  private gists: GistListEntry[] = [];
  private expandedGists = new Set<string>();
  private activeGistFile: string | null = null;
  private readonly gistStatuses = new Map<string, GistSyncStatus>();
  /** The mark element of each shown gist row, so a status change touches one element. */
  private readonly marks = new Map<string, HTMLSpanElement>();
  private fileSelectCallback: Callback<[string, string]> = null;
  private expandChangeCallback: Callback<[]> = null;
  private createGistCallback: Callback<[]> = null;
  private refreshCallback: Callback<[]> = null;

  constructor(readonly container: HTMLElement) {
    const header = element('div', 'gist-list-header');
    header.id = 'gist-list-header';
    const buttons = element('div', 'gist-list-actions');
    buttons.append(
      this.headerButton('gist-new-btn', '+', 'New gist', () => this.createGistCallback?.()),
      this.headerButton('gist-sync-btn', '\u21bb', 'Sync gists', () => this.refreshCallback?.()),
    );
    header.append(element('span', 'gist-list-title', 'Gists'), buttons);
    this.list = element('div', 'gist-list');
    this.list.id = 'gist-list';
    container.append(header, this.list);
    this.list.addEventListener('click', (event) => this.handleClick(event));
    this.attachDropMarks();
  }

  onFileSelect(callback: (gistId: string, filename: string) => void): void {
    this.fileSelectCallback = callback;
  }

  onExpandChange(callback: () => void): void {
    this.expandChangeCallback = callback;
  }

  onCreateGist(callback: () => void): void {
    this.createGistCallback = callback;
  }

  onRefresh(callback: () => void): void {
    this.refreshCallback = callback;
  }

  update(list: GistListEntry[]): void {
    this.gists = [...list];
    this.render();
  }

  reset(): void {
    this.gists = [];
    this.expandedGists.clear();
    this.activeGistFile = null;
    this.gistStatuses.clear();
    this.marks.clear();
    this.list.replaceChildren();
  }

  setActiveGistFile(path: string | null): void {
    this.activeGistFile = path;
    for (const row of this.list.querySelectorAll<HTMLElement>('.gist-file-row.active')) row.classList.remove('active');
    if (path === null) return;
    for (const row of this.list.querySelectorAll<HTMLElement>('.gist-file-row')) {
      if (row.dataset.path === path) row.classList.add('active');
    }
  }

  getExpandedGists(): string[] {
    return [...this.expandedGists];
  }

  setExpandedGists(ids: string[]): void {
    this.expandedGists = new Set(ids);
    this.render();
  }

  updateGistStatus(gistId: string, status: GistSyncStatus): void {
    this.gistStatuses.set(gistId, status);
    const mark = this.marks.get(gistId);
    if (mark) setMark(mark, status);
  }

  private headerButton(id: string, label: string, title: string, action: () => void): HTMLButtonElement {
    const button = element('button', 'sidebar-header-btn gist-header-btn', label);
    button.id = id;
    button.type = 'button';
    button.title = title;
    button.addEventListener('click', action);
    return button;
  }

  private render(): void {
    this.marks.clear();
    if (this.gists.length === 0) {
      this.list.replaceChildren(element('div', 'gist-empty', GIST_MESSAGES.noGists));
      return;
    }
    // Built detached and put in whole: the page connects a finished subtree far faster than
    // it connects rows one by one.
    const rows = element('div', 'gist-list-rows');
    for (const gist of sortGistsNewestFirst(this.gists)) {
      const expanded = this.expandedGists.has(gist.id);
      rows.appendChild(this.gistRow(gist, expanded));
      if (!expanded) continue;
      for (const file of gist.files) rows.appendChild(this.fileRow(gist.id, file.filename));
    }
    this.list.replaceChildren(rows);
  }

  private gistRow(gist: GistListEntry, expanded: boolean): HTMLDivElement {
    const row = element('div', 'gist-row');
    row.dataset.gistId = gist.id;
    const mark = element('span', 'gist-sync-icon');
    setMark(mark, this.gistStatuses.get(gist.id) ?? listedGistStatus(gist));
    const warning = gistWarning(gist);
    if (warning !== '') mark.title = warning;
    this.marks.set(gist.id, mark);
    const name = element('span', 'gist-name', gist.description || GIST_MESSAGES.untitled);
    name.title = gist.description || gist.id;
    row.append(
      element('span', 'gist-arrow', expanded ? '\u25be' : '\u25b8'),
      mark,
      name,
      element('span', 'gist-visibility', gist.public ? 'public' : 'secret'),
    );
    return row;
  }

  private fileRow(gistId: string, filename: string): HTMLDivElement {
    const path = gistPath(gistId, filename);
    const row = element('div', path === this.activeGistFile ? 'gist-file-row active' : 'gist-file-row');
    row.dataset.path = path;
    row.textContent = filename;
    return row;
  }

  private handleClick(event: MouseEvent): void {
    const target = event.target instanceof Element ? event.target : null;
    const file = parseGistPath(target?.closest<HTMLElement>('.gist-file-row')?.dataset.path ?? '');
    if (file) {
      this.fileSelectCallback?.(file.gistId, file.filename);
      return;
    }
    const gistId = target?.closest<HTMLElement>('.gist-row')?.dataset.gistId;
    if (gistId === undefined) return;
    if (!this.expandedGists.delete(gistId)) this.expandedGists.add(gistId);
    this.render();
    this.expandChangeCallback?.();
  }

  /** A drag of tree files over a gist row is shown; dropping only clears the mark. */
  private attachDropMarks(): void {
    const rowOf = (event: DragEvent): HTMLElement | null =>
      event.target instanceof Element ? event.target.closest<HTMLElement>('.gist-row') : null;
    this.list.addEventListener('dragover', (event) => {
      const row = rowOf(event);
      if (!row || !event.dataTransfer?.types.includes(TREE_DRAG_TYPE)) return;
      event.preventDefault();
      row.classList.add('drop-target');
    });
    this.list.addEventListener('dragleave', (event) => {
      const row = rowOf(event);
      const into = event.relatedTarget instanceof Node ? event.relatedTarget : null;
      if (row && !(into && row.contains(into))) row.classList.remove('drop-target');
    });
    this.list.addEventListener('drop', (event) => {
      const row = rowOf(event);
      if (!row) return;
      event.preventDefault();
      row.classList.remove('drop-target');
    });
  }
}

function setMark(mark: HTMLSpanElement, status: GistSyncStatus): void {
  mark.className = `gist-sync-icon ${status}`;
  // The sign's own text node is rewritten: a status change stays one small edit in place.
  if (mark.firstChild instanceof Text) mark.firstChild.data = GIST_STATUS_MARKS[status];
  else mark.textContent = GIST_STATUS_MARKS[status];
}

export type ConflictAnswer = 'local' | 'remote' | null;

/** Asks which side of a gist changed both here and on GitHub to keep. */
export class ConflictDialog {
  private readonly shell: DialogShell;
  private readonly message: HTMLParagraphElement;
  private resolver: ((answer: ConflictAnswer) => void) | null = null;

  constructor() {
    this.shell = new DialogShell('Keep Local', () => this.answer('local'), () => this.answer(null));
    this.message = element('p', 'dialog-message');
    this.shell.body.appendChild(this.message);
    const useRemote = element('button', 'btn btn-secondary', 'Use Remote');
    useRemote.type = 'button';
    useRemote.addEventListener('click', () => this.answer('remote'));
    this.shell.confirmButton.before(useRemote);
  }

  /** `name` is shown in double quotes: a file name, or several joined by ", ". */
  open(name: string): Promise<ConflictAnswer> {
    this.answer(null);
    this.shell.setTitle('Sync Conflict');
    this.shell.overlay.querySelector('.dialog')?.setAttribute('aria-label', 'Resolve gist conflict');
    this.message.textContent = `"${name}" has been modified both locally and on GitHub. Which version do you want to keep?`;
    this.shell.show();
    this.shell.confirmButton.focus();
    return new Promise((resolve) => {
      this.resolver = resolve;
    });
  }

  private answer(value: ConflictAnswer): void {
    const resolve = this.resolver;
    if (!resolve) return;
    this.resolver = null;
    this.shell.hide();
    resolve(value);
  }
}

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
