// The page's one state record, the component registry, the tab layer's callbacks and the
// status bar. Every front-end module reads and writes `state` directly.
import type { Components } from './components';
import type { AppSettings, AuthStatus, FileNode, GistListEntry, SidebarSource, ViewMode } from '../bridge';
import { GIST_PREFIX } from '../common';

export interface OpenTab {
  /** A workspace file's absolute path, or a gist path; one tab per path. */
  filePath: string;
  content: string;
  /** The editor's top visible line when the tab was last left (a line number, not pixels). */
  scrollTop: number;
  dirty: boolean;
  /** Opened by a single click and replaced by the next one; never dirty. */
  preview?: boolean;
  /**
   * How many "file changed on disk" questions about it wait for an answer. While any does,
   * nothing writes the file: the other program's text would be lost.
   */
  openChangeQuestions?: number;
  /**
   * The hash of the file as the page last read or wrote it. A save is refused when the file on
   * disk is no longer that (another program wrote it), and the user is asked instead.
   */
  diskHash?: string;
}

/** Whether the user is still to say whether to reload the tab's file or keep its edits. */
export function isAwaitingChangeAnswer(tab: OpenTab): boolean {
  return (tab.openChangeQuestions ?? 0) > 0;
}

export interface UiState {
  currentFolder: string | null;
  tabs: OpenTab[];
  activeTabIndex: number;
  viewMode: ViewMode;
  settings: AppSettings | null;
  saveTimeout: ReturnType<typeof setTimeout> | null;
  sessionTimeout: ReturnType<typeof setTimeout> | null;
  systemFonts: string[];
  currentTree: FileNode[];
  cursorLine: number;
  cursorCol: number;
  wordCount: number;
  readTime: number;
  zenMode: boolean;
  navHistory: string[];
  navIndex: number;
  ipcCleanup: (() => void)[];
  gistAuthState: AuthStatus;
  gistList: GistListEntry[];
  sidebarSource: SidebarSource;
}

function initialState(): UiState {
  return {
    currentFolder: null,
    tabs: [],
    activeTabIndex: -1,
    viewMode: 'edit',
    settings: null,
    saveTimeout: null,
    sessionTimeout: null,
    systemFonts: [],
    currentTree: [],
    cursorLine: 1,
    cursorCol: 1,
    wordCount: 0,
    readTime: 1,
    zenMode: false,
    navHistory: [],
    navIndex: -1,
    ipcCleanup: [],
    gistAuthState: { signedIn: false, username: null },
    gistList: [],
    sidebarSource: 'local',
  };
}

export const state: UiState = initialState();

/** Puts the state back as at page load (used by tests between cases). */
export function resetUiState(): void {
  if (state.saveTimeout) clearTimeout(state.saveTimeout);
  if (state.sessionTimeout) clearTimeout(state.sessionTimeout);
  Object.assign(state, initialState());
  registry = {};
}

let registry: Partial<Components> = {};

export function initComponents(components: Components): void {
  registry = { ...components };
}

function component<K extends keyof Components>(key: K): Components[K] {
  const found = registry[key];
  if (!found) throw new Error(`${key} accessed before initComponents()`);
  return found;
}

export const getEditor = () => component('editor');
export const getPreview = () => component('preview');
export const getTabBar = () => component('tabBar');
export const getTreeView = () => component('treeView');
export const getToolbar = () => component('toolbar');
export const getOutlinePanel = () => component('outlinePanel');
export const getGistAuthBar = () => component('gistAuthBar');
export const getGistTreeView = () => component('gistTreeView');

export interface TextPrompt {
  prompt(title: string, initial: string, message?: string, selectedEnd?: number): Promise<string | null>;
}

export interface TabCallbacks {
  onContentLoaded: (text: string) => void;
  onStatusMessage: (message: string) => void;
  onStatusInfoClear: () => void;
  onSessionSave: () => void;
  /** A save found the file changed by another program since the page read it; nothing was written. */
  onChangedOnDisk?: (path: string) => void;
  promptDialog?: TextPrompt;
  /** A restored session names the sidebar's source (local files or gists) to show. */
  onSidebarSource?: (source: SidebarSource) => void;
}

