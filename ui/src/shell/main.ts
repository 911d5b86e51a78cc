// The start-up routine: creates the components, wires their callbacks to the actions,
// subscribes to the back end's events and the menu, installs keys, resizers and the file
// drop, restores the session and reveals the page.
// It is the one module that knows every component, and so longer than the others: split, the
// wiring would be spread over modules that each import several components.
import { Editor } from '../editor';
import { Preview, setupPreviewLinks, setupSplitScrollSync } from '../preview';
import {
  activeFilePath,
  activeTab,
  closeRequested,
  closeTab,
  createNewFile,
  documentFolder,
  ExternalChangeDialog,
  keepUnsavedSoon,
  markActiveEdited,
  moveTab,
  navigateBack,
  navigateForward,
  offerRecoveredTexts,
  openFile,
  openFolderFromDialog,
  pinActiveTab,
  restoreSession,
  saveActiveTab,
  scheduleAutosave,
  scheduleSessionSave,
  switchToTab,
  TAB_MESSAGES,
  TabBar,
} from '../tabs';
import { Toolbar } from './toolbar';
import * as workspace from '../workspace';
import { ChoiceDialog, ConfirmDialog, PromptDialog, SettingsDialog, ShortcutsDialog } from '../dialogs';
import {
  jumpToLine,
  MergeDialog,
  onMergeFiles,
  onSplitFile,
  openSearchResult,
  OutlinePanel,
  QuickPicker,
  refreshOutline,
  SearchPanel,
  showFilePicker,
  showOutlinePicker,
  SplitDialog,
  toggleFolderSearch,
  toggleOutlinePanel,
} from '../tools';
import * as gists from '../gists';
import * as exportImport from '../exports';
import {
  byId,
  getEditor,
  getGistAuthBar,
  getGistTreeView,
  getOutlinePanel,
  getPreview,
  getTreeView,
  gistPath,
  initActions,
  initComponents,
  initTabCallbacks,
  isGistPath,
  refreshStatusInfo,
  setStatus,
  showWordCount,
  state,
  updateEmptyState,
} from '../state';
import { applySettings, setViewMode } from './appearance';
import { watchSystemTheme } from './themes';
import { attachResizer, installKeyboardShortcuts } from './layout-keys';
import { hideZenSidebar, isZenMode, toggleZenMode } from './zen-mode';
import { type AppSettings, type AuthStatus, isViewMode, type SessionState, setBeforeCloseHandler } from '../bridge';
import { afterNextPaint, dirname, flattenFiles, toggleTaskMarker } from '../common';
import { setupSidebarSourceTabs, showSidebarSource, type SidebarPanels } from './sidebar-tabs';

export const STARTUP_MESSAGES = {
  restoring: 'Restoring session\u2026',
  unexpected: 'An unexpected error occurred',
  unexpectedWith: (summary: string) => `An unexpected error occurred: ${summary}`,
  pastedImage: (path: string) => `Pasted image: ${path}`,
  imageFailed: 'Failed to save image',
  settingsSaved: 'Settings saved',
} as const;

export const WATCH_MESSAGES = {
  limitReached: (setting: string) =>
    `Changes in part of this folder are not followed: the system's limit on watched folders (${setting}) is reached`,
} as const;

/** The watch limit's warning, once the back end has told of it (it tells once a folder). */
let watchLimitWarning: string | null = null;

/** The most of a failure's text the status line shows. */
const FAILURE_SUMMARY_CHARACTERS = 120;

/** Sizes of the three pane resizers, in pixels. */
const SIDEBAR_WIDTH = { min: 150, max: 500 };
const EDITOR_PANE_MIN_WIDTH = 200;
const OUTLINE_WIDTH = { min: 120, max: 400 };

/** Dialogs created once when the script loads, before the start-up routine runs. */
interface PageDialogs {
  quickPicker: QuickPicker;
  settingsDialog: SettingsDialog;
  promptDialog: PromptDialog;
  confirmDialog: ConfirmDialog;
  shortcutsDialog: ShortcutsDialog;
  contextMenu: workspace.ContextMenu;
  splitDialog: SplitDialog;
  mergeDialog: MergeDialog;
  conflictDialog: gists.ConflictDialog;
  externalChangeDialog: ExternalChangeDialog;
  choiceDialog: ChoiceDialog;
}

