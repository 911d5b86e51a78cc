import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { openFile } from '../src/tabs/tabs';
import { flushSessionSave, saveSessionNow, restoreSession, scheduleSessionSave } from '../src/tabs/session';
import { SESSION_SAVE_DELAY_MS } from '../src/common/text-utils';
import type { SessionState } from '../src/bridge/schemas';

let backend: FakeBackend;
let components: FakeComponents;

function session(overrides: Partial<SessionState> = {}): SessionState {
  return {
    lastFolder: '/w',
    lastFile: null,
    viewMode: 'edit',
    expandedDirs: [],
    sidebarMode: 'tree',
    flatSortOrder: 'name',
    ...overrides,
  };
}

beforeEach(() => {
  vi.useFakeTimers();
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B', '/w/c.md': 'C' });
  ({ components } = setUpPage());
  backend.api.restoreFolder = vi.fn(async (folder: string) => ({ folder, tree: [] }));
});

afterEach(() => {
  vi.useRealTimers();
});

describe('session save', () => {
  it('stores the session 500 ms after the last request', async () => {
    scheduleSessionSave();
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS - 1);
    scheduleSessionSave();
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS - 1);
    expect(backend.api.setSession).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.api.setSession).toHaveBeenCalledTimes(1);
  });

  it('lists file and gist tabs apart with the active one counted in its own list', async () => {
    backend.api.gistReadFile = vi.fn(async () => 'gist text');
    state.currentFolder = '/w';
    await openFile('/w/a.md');
    await openFile('gist://g1/notes.md');
    await openFile('/w/b.md');
    components.editor.topLine = 7;
    await saveSessionNow();
    expect(vi.mocked(backend.api.setSession).mock.calls[0][0]).toMatchObject({
      lastFolder: '/w',
      lastFile: '/w/b.md',
      openTabs: [
        { filePath: '/w/a.md', scrollTop: 1 },
        { filePath: '/w/b.md', scrollTop: 7 },
      ],
      activeTabIndex: 1,
      openGistTabs: [{ gistId: 'g1', filename: 'notes.md', scrollTop: 1 }],
      activeGistTabIndex: 0,
    });
  });

  it('writes a pending save at once when asked to flush (window closing)', async () => {
    scheduleSessionSave();
    await flushSessionSave();
    expect(backend.api.setSession).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS);
    expect(backend.api.setSession).toHaveBeenCalledTimes(1);
  });
});

