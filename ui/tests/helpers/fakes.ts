// Fakes shared by the page tests: an in-memory back end behind window.api and recording
// stand-ins for the components the tab model drives.
import { vi } from 'vitest';
import type { TessolyApi } from '../../src/bridge/api-bridge';
import type { Components } from '../../src/state/components';
import { initComponents, initTabCallbacks, resetUiState } from '../../src/state/ui-state';
import { CHANGED_ON_DISK_ERROR } from '../../src/tabs/tabs';

export interface FakeBackend {
  files: Map<string, string>;
  api: TessolyApi;
  /** Paths whose writes fail, with the error text to answer. */
  failingWrites: Map<string, string>;
  /** Paths whose deletes fail, with the error text to answer. */
  failingDeletes: Map<string, string>;
}

export interface FakeBackendOptions {
  /**
   * Writes as the back end makes them: reads and writes answer the file's hash, and a write
   * naming one is refused once the file holds something else. Without it the fake answers no
   * hash, and the page writes unconditionally.
   */
  conditionalWrites?: boolean;
}

/** The fake's hash of a file's text: equal texts, equal hashes. */
export function fakeHash(content: string): string {
  return `hash of ${JSON.stringify(content)}`;
}

function notFaked(name: string) {
  return vi.fn(async () => {
    throw `${name} not faked`;
  });
}

/** A window.api whose file commands work on an in-memory map; everything else rejects unless replaced. */
export function installFakeBackend(
  initialFiles: Record<string, string> = {},
  options: FakeBackendOptions = {},
): FakeBackend {
  const files = new Map(Object.entries(initialFiles));
  const failingWrites = new Map<string, string>();
  const failingDeletes = new Map<string, string>();
  const api = new Proxy({} as Record<string, unknown>, {
    get(target, key: string) {
      if (!(key in target)) target[key] = notFaked(key);
      return target[key];
    },
  }) as unknown as TessolyApi;
  api.readFile = vi.fn(async (path: string) => {
    const content = files.get(path);
    if (content === undefined) throw `No such file: ${path}`;
    return options.conditionalWrites ? { content, warning: null, hash: fakeHash(content) } : { content, warning: null };
  });
  api.writeFile = vi.fn(async (path: string, content: string, expected?: string) => {
    const failure = failingWrites.get(path);
    if (failure) throw failure;
    if (options.conditionalWrites && expected !== undefined) {
      const current = files.get(path);
      if (current === undefined || fakeHash(current) !== expected) throw CHANGED_ON_DISK_ERROR;
    }
    files.set(path, content);
    return options.conditionalWrites ? { hash: fakeHash(content) } : undefined;
  });
  // Like the back end: exclusive, ".md" added to a name without it.
  api.createFile = vi.fn(async (dirPath: string, name: string) => {
    const path = `${dirPath}/${name.endsWith('.md') ? name : `${name}.md`}`;
    // The back end's text for a taken name: the system's, with its error number.
    if (files.has(path)) throw 'File exists (os error 17)';
    files.set(path, '');
    return path;
  });
  api.deleteFile = vi.fn(async (path: string) => {
    const failure = failingDeletes.get(path);
    if (failure) throw failure;
    if (!files.delete(path)) throw 'No such file or directory';
  });
  api.setSession = vi.fn(async () => {});
  api.keepUnsaved = vi.fn(async () => {});
  api.recoveredUnsaved = vi.fn(async () => ({ texts: [], from: null }));
  api.forgetRecovered = vi.fn(async () => {});
  api.gistAuthStatus = vi.fn(async () => ({ signedIn: false, username: null }));
  window.api = api;
  return { files, api, failingWrites, failingDeletes };
}

