import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, flushPromises, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/ui-state';
import { markActiveEdited, openFile, switchToTab } from '../src/tabs';
import { createNewFile, openFolderFromDialog, saveActiveTab, scheduleAutosave } from '../src/saving';
import { AUTOSAVE_DELAY_MS } from '../src/text-utils';

let backend: FakeBackend;
let components: FakeComponents;
let statuses: string[];

function typeInEditor(text: string): void {
  components.editor.text = text;
  markActiveEdited(text);
  scheduleAutosave();
}

beforeEach(async () => {
  vi.useFakeTimers();
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B' });
  ({ components, statuses } = setUpPage());
  state.currentFolder = '/w';
  await openFile('/w/a.md');
  await openFile('/w/b.md');
});

afterEach(() => {
  vi.useRealTimers();
});

describe('autosave', () => {
  it('writes 1000 ms after the last edit, not before', async () => {
    typeInEditor('B1');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    typeInEditor('B2');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 1);
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(backend.files.get('/w/b.md')).toBe('B2');
    expect(state.tabs[1].dirty).toBe(false);
    expect(statuses.at(-1)).toBe('Saved b.md');
  });

  it('saves an edited tab that was left before the timer fired', async () => {
    typeInEditor('B edited');
    switchToTab(0);
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(backend.files.get('/w/b.md')).toBe('B edited');
    expect(state.tabs.every((tab) => !tab.dirty)).toBe(true);
  });

  it('keeps a tab dirty when it was edited while its save was in flight', async () => {
    typeInEditor('first');
    let finishWrite: () => void = () => {};
    vi.mocked(backend.api.writeFile).mockImplementationOnce(() => new Promise<void>((resolve) => (finishWrite = resolve)));
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    typeInEditor('second');
    finishWrite();
    await flushPromises();
    expect(state.tabs[1].dirty).toBe(true);
  });

  it('keeps a tab dirty and reports when its save fails', async () => {
    backend.failingWrites.set('/w/b.md', 'disk full');
    typeInEditor('lost?');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(state.tabs[1].dirty).toBe(true);
    expect(statuses.at(-1)).toBe('Failed to save b.md');
  });
});

describe('explicit save', () => {
  it('writes the active tab even when clean and cancels the pending autosave', async () => {
    await saveActiveTab();
    expect(backend.api.writeFile).toHaveBeenCalledWith('/w/b.md', 'B');
    typeInEditor('B2');
    await saveActiveTab();
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    expect(backend.api.writeFile).toHaveBeenCalledTimes(2);
  });
});

describe('opening another folder', () => {
  it('saves dirty tabs before the dialog, then drops every tab', async () => {
    typeInEditor('B edited');
    const order: string[] = [];
    vi.mocked(backend.api.writeFile).mockImplementation(async (path) => void order.push(`write ${path}`));
    backend.api.openFolder = vi.fn(async () => {
      order.push('dialog');
      return { folder: '/v', tree: [] };
    });
    await openFolderFromDialog();
    expect(order).toEqual(['write /w/b.md', 'dialog']);
    expect(state.tabs).toEqual([]);
    expect(state.currentFolder).toBe('/v');
    expect(components.treeView.reset).toHaveBeenCalled();
    expect(components.toolbar.setFolderOpen).toHaveBeenCalledWith(true);
    expect(statuses.at(-1)).toBe('Opened folder');
  });

  it('keeps the folder and the unsaved tab when a save fails', async () => {
    typeInEditor('B edited');
    backend.failingWrites.set('/w/b.md', 'read-only');
    backend.api.openFolder = vi.fn(async () => ({ folder: '/v', tree: [] }));
    await openFolderFromDialog();
    expect(backend.api.openFolder).not.toHaveBeenCalled();
    expect(state.tabs[1]).toMatchObject({ dirty: true, content: 'B edited' });
    expect(statuses.at(-1)).toBe('Warning: could not save b.md');
  });

  it.each([
    ['the dialog is cancelled', async () => null, undefined],
    ['the pick is refused', async () => Promise.reject('Path is not a directory'), 'Could not open the folder: Path is not a directory'],
  ])('changes nothing when %s', async (_name, answer, status) => {
    backend.api.openFolder = vi.fn(answer);
    await openFolderFromDialog();
    expect(state.tabs).toHaveLength(2);
    expect(state.currentFolder).toBe('/w');
    if (status) expect(statuses.at(-1)).toBe(status);
  });
});

describe('new file', () => {
  it('creates the named file in the workspace and opens it as a normal tab', async () => {
    const prompt = vi.fn(async () => 'notes.md');
    state.tabs[1].preview = false;
    const { initTabCallbacks } = await import('../src/ui-state');
    initTabCallbacks({ onContentLoaded: () => {}, onStatusMessage: () => {}, onStatusInfoClear: () => {}, onSessionSave: () => {}, promptDialog: { prompt } });
    backend.api.createFile = vi.fn(async (dir: string, name: string) => {
      backend.files.set(`${dir}/${name}`, '');
      return `${dir}/${name}`;
    });
    await createNewFile();
    expect(prompt).toHaveBeenCalledWith('New File', 'untitled.md');
    expect(state.tabs.at(-1)).toMatchObject({ filePath: '/w/notes.md', preview: false });
  });
});