describe('session restore', () => {
  it('restores gist tabs first, then file tabs, and activates by the file tab index', async () => {
    const calls: string[] = [];
    backend.api.gistAuthStatus = vi.fn(async () => ({ signedIn: true, username: null }));
    backend.api.gistList = vi.fn(async () => []);
    backend.api.gistReadFile = vi.fn(async (id: string, name: string) => {
      calls.push(`gist ${id}/${name}`);
      return `${id}`;
    });
    vi.mocked(backend.api.restoreFolder).mockImplementation(async (folder) => {
      calls.push(`folder ${folder}`);
      return { folder, tree: [] };
    });
    vi.mocked(backend.api.readFile).mockImplementation(async (path) => {
      calls.push(`file ${path}`);
      return { content: path, warning: null };
    });
    await restoreSession(
      session({
        openGistTabs: [
          { gistId: 'g1', filename: 'x.md', scrollTop: 0 },
          { gistId: 'g2', filename: 'y.md', scrollTop: 0 },
        ],
        openTabs: [
          { filePath: '/w/a.md', scrollTop: 3 },
          { filePath: '/w/b.md', scrollTop: 9 },
          { filePath: '/w/c.md', scrollTop: 0 },
        ],
        activeTabIndex: 1,
      }),
    );
    expect(calls).toEqual(['gist g1/x.md', 'gist g2/y.md', 'folder /w', 'file /w/a.md', 'file /w/b.md', 'file /w/c.md']);
    expect(state.activeTabIndex).toBe(3);
    expect(state.tabs[3]).toMatchObject({ filePath: '/w/b.md', scrollTop: 9, dirty: false });
    expect(document.getElementById('content')!.dataset.state).toBe('active');
    await vi.advanceTimersByTimeAsync(1);
    expect(components.editor.scrollToLine).toHaveBeenCalledWith(9);
  });

  it('opens the last file when no tabs were stored, and skips unreadable tabs', async () => {
    await restoreSession(session({ lastFile: '/w/b.md' }));
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/b.md']);
    setUpPage();
    await restoreSession(session({ openTabs: [{ filePath: '/w/gone.md', scrollTop: 0 }, { filePath: '/w/a.md', scrollTop: 0 }] }));
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/a.md']);
  });

  it('restores the tree view state before the folder and the expanded folders when stored', async () => {
    await restoreSession(session({ sidebarMode: 'flat', flatSortOrder: 'date', showEmptyFolders: false, expandedDirs: ['/w/d'] }));
    expect(components.treeView.setSidebarMode).toHaveBeenCalledWith('flat');
    expect(components.treeView.setFlatSortOrder).toHaveBeenCalledWith('date');
    expect(components.treeView.setShowEmptyFolders).toHaveBeenCalledWith(false);
    expect(components.treeView.setExpandedDirs).toHaveBeenCalledWith(['/w/d']);
    expect(state.currentFolder).toBe('/w');
    expect(components.toolbar.setFolderOpen).toHaveBeenCalledWith(true);
  });

  it('ends with the empty state when the folder no longer exists', async () => {
    vi.mocked(backend.api.restoreFolder).mockResolvedValue(null);
    await restoreSession(session({ openTabs: [{ filePath: '/w/a.md', scrollTop: 0 }] }));
    expect(state.currentFolder).toBeNull();
    expect(state.tabs).toEqual([]);
    expect(backend.api.readFile).not.toHaveBeenCalled();
  });

  it('goes on without gists when the gist service fails', async () => {
    backend.api.gistAuthStatus = vi.fn(async () => {
      throw 'command gist_auth_status not found';
    });
    await restoreSession(session({ lastFile: '/w/a.md' }));
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/a.md']);
  });

  it.each([
    ['signed in', () => Promise.resolve({ signedIn: true, username: 'me' }), 1],
    ['failed', () => Promise.reject('command gist_auth_status not found'), 0],
  ])('takes the gist connection asked for before the restore (%s) without asking again', async (_, ask, lists) => {
    const asked = ask();
    asked.catch(() => undefined);
    backend.api.gistList = vi.fn(async () => []);
    await restoreSession(session({ lastFile: '/w/a.md' }), asked);
    expect(backend.api.gistAuthStatus).not.toHaveBeenCalled();
    expect(backend.api.gistList).toHaveBeenCalledTimes(lists);
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/a.md']);
  });

  it('stores no session that comes due while the restore runs', async () => {
    let finishRestore: (value: { folder: string; tree: [] }) => void = () => {};
    vi.mocked(backend.api.restoreFolder).mockImplementation(() => new Promise((resolve) => (finishRestore = resolve)));
    const restore = restoreSession(session({ lastFile: '/w/a.md' }));
    scheduleSessionSave();
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS);
    finishRestore({ folder: '/w', tree: [] });
    await restore;
    expect(backend.api.setSession).not.toHaveBeenCalled();
    scheduleSessionSave();
    await vi.advanceTimersByTimeAsync(SESSION_SAVE_DELAY_MS);
    expect(backend.api.setSession).toHaveBeenCalledTimes(1);
  });

  it('shows restored gist tabs when there is no folder', async () => {
    backend.api.gistAuthStatus = vi.fn(async () => ({ signedIn: true, username: 'me' }));
    backend.api.gistList = vi.fn(async () => []);
    backend.api.gistReadFile = vi.fn(async () => 'g');
    await restoreSession(
      session({
        lastFolder: null,
        openGistTabs: [
          { gistId: 'g1', filename: 'a.md', scrollTop: 0 },
          { gistId: 'g2', filename: 'b.md', scrollTop: 0 },
        ],
        activeGistTabIndex: 1,
      }),
    );
    expect(state.activeTabIndex).toBe(1);
    expect(components.tabBar.update).toHaveBeenCalled();
  });
});