export function fakeComponents() {
  const editor = {
    text: '',
    topLine: 1,
    whenReady: vi.fn(async () => {}),
    setContent: vi.fn((text: string) => {
      editor.text = text;
    }),
    /** Texts an undoable replacement took the place of, oldest first (what Undo would bring back). */
    history: [] as string[],
    replaceContent: vi.fn((text: string) => {
      editor.history.push(editor.text);
      editor.text = text;
    }),
    getContent: () => editor.text,
    getTopLine: () => editor.topLine,
    onContentChange: vi.fn(),
    wordCount: vi.fn(() => 0),
    onCursorChange: vi.fn(),
    updateSettings: vi.fn(),
    onScroll: vi.fn(),
    scrollToLine: vi.fn(),
    placeCursorAtLine: vi.fn(),
    insertAtCursor: vi.fn(),
    onImagePaste: vi.fn(),
    focus: vi.fn(),
  };
  const treeState = { expanded: [] as string[], mode: 'tree', sort: 'name', showEmpty: true };
  const components = {
    editor,
    preview: { render: vi.fn(), whenShown: vi.fn(async () => {}), showWindow: vi.fn(), whenConverted: vi.fn(async () => {}), warmUp: vi.fn(async () => {}), revealAnchor: vi.fn(() => null), scheduleRender: vi.fn(), scrollToLine: vi.fn(), onScroll: vi.fn(), onCheckboxToggle: vi.fn(), getHtml: vi.fn(() => ''), clear: vi.fn() },
    tabBar: { update: vi.fn() },
    treeView: {
      update: vi.fn(),
      reset: vi.fn(),
      setBasePath: vi.fn(),
      setActiveFile: vi.fn(),
      pinFolder: vi.fn(),
      setExcludePackageDirs: vi.fn(),
      getExpandedDirs: () => treeState.expanded,
      setExpandedDirs: vi.fn((dirs: string[]) => (treeState.expanded = dirs)),
      getSidebarMode: () => treeState.mode,
      setSidebarMode: vi.fn((mode: string) => (treeState.mode = mode)),
      getFlatSortOrder: () => treeState.sort,
      setFlatSortOrder: vi.fn((order: string) => (treeState.sort = order)),
      getShowEmptyFolders: () => treeState.showEmpty,
      setShowEmptyFolders: vi.fn((flag: boolean) => (treeState.showEmpty = flag)),
    },
    toolbar: { setViewMode: vi.fn(), setFolderOpen: vi.fn() },
    outlinePanel: { show: vi.fn(), hide: vi.fn(), toggle: vi.fn(), isVisible: () => false, update: vi.fn() },
    gistAuthBar: { updateState: vi.fn(), showDeviceCode: vi.fn(), clearDeviceCode: vi.fn() },
    gistTreeView: {
      update: vi.fn(),
      reset: vi.fn(),
      setActiveGistFile: vi.fn(),
      getExpandedGists: () => [] as string[],
      setExpandedGists: vi.fn(),
      updateGistStatus: vi.fn(),
    },
  };
  return components;
}

export type FakeComponents = ReturnType<typeof fakeComponents>;

/** Fresh state, fake components registered, status messages and session requests recorded. */
export function setUpPage(): { components: FakeComponents; statuses: string[]; sessionSaves: { count: number } } {
  resetUiState();
  document.body.innerHTML = `
    <div id="app"><div id="sidebar"></div>
    <div id="content" data-state="empty" data-view="edit">
      <div id="empty-no-folder"></div><div id="empty-folder-open" style="display: none"></div>
      <kbd id="empty-shortcut-key"></kbd>
    </div>
    <span id="status-message">Ready</span><span id="status-info"></span></div>`;
  const components = fakeComponents();
  initComponents(components as unknown as Components);
  const statuses: string[] = [];
  const sessionSaves = { count: 0 };
  initTabCallbacks({
    onContentLoaded: () => {},
    onStatusMessage: (message) => statuses.push(message),
    onStatusInfoClear: () => {},
    onSessionSave: () => sessionSaves.count++,
  });
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0));
  return { components, statuses, sessionSaves };
}

/** Lets every already-settled promise callback run. */
export async function flushPromises(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