function requireElement(id: string): HTMLElement {
  const found = byId(id);
  if (!found) throw new Error(`page element #${id} missing`);
  return found;
}

export function createPageDialogs(): PageDialogs {
  return {
    quickPicker: new QuickPicker(requireElement('quick-picker')),
    settingsDialog: new SettingsDialog(requireElement('settings-dialog')),
    promptDialog: new PromptDialog(),
    confirmDialog: new ConfirmDialog(),
    shortcutsDialog: new ShortcutsDialog(),
    contextMenu: new workspace.ContextMenu(),
    splitDialog: new SplitDialog(),
    mergeDialog: new MergeDialog(),
    conflictDialog: new gists.ConflictDialog(),
    // Above the document panes, below the tab bar: where the user is looking when it comes.
    externalChangeDialog: new ExternalChangeDialog(byId('content') ?? document.body, byId('content-panes')),
    choiceDialog: new ChoiceDialog(),
  };
}

interface CreatedComponents {
  editor: Editor;
  preview: Preview;
  toolbar: Toolbar;
  treeView: workspace.TreeView;
  tabBar: TabBar;
  outlinePanel: OutlinePanel;
  searchPanel: SearchPanel;
  gistAuthBar: gists.GistAuthBar;
  gistTreeView: gists.GistTreeView;
}

function createComponents(settings: AppSettings, panels: SidebarPanels): CreatedComponents {
  return {
    editor: new Editor(requireElement('editor-pane'), settings),
    preview: new Preview(requireElement('preview-pane')),
    toolbar: new Toolbar(requireElement('toolbar')),
    treeView: new workspace.TreeView(panels.localPanel),
    tabBar: new TabBar(requireElement('tab-bar')),
    outlinePanel: new OutlinePanel(requireElement('outline-pane')),
    searchPanel: new SearchPanel(panels.localPanel),
    gistAuthBar: new gists.GistAuthBar(panels.gistPanel),
    gistTreeView: new gists.GistTreeView(panels.gistPanel),
  };
}

function refreshOutlineIfVisible(): void {
  if (getOutlinePanel().isVisible()) refreshOutline();
}

function renderActivePreview(text: string): void {
  const tab = activeTab();
  if (tab) getPreview().render(text, documentFolder(tab.filePath));
}

/** The preview follows typing in the next frame, so the editor draws the keystroke first. */
function scheduleActivePreview(text: string): void {
  const tab = activeTab();
  if (tab) getPreview().scheduleRender(text, documentFolder(tab.filePath));
}

function openSettingsDialog(dialogs: PageDialogs): void {
  if (state.settings) dialogs.settingsDialog.open(state.settings, state.systemFonts);
}

function wireToolbar(toolbar: Toolbar, dialogs: PageDialogs): void {
  toolbar.onOpenFolder(() => void openFolderFromDialog());
  toolbar.onNewFile(() => void createNewFile());
  toolbar.onViewModeChange((mode) => setViewMode(mode));
  toolbar.onSettingsClick(() => openSettingsDialog(dialogs));
  requireElement('toolbar').addEventListener('mouseleave', () => {
    if (state.zenMode) byId('toolbar')?.classList.remove('zen-toolbar-visible');
  });
}

async function savePackageFolderFilter(excludePackageDirs: boolean): Promise<void> {
  if (!state.settings) return;
  state.settings = { ...state.settings, excludePackageDirs };
  await window.api.setSettings(state.settings);
  if (state.currentFolder === null) return;
  // Restoring the folder restarts the watcher with the new filter.
  const reply = await window.api.restoreFolder(state.currentFolder);
  if (!reply) return;
  state.currentTree = reply.tree;
  getTreeView().update(reply.tree);
}

