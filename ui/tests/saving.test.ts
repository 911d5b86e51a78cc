import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  fakeHash,
  installFakeBackend,
  setUpPage,
  flushPromises,
  type FakeBackend,
  type FakeComponents,
} from './helpers/fakes';
import { initTabCallbacks, state, type TabCallbacks } from '../src/state/ui-state';
import { closeTab, markActiveEdited, openFile, switchToTab } from '../src/tabs/tabs';
import { handleFilesModified } from '../src/workspace/file-actions';
import type { ExternalChangeAnswer } from '../src/tabs/change-dialogs';
import { createNewFile, openFolderFromDialog, saveActiveTab, scheduleAutosave } from '../src/tabs/saving';
import { AUTOSAVE_DELAY_MS } from '../src/common/text-utils';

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
    const { initTabCallbacks } = await import('../src/state/ui-state');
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

describe('a file another program wrote since the tab read it', () => {
  let asked: string[];
  let answer: ExternalChangeAnswer;

  beforeEach(async () => {
    backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B' }, { conditionalWrites: true });
    ({ components, statuses } = setUpPage());
    state.currentFolder = '/w';
    asked = [];
    answer = null;
    const question = {
      open: vi.fn(async (name: string) => {
        asked.push(name);
        return answer;
      }),
    };
    // As the page wires it: the refusal asks the question a reported change asks.
    initTabCallbacks({ onChangedOnDisk: (path) => void handleFilesModified([path], question) } as TabCallbacks);
    await openFile('/w/a.md');
    await openFile('/w/b.md');
  });

  /** The user's edit, then another program's write in the last moment before the autosave. */
  async function editThenWrittenOutside(): Promise<void> {
    typeInEditor('B mine');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS - 100);
    backend.files.set('/w/b.md', 'B theirs');
    await vi.advanceTimersByTimeAsync(100);
  }

  it('turns the autosave into the change question and writes nothing', async () => {
    await editThenWrittenOutside();
    expect(backend.api.writeFile).toHaveBeenCalledWith('/w/b.md', 'B mine', fakeHash('B'));
    await vi.waitFor(() => expect(asked).toEqual(['b.md']));
    expect(backend.files.get('/w/b.md')).toBe('B theirs');
    expect(state.tabs[1]).toMatchObject({ content: 'B mine', dirty: true });
    expect(statuses).toContain('Not saved: b.md was changed by another program');
    expect(statuses).not.toContain('Saved b.md');
  });

  it.each<[ExternalChangeAnswer, string, string, boolean]>([
    ['keep', 'B mine', 'B mine', false],
    ['reload', 'B theirs', 'B theirs', false],
    [null, 'B theirs', 'B mine', true],
  ])('answered %j, the disk holds %j and the tab %j', async (given, onDisk, inTab, dirty) => {
    answer = given;
    await editThenWrittenOutside();
    await vi.waitFor(() => expect(state.tabs[1]).toMatchObject({ content: inTab, dirty, openChangeQuestions: 0 }));
    expect(backend.files.get('/w/b.md')).toBe(onDisk);
  });

  it('saves the next edit after "Keep Mine" or "Reload" without asking again', async () => {
    for (const given of ['keep', 'reload'] as const) {
      answer = given;
      asked = [];
      await editThenWrittenOutside();
      await vi.waitFor(() => expect(state.tabs[1].dirty).toBe(false));
      typeInEditor(`B after ${given}`);
      await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
      expect(backend.files.get('/w/b.md')).toBe(`B after ${given}`);
      expect(asked).toEqual(['b.md']);
    }
  });

  it('asks again at the next save after the question was dismissed', async () => {
    await editThenWrittenOutside();
    await vi.waitFor(() => expect(asked).toEqual(['b.md']));
    typeInEditor('B mine, more');
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    await vi.waitFor(() => expect(asked).toEqual(['b.md', 'b.md']));
    expect(backend.files.get('/w/b.md')).toBe('B theirs');
  });

  it('keeps the tab open when closing it found the file changed', async () => {
    typeInEditor('B mine');
    backend.files.set('/w/b.md', 'B theirs');
    await closeTab('/w/b.md');
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/a.md', '/w/b.md']);
    expect(backend.files.get('/w/b.md')).toBe('B theirs');
    await vi.waitFor(() => expect(asked).toEqual(['b.md']));
  });

  it('never takes its own save under way for another program', async () => {
    typeInEditor('B one');
    let finishWrite: () => void = () => {};
    const write = backend.api.writeFile;
    // The back end has written the file; its answer is still on the way.
    vi.mocked(backend.api.writeFile).mockImplementationOnce(async (...args) => {
      const written = write(...args);
      await new Promise<void>((resolve) => (finishWrite = resolve));
      return written;
    });
    await vi.advanceTimersByTimeAsync(AUTOSAVE_DELAY_MS);
    typeInEditor('B two');
    const explicit = saveActiveTab();
    finishWrite();
    await explicit;
    expect(backend.files.get('/w/b.md')).toBe('B two');
    expect(asked).toEqual([]);
    expect(state.tabs[1].dirty).toBe(false);
  });
});
