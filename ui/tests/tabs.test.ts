import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, flushPromises, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import {
  NAV_HISTORY_LIMIT,
  closeTab,
  markActiveEdited,
  moveTab,
  navigateBack,
  navigateForward,
  openFile,
  pinActiveTab,
  reloadTab,
} from '../src/tabs/tabs';

let backend: FakeBackend;
let components: FakeComponents;
let statuses: string[];

const paths = (): string[] => state.tabs.map((tab) => tab.filePath);
const activePath = (): string | undefined => state.tabs[state.activeTabIndex]?.filePath;

/** What the editor's change listener does when the user types. */
function typeInEditor(text: string): void {
  components.editor.text = text;
  markActiveEdited(text);
}

beforeEach(() => {
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B', '/w/c.md': 'C', '/w/d.md': 'D' });
  ({ components, statuses } = setUpPage());
});

describe('opening', () => {
  it('replaces the preview tab in place and opens a new one after an edit pinned it', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md', true, true);
    await openFile('/w/c.md', true, true);
    expect(paths()).toEqual(['/w/a.md', '/w/c.md']);
    expect(state.tabs[1].preview).toBe(true);

    typeInEditor('C edited');
    await openFile('/w/d.md', true, true);
    expect(paths()).toEqual(['/w/a.md', '/w/c.md', '/w/d.md']);
    expect(state.tabs[1]).toMatchObject({ preview: false, dirty: true, content: 'C edited' });
  });

  it('switches to an open tab without reading the file again', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    vi.mocked(backend.api.readFile).mockClear();
    await openFile('/w/a.md');
    expect(backend.api.readFile).not.toHaveBeenCalled();
    expect(activePath()).toBe('/w/a.md');
  });

  it('adds one tab when two opens of the same path are in flight', async () => {
    await Promise.all([openFile('/w/a.md'), openFile('/w/a.md')]);
    expect(paths()).toEqual(['/w/a.md']);
  });

  it('reports a failed read and keeps the path in the history', async () => {
    await openFile('/w/missing.md');
    expect(statuses.at(-1)).toBe('Failed to open missing.md');
    expect(state.tabs).toHaveLength(0);
    expect(state.navHistory).toEqual(['/w/missing.md']);
  });

  it('leaves the large-file notice, not the name, in the status line', async () => {
    vi.mocked(backend.api.readFile).mockResolvedValueOnce({ content: 'x', warning: 'Large file (12 MB)' });
    await openFile('/w/a.md');
    expect(statuses.at(-1)).toBe('Large file (12 MB)');
  });

  it.each([
    ['preview', 'render', ['A', '/w']],
    // Beside the editor, after the frames that draw and measure the editor's new text.
    ['split', 'scheduleRender', ['A', '/w', 2]],
  ] as const)('shows the document with its folder in the %s view', async (view, method, args) => {
    state.viewMode = view;
    await openFile('/w/a.md');
    expect(components.preview[method]).toHaveBeenCalledWith(...args);
  });

  it('leaves the preview alone in the edit view', async () => {
    state.viewMode = 'edit';
    await openFile('/w/a.md');
    expect(components.preview.render).not.toHaveBeenCalled();
    expect(components.preview.scheduleRender).not.toHaveBeenCalled();
  });
});

describe('history', () => {
  it('keeps the last 100 entries and goes back and forward', async () => {
    for (let i = 0; i <= NAV_HISTORY_LIMIT; i++) backend.files.set(`/w/n${i}.md`, `${i}`);
    for (let i = 0; i <= NAV_HISTORY_LIMIT; i++) await openFile(`/w/n${i}.md`);
    expect(state.navHistory).toHaveLength(NAV_HISTORY_LIMIT);
    expect(state.navHistory[0]).toBe('/w/n1.md');
    await navigateBack();
    expect(activePath()).toBe(`/w/n${NAV_HISTORY_LIMIT - 1}.md`);
    await navigateForward();
    expect(activePath()).toBe(`/w/n${NAV_HISTORY_LIMIT}.md`);
  });

  it('drops the forward entries when a file is opened after going back', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    await openFile('/w/c.md');
    await navigateBack();
    await navigateBack();
    await openFile('/w/d.md');
    expect(state.navHistory).toEqual(['/w/a.md', '/w/d.md']);
    await navigateForward();
    expect(activePath()).toBe('/w/d.md');
  });

  it('reopens a history entry whose tab was closed', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    await closeTab('/w/a.md');
    await navigateBack();
    expect(activePath()).toBe('/w/a.md');
  });
});