/** The settings dialog's Save: store, apply, and re-read the tree when a file filter changed. */
export async function saveSettingsFromDialog(settings: AppSettings): Promise<void> {
  const previous = state.settings;
  const filterChanged =
    previous?.showPlainText !== settings.showPlainText || previous?.excludePackageDirs !== settings.excludePackageDirs;
  await window.api.setSettings(settings);
  state.settings = settings;
  applySettings(settings);
  if (filterChanged && state.currentFolder !== null) {
    const reply = await window.api.restoreFolder(state.currentFolder);
    if (reply) {
      state.currentTree = reply.tree;
      getTreeView().update(reply.tree);
    }
  }
  setStatus(STARTUP_MESSAGES.settingsSaved);
}

function wireTreeView(treeView: workspace.TreeView): void {
  treeView.onFileSelect((path) => {
    void openFile(path, true, true);
    hideZenSidebar();
  });
  treeView.onFileDblClick(() => pinActiveTab());
  treeView.onExpandChange(() => scheduleSessionSave());
  treeView.onModeChange(() => scheduleSessionSave());
  treeView.onSortChange(() => scheduleSessionSave());
  treeView.onShowEmptyFoldersChange(() => scheduleSessionSave());
  treeView.onFileMoveRequest((paths, destination) => void workspace.moveFiles(paths, destination));
  treeView.onExcludePackageDirsChange((flag) => void savePackageFolderFilter(flag));
}

function wireContextMenus(dialogs: PageDialogs, panels: SidebarPanels, treeView: workspace.TreeView): void {
  dialogs.contextMenu.attachToSidebar(
    panels.localPanel,
    {
      onRename: (path) => void workspace.onRename(path),
      onDelete: (path) => void workspace.onDelete(path),
      onDeleteMultiple: (paths) => void workspace.onDeleteMultiple(paths),
      onDeleteFolder: (folder) => void workspace.onDeleteFolder(folder),
      onCreateFolder: (folder) => void workspace.onCreateFolder(folder),
      onCreateFile: (folder) => void workspace.onCreateFile(folder),
      onSplitFile: (path) => void onSplitFile(path),
      onMergeFiles: (paths) => void onMergeFiles(paths),
      onConvertToMarkdown: (path) => void workspace.onConvertToMarkdown(path),
    },
    () => treeView.getSelectedFiles(),
    () => state.currentFolder,
  );
  dialogs.contextMenu.attachToGistSidebar(panels.gistPanel, {
    onSync: () => void gists.syncGists(),
    onDelete: (gistId) => void gists.deleteGist(gistId),
    onCopyUrl: (gistId) => void gists.copyGistUrl(gistId),
    onOpenInBrowser: (gistId) => void gists.openGistInBrowser(gistId),
    onCreateGist: () => void gists.createGist(),
  });
}

function wireSidePanels(components: CreatedComponents): void {
  components.outlinePanel.onSelect(jumpToLine);
  components.searchPanel.onSearch((query) =>
    window.api.searchFolder(
      flattenFiles(state.currentTree).map((file) => file.path),
      query,
    ),
  );
  components.searchPanel.onSelect((path, line) => void openSearchResult(path, line));
  components.searchPanel.onClose(() => byId('sidebar')?.setAttribute('data-mode', ''));
  components.gistAuthBar.onConnect(() => void gists.signInToGitHub());
  components.gistAuthBar.onDisconnect(() => void gists.signOutOfGitHub());
  components.gistTreeView.onFileSelect((gistId, filename) => void openFile(gistPath(gistId, filename)));
  components.gistTreeView.onExpandChange(() => scheduleSessionSave());
  components.gistTreeView.onCreateGist(() => void gists.createGist());
  components.gistTreeView.onRefresh(() => void gists.syncGists());
}

function wireTabBar(tabBar: TabBar): void {
  tabBar.onSelect((path) => {
    const index = state.tabs.findIndex((tab) => tab.filePath === path);
    if (index >= 0) switchToTab(index);
  });
  tabBar.onClose((path) => void closeTab(path));
  tabBar.onPin(() => pinActiveTab());
  tabBar.onReorder((from, to) => moveTab(from, to));
}