const doNothing = (): void => {};

export const tabCallbacks: TabCallbacks = {
  onContentLoaded: doNothing,
  onStatusMessage: doNothing,
  onStatusInfoClear: doNothing,
  onSessionSave: doNothing,
};

export function initTabCallbacks(callbacks: TabCallbacks): void {
  Object.assign(tabCallbacks, callbacks);
}

/** Where the documents shown in the page are rendered: their ids are theirs, not the page's. */
const RENDERED_DOCUMENT = '.preview-content';

/**
 * The page's own element with `id`. A document's heading may carry the same id (one titled
 * "Status message" gets "status-message"), and the preview comes first in the page, so the
 * rendered document's elements are passed over.
 */
export function byId(id: string): HTMLElement | null {
  const first = document.getElementById(id);
  if (first === null || first.closest(RENDERED_DOCUMENT) === null) return first;
  for (const candidate of document.querySelectorAll<HTMLElement>(`[id="${id}"]`)) {
    if (candidate.closest(RENDERED_DOCUMENT) === null) return candidate;
  }
  return null;
}

/** Shows a status line message. */
export function setStatus(text: string): void {
  const element = byId('status-message');
  if (element) element.textContent = text;
}

export function statusText(): string {
  return byId('status-message')?.textContent ?? '';
}

const STATUS_SEPARATOR = ' \u00b7 ';

export function refreshStatusInfo(): void {
  const element = byId('status-info');
  if (!element) return;
  if (state.activeTabIndex < 0 || state.activeTabIndex >= state.tabs.length) {
    element.textContent = '';
    return;
  }
  // A document without words takes no time to read: it shows no reading time at all.
  const reading = state.wordCount > 0 ? `${STATUS_SEPARATOR}${state.readTime} min read` : '';
  element.textContent =
    `Ln ${state.cursorLine}, Col ${state.cursorCol}` +
    `${STATUS_SEPARATOR}${state.wordCount.toLocaleString()} words` +
    reading;
}

/** Average silent reading speed used for the reading-time estimate. */
const WORDS_PER_MINUTE = 225;

/** A word count the editor keeps up to date as it is typed; the status line is redrawn only when it changed. */
export function showWordCount(count: number): void {
  if (count !== state.wordCount) setWordCount(count);
}

function setWordCount(count: number): void {
  state.wordCount = count;
  state.readTime = Math.max(1, Math.ceil(count / WORDS_PER_MINUTE));
  refreshStatusInfo();
}

function isMacPlatform(): boolean {
  return navigator.platform.toUpperCase().includes('MAC');
}

export function updateEmptyState(): void {
  const noFolder = byId('empty-no-folder');
  const folderOpen = byId('empty-folder-open');
  const hasFolder = state.currentFolder !== null;
  if (noFolder) noFolder.style.display = hasFolder ? 'none' : '';
  if (folderOpen) folderOpen.style.display = hasFolder ? '' : 'none';
  const key = byId('empty-shortcut-key');
  if (key) key.textContent = isMacPlatform() ? '\u2318P' : 'Ctrl+P';
}

export type ContentState = 'empty' | 'active';

export function setContentState(value: ContentState): void {
  byId('content')?.setAttribute('data-state', value);
}

export function isGistPath(path: string): boolean {
  return path.startsWith(GIST_PREFIX);
}

export function parseGistPath(path: string): { gistId: string; filename: string } | null {
  if (!isGistPath(path)) return null;
  const rest = path.slice(GIST_PREFIX.length);
  const slash = rest.indexOf('/');
  if (slash < 0) return null;
  return { gistId: rest.slice(0, slash), filename: rest.slice(slash + 1) };
}

export function gistPath(gistId: string, filename: string): string {
  return GIST_PREFIX + gistId + '/' + filename;
}