describe('closing and moving', () => {
  beforeEach(async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    await openFile('/w/c.md');
  });

  it('activates the tab that took the place of the closed active middle tab', async () => {
    state.activeTabIndex = 1;
    await closeTab('/w/b.md');
    expect(paths()).toEqual(['/w/a.md', '/w/c.md']);
    expect(activePath()).toBe('/w/c.md');
  });

  it('keeps the active tab when a tab before it closes', async () => {
    await closeTab('/w/a.md');
    expect(activePath()).toBe('/w/c.md');
    expect(state.activeTabIndex).toBe(1);
  });

  it('shows the empty state and "Ready" after the last tab', async () => {
    for (const path of ['/w/a.md', '/w/b.md', '/w/c.md']) await closeTab(path);
    expect(state.activeTabIndex).toBe(-1);
    expect(document.getElementById('content')!.dataset.state).toBe('empty');
    expect(components.editor.setContent).toHaveBeenLastCalledWith('');
    expect(components.preview.clear).toHaveBeenCalled();
    expect(statuses.at(-1)).toBe('Ready');
  });

  it('saves a dirty tab on close, and closes it with a warning when that save fails', async () => {
    typeInEditor('C new');
    components.editor.text = 'C newest';
    backend.failingWrites.set('/w/c.md', 'Permission denied');
    await closeTab('/w/c.md');
    expect(backend.api.writeFile).toHaveBeenCalledWith('/w/c.md', 'C newest');
    expect(paths()).toEqual(['/w/a.md', '/w/b.md']);
    expect(statuses).toContain('Warning: could not save c.md');
  });

  it.each([
    ['the tab before the active one moves to the end', 1, 2, 2, 1],
    ['the active tab moves', 2, 0, 2, 0],
    ['a tab moves in front of the active one', 2, 0, 1, 2],
  ])('%s', (_name, from, to, activeBefore, activeAfter) => {
    state.activeTabIndex = activeBefore;
    const active = activePath();
    moveTab(from, to);
    expect(state.activeTabIndex).toBe(activeAfter);
    expect(activePath()).toBe(active);
  });

  it('pins a preview tab without saving the session', async () => {
    await openFile('/w/d.md', true, true);
    pinActiveTab();
    expect(state.tabs[3].preview).toBe(false);
  });
});

describe('reloading', () => {
  it('replaces a tab with the file on disk and marks it clean', async () => {
    await openFile('/w/a.md');
    typeInEditor('mine');
    backend.files.set('/w/a.md', 'theirs');
    await reloadTab(0);
    expect(state.tabs[0]).toMatchObject({ content: 'theirs', dirty: false });
    expect(components.editor.text).toBe('theirs');
  });

  it('keeps text typed while the reload was reading', async () => {
    await openFile('/w/a.md');
    let finishRead: (value: { content: string; warning: null }) => void = () => {};
    vi.mocked(backend.api.readFile).mockImplementationOnce(() => new Promise((resolve) => (finishRead = resolve)));
    const reload = reloadTab(0);
    typeInEditor('typed meanwhile');
    finishRead({ content: 'from disk', warning: null });
    await reload;
    await flushPromises();
    expect(state.tabs[0]).toMatchObject({ content: 'typed meanwhile', dirty: true });
  });
});