async function pasteImage(base64: string): Promise<void> {
  const path = activeFilePath();
  if (path === null || isGistPath(path)) return;
  try {
    const saved = await window.api.saveImage(dirname(path), base64);
    getEditor().insertAtCursor(`![](${saved})`);
    setStatus(STARTUP_MESSAGES.pastedImage(saved));
  } catch (error) {
    console.warn('Saving a pasted image failed:', error);
    setStatus(STARTUP_MESSAGES.imageFailed);
  }
}

function wireEditor(editor: Editor): void {
  editor.onContentChange((text) => {
    markActiveEdited(text);
    showWordCount(editor.wordCount());
    refreshOutlineIfVisible();
    if (state.viewMode === 'split') scheduleActivePreview(text);
    scheduleAutosave();
    keepUnsavedSoon();
  });
  editor.onCursorChange((line, column) => {
    state.cursorLine = line;
    state.cursorCol = column;
    refreshStatusInfo();
  });
  editor.onImagePaste((base64) => void pasteImage(base64));
}

/** A ticked box in the preview rewrites its task marker in the source. */
function toggleTaskFromPreview(index: number, checked: boolean): void {
  const editor = getEditor();
  const text = editor.getContent();
  const updated = toggleTaskMarker(text, index, checked);
  if (updated === text) return;
  editor.setContent(updated);
  markActiveEdited(updated);
  if (state.viewMode === 'preview' || state.viewMode === 'split') renderActivePreview(updated);
  scheduleAutosave();
}

function subscribeToEvents(dialogs: PageDialogs): void {
  const api = window.api;
  watchLimitWarning = null;
  const menu = (id: string, handler: (...args: unknown[]) => void): (() => void) => api.onMenuAction(id, handler);
  state.ipcCleanup.push(
    api.onTreeUpdate((tree) => {
      state.currentTree = tree;
      getTreeView().update(tree);
    }),
    api.onFileModified((paths) => void workspace.handleFilesModified(paths, dialogs.externalChangeDialog)),
    api.onWatchLimitReached((setting) => {
      watchLimitWarning = WATCH_MESSAGES.limitReached(setting);
      setStatus(watchLimitWarning);
    }),
    api.onSettingsChanged((settings) => {
      state.settings = settings;
      applySettings(settings);
      getTreeView().setExcludePackageDirs(settings.excludePackageDirs);
    }),
    menu('open-folder', () => void openFolderFromDialog()),
    menu('new-file', () => void createNewFile()),
    menu('save', () => void saveActiveTab()),
    menu('settings', () => openSettingsDialog(dialogs)),
    menu('view-mode', (mode) => {
      if (isViewMode(mode)) setViewMode(mode);
    }),
    menu('shortcuts', () => dialogs.shortcutsDialog.open()),
    menu('import-markdown', () => void exportImport.importMarkdownAction()),
    menu('import-docx', () => void exportImport.importDocxAction()),
    menu('import-pdf', () => void exportImport.importPdfAction()),
    menu('export-html', () => void exportImport.exportHtmlAction()),
    menu('export-pdf', () => void exportImport.exportPdfAction()),
    menu('export-docx', () => void exportImport.exportDocxAction()),
    menu('zen-mode', () => toggleZenMode()),
    menu('toggle-outline', () => toggleOutlinePanel()),
    api.onGistDeviceCode((info) => getGistAuthBar().showDeviceCode(info)),
    api.onGistAuthChanged((status) => {
      state.gistAuthState = status;
      getGistAuthBar().updateState(status);
    }),
    api.onGistSynced(() => {
      void window.api.gistList().then((list) => {
        state.gistList = list;
        getGistTreeView().update(list);
      });
    }),
  );
}

function installKeys(dialogs: PageDialogs): void {
  installKeyboardShortcuts(
    {
      closeActiveTab: () => {
        const path = activeFilePath();
        if (path !== null) void closeTab(path);
      },
      showFilePicker,
      showOutlinePicker,
      toggleOutlinePanel,
      toggleZenMode,
      isZenMode,
      navigateBack: () => void navigateBack(),
      navigateForward: () => void navigateForward(),
      exportHtml: () => void exportImport.exportHtmlAction(),
      toggleFolderSearch,
      copyPreviewHtml: () => void exportImport.copyPreviewHtml(),
      setViewMode,
    },
    dialogs.quickPicker,
  );
}

function wireStatusBarViewButtons(): void {
  document.querySelectorAll<HTMLElement>('#view-mode-switcher .view-mode-btn').forEach((button) => {
    button.addEventListener('click', () => {
      if (isViewMode(button.dataset.mode)) setViewMode(button.dataset.mode);
    });
  });
}

function attachResizers(): void {
  attachResizer(requireElement('sidebar-resize'), requireElement('sidebar'), 'left', SIDEBAR_WIDTH.min, SIDEBAR_WIDTH.max);
  attachResizer(
    requireElement('split-resize'),
    requireElement('editor-pane'),
    'left',
    EDITOR_PANE_MIN_WIDTH,
    undefined,
    requireElement('content-panes'),
  );
  attachResizer(requireElement('outline-resize'), requireElement('outline-pane'), 'right', OUTLINE_WIDTH.min, OUTLINE_WIDTH.max);
}

/** What went wrong, in a few words the status line can hold. */
export function failureSummary(reason: unknown): string {
  const text = reason instanceof Error ? reason.message : typeof reason === 'string' ? reason : String(reason);
  const line = text.split('\n', 1)[0].trim();
  return line.length > FAILURE_SUMMARY_CHARACTERS ? `${line.slice(0, FAILURE_SUMMARY_CHARACTERS - 1)}\u2026` : line;
}

/** A failure no code handled: logged whole, and named in the status line. */
function installUnhandledRejectionHandler(): void {
  const report = (reason: unknown) => {
    console.error('Unhandled failure:', reason);
    const summary = failureSummary(reason);
    setStatus(summary === '' ? STARTUP_MESSAGES.unexpected : STARTUP_MESSAGES.unexpectedWith(summary));
  };
  window.addEventListener('unhandledrejection', (event) => report(event.reason));
  window.addEventListener('error', (event) => report(event.error ?? event.message));
}


function startupViewMode(session: { lastFolder: string | null; viewMode: string }, settings: AppSettings): string {
  return session.lastFolder ? session.viewMode : settings.defaultViewMode;
}

/** The installed font families; without them the settings dialog lists only the current ones. */
async function installedFonts(): Promise<string[]> {
  try {
    return await window.api.listFonts();
  } catch (error) {
    console.warn('Listing the installed fonts failed:', error);
    return [];
  }
}

/** What the start-up asks the back end before anything else, with the answers to come. */
export interface StartupQuestions {
  /** The settings, the session and the installed fonts (an empty list when they cannot be listed). */
  records: Promise<[AppSettings, SessionState, string[]]>;
  /** The gist connection's state, the session restore's first question; the restore handles its failure. */
  gistStatus: Promise<AuthStatus>;
}

/**
 * Asks for the settings, the session, the installed fonts and the gist connection's state
 * together: the host answers them one after the other, without a round trip between, while
 * the page goes on building itself.
 */
export function askStartupQuestions(): StartupQuestions {
  const records = Promise.all([window.api.getSettings(), window.api.getSession(), installedFonts()]);
  const gistStatus = window.api.gistAuthStatus();
  // Its answer waits for the restore, which handles a failure: it must not count as unhandled meanwhile.
  gistStatus.catch(() => undefined);
  return { records, gistStatus };
}

/**
 * Runs once when the script has loaded. The page's script asks its questions before it
 * makes the dialogs, so the answers are on their way meanwhile.
 */
export async function startApp(
  dialogs: PageDialogs = createPageDialogs(),
  questions: StartupQuestions = askStartupQuestions(),
): Promise<void> {
  const [settings, session, systemFonts] = await questions.records;
  state.settings = settings;
  state.systemFonts = systemFonts;

  const panels = setupSidebarSourceTabs(() => scheduleSessionSave());
  const components = createComponents(settings, panels);
  initComponents(components);
  initTabCallbacks({
    onContentLoaded: () => {
      // The editor counted the words as it took the text.
      showWordCount(getEditor().wordCount());
      refreshOutlineIfVisible();
    },
    onStatusMessage: setStatus,
    onStatusInfoClear: refreshStatusInfo,
    onSessionSave: scheduleSessionSave,
    onSidebarSource: showSidebarSource,
    // The same question as for a change the folder watcher reports.
    onChangedOnDisk: (path) => void workspace.handleFilesModified([path], dialogs.externalChangeDialog),
    promptDialog: dialogs.promptDialog,
  });
  initActions({
    setStatus,
    quickPicker: dialogs.quickPicker,
    searchPanel: components.searchPanel,
    promptDialog: dialogs.promptDialog,
    confirmDialog: dialogs.confirmDialog,
    splitDialog: dialogs.splitDialog,
    mergeDialog: dialogs.mergeDialog,
  });
  gists.initGistActions({
    promptDialog: dialogs.promptDialog,
    confirmDialog: dialogs.confirmDialog,
    conflictDialog: dialogs.conflictDialog,
  });

  applySettings(settings);
  setViewMode(startupViewMode(session, settings));
  getTreeView().setExcludePackageDirs(settings.excludePackageDirs);

  wireToolbar(components.toolbar, dialogs);
  wireTreeView(components.treeView);
  wireContextMenus(dialogs, panels, components.treeView);
  wireSidePanels(components);
  wireTabBar(components.tabBar);
  wireEditor(components.editor);
  components.preview.onCheckboxToggle(toggleTaskFromPreview);
  setupSplitScrollSync(components.editor, components.preview, state);
  dialogs.settingsDialog.onSave(saveSettingsFromDialog);

  subscribeToEvents(dialogs);
  installKeys(dialogs);
  wireStatusBarViewButtons();
  watchSystemTheme(() => state.settings?.theme);
  updateEmptyState();
  byId('empty-open-btn')?.addEventListener('click', () => void openFolderFromDialog());
  void workspace.setupFileDrop(requireElement('app'), (path) => void openFile(path));
  setupPreviewLinks(requireElement('preview-pane'), {
    openExternal: (url) => window.api.openExternal(url),
    activeFilePath,
    openFile: (path) => openFile(path),
    whenPreviewShown: () => getPreview().whenConverted(),
    revealAnchor: (id) => getPreview().revealAnchor(id),
    glideToAnchor: (id) => getPreview().glideToAnchor(id),
  });
  attachResizers();
  installUnhandledRejectionHandler();
  setBeforeCloseHandler((mode) => closeRequested(mode, dialogs.choiceDialog));

  setStatus(STARTUP_MESSAGES.restoring);
  mark('tessoly-restore');
  try {
    await restoreSession(session, questions.gistStatus);
  } catch (error) {
    // Reported like every other unhandled failure; the page is revealed all the same.
    void Promise.reject(error);
  } finally {
    // The watch limit, told once while the folder was restored, outlasts the restore's routine
    // messages (the name of each tab it opens); otherwise, when nothing restored said anything
    // else, the start is over.
    if (watchLimitWarning !== null) setStatus(watchLimitWarning);
    else if (byId('status-message')?.textContent === STARTUP_MESSAGES.restoring) setStatus(TAB_MESSAGES.ready);
    requireElement('app').classList.add('ready');
    markFirstFrame();
    // What a stopped page or an earlier run could not save is offered back once the page shows.
    void offerRecoveredTexts(dialogs.choiceDialog);
    afterFirstFrame(() => {
      void components.editor.whenReady();
      // Every render needs the converter; fetched now, the first one rarely waits for it, and
      // warmed up in idle time, the first one does not run its code cold.
      void components.preview.warmUp();
    });
  }
}

/** Runs `task` once the frame that shows the page has been drawn. */
function afterFirstFrame(task: () => void): void {
  if (typeof requestAnimationFrame !== 'function') return task();
  afterNextPaint(task);
}

/** A mark for the start-up benchmark, which prints where the start-up's time goes. */
export function mark(name: string): void {
  if (typeof performance.mark === 'function') performance.mark(name);
}

/** Marks for the start-up benchmark: the page revealed, and the frame that shows it drawn. */
function markFirstFrame(): void {
  if (typeof requestAnimationFrame !== 'function') return;
  mark('tessoly-ready');
  afterFirstFrame(() => mark('tessoly-first-frame'));
}
