import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { closeTab, markActiveEdited, openFile } from '../src/tabs/tabs';
import { openFolderFromDialog, saveActiveTab, saveDirtyTabs } from '../src/tabs/saving';
import type { ExternalChangeAnswer } from '../src/tabs/change-dialogs';
import { actionBundle, initActions, type ActionBundle } from '../src/state/actions';
import {
  handleFilesModified,
  markdownNameFor,
  moveFiles,
  onConvertToMarkdown,
  onCreateFolder,
  onDelete,
  onDeleteFolder,
  onDeleteMultiple,
  onRename,
  repairLinksAfterMove,
} from '../src/workspace/file-actions';
import type { FileNode } from '../src/bridge/schemas';

let backend: FakeBackend;
let components: FakeComponents;
let status: ReturnType<typeof vi.fn>;
let answers: { prompt: string | null; confirm: boolean };

const file = (path: string): FileNode => ({ name: path.split('/').pop()!, path, type: 'file' });
const tabPaths = (): string[] => state.tabs.map((tab) => tab.filePath);

function typeInEditor(text: string): void {
  components.editor.text = text;
  markActiveEdited(text);
}

beforeEach(() => {
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B', '/w/docs/c.md': 'C', '/w/docs2/d.md': 'D' });
  ({ components } = setUpPage());
  state.currentFolder = '/w';
  state.currentTree = ['/w/a.md', '/w/b.md', '/w/docs/c.md', '/w/docs2/d.md'].map(file);
  status = vi.fn();
  answers = { prompt: null, confirm: true };
  initActions({
    setStatus: status,
    promptDialog: { prompt: vi.fn(async () => answers.prompt) },
    confirmDialog: { confirm: vi.fn(async () => answers.confirm) },
  } as unknown as ActionBundle);
  backend.api.deleteFile = vi.fn(async (path: string) => void backend.files.delete(path));
  backend.api.repairLinks = vi.fn(async () => 0);
});

describe('deleting', () => {
  it('closes the open tab only after the file is deleted', async () => {
    await openFile('/w/a.md');
    typeInEditor('unsaved');
    backend.api.deleteFile = vi.fn(async () => {
      throw 'Permission denied';
    });
    await onDelete('/w/a.md');
    expect(status).toHaveBeenLastCalledWith('Delete failed');
    expect(state.tabs[0]).toMatchObject({ filePath: '/w/a.md', content: 'unsaved', dirty: true });

    backend.api.deleteFile = vi.fn(async () => {});
    await onDelete('/w/a.md');
    expect(tabPaths()).toEqual([]);
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    expect(status).toHaveBeenLastCalledWith('Deleted a.md');
  });

  it('asks before deleting and does nothing when declined', async () => {
    answers.confirm = false;
    await onDelete('/w/a.md');
    expect(backend.api.deleteFile).not.toHaveBeenCalled();
  });

  it('counts only the files that were deleted', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    backend.api.deleteFile = vi.fn(async (path: string) => {
      if (path === '/w/b.md') throw 'busy';
    });
    await onDeleteMultiple(['/w/a.md', '/w/b.md']);
    expect(tabPaths()).toEqual(['/w/b.md']);
    expect(status).toHaveBeenLastCalledWith('Deleted 1 file');
  });

  it('closes tabs inside a deleted folder but not in a sibling whose name begins alike', async () => {
    await openFile('/w/docs/c.md');
    await openFile('/w/docs2/d.md');
    backend.api.deleteFolder = vi.fn(async () => {});
    await onDeleteFolder('/w/docs');
    expect(tabPaths()).toEqual(['/w/docs2/d.md']);
    expect(status).toHaveBeenLastCalledWith('Deleted folder docs');
  });

  it('shows the back end\u2019s reason when a folder cannot be deleted, and keeps its tabs', async () => {
    await openFile('/w/docs/c.md');
    backend.api.deleteFolder = vi.fn(async () => {
      throw 'Folder contains non-markdown files';
    });
    await onDeleteFolder('/w/docs');
    expect(status).toHaveBeenLastCalledWith('Delete failed: Folder contains non-markdown files');
    expect(tabPaths()).toEqual(['/w/docs/c.md']);
  });
});

describe('renaming, converting and moving', () => {
  it('points the open tab at the new path and repairs links', async () => {
    await openFile('/w/a.md');
    answers.prompt = 'z.md';
    backend.api.renameFile = vi.fn(async () => '/w/z.md');
    await onRename('/w/a.md');
    expect(tabPaths()).toEqual(['/w/z.md']);
    expect(components.treeView.setActiveFile).toHaveBeenLastCalledWith('/w/z.md');
    expect(backend.api.repairLinks).toHaveBeenCalledWith('/w/a.md', '/w/z.md', expect.arrayContaining(['/w/b.md']));
    expect(status).toHaveBeenLastCalledWith('z.md');
  });

  it('proposes the name with only the part before its extension selected', async () => {
    await onRename('/w/notes.v2.md');
    expect(actionBundle().promptDialog.prompt).toHaveBeenCalledWith('Rename File', 'notes.v2.md', undefined, 'notes.v2'.length);
  });

  it.each([
    ['a name without extension keeps the old one', '/w/a.md', 'alpha', 'alpha.md'],
    ['a name with its own extension is used as typed', '/w/a.md', 'alpha.markdown', 'alpha.markdown'],
    ['a file without extension gains none', '/w/README', 'NOTES', 'NOTES'],
    ['a dotted stem keeps the last extension', '/w/a.md', 'v1.2', 'v1.2'],
  ])('renames: %s', async (_name, path, answer, sent) => {
    answers.prompt = answer;
    backend.api.renameFile = vi.fn(async () => `/w/${sent}`);
    await onRename(path);
    expect(backend.api.renameFile).toHaveBeenCalledWith(path, sent);
  });

  it.each([
    ['an empty answer', ''],
    ['the same name', 'a.md'],
    ['the same name without its extension', 'a'],
    ['a dismissed prompt', null],
  ])('does nothing for %s', async (_name, answer) => {
    answers.prompt = answer;
    backend.api.renameFile = vi.fn();
    await onRename('/w/a.md');
    expect(backend.api.renameFile).not.toHaveBeenCalled();
  });

  it.each([
    ['notes.txt', 'notes.md'],
    ['archive.tar.text', 'archive.tar.md'],
    ['README', 'README.md'],
  ])('converts %s to %s', (name, expected) => {
    expect(markdownNameFor(name)).toBe(expected);
  });

  it('reports a conversion with the new name', async () => {
    backend.api.renameFile = vi.fn(async () => '/w/notes.md');
    await onConvertToMarkdown('/w/notes.txt');
    expect(backend.api.renameFile).toHaveBeenCalledWith('/w/notes.txt', 'notes.md');
    expect(status).toHaveBeenLastCalledWith('Converted to notes.md');
  });

  it('counts moved files and stays quiet when none moved', async () => {
    backend.api.moveFile = vi.fn(async (path: string, dest: string) => {
      if (path === '/w/b.md') throw 'exists';
      return `${dest}/${path.split('/').pop()}`;
    });
    await moveFiles(['/w/a.md', '/w/b.md'], '/w/docs');
    expect(status).toHaveBeenLastCalledWith('Moved 1 file');
    status.mockClear();
    await moveFiles(['/w/b.md'], '/w/docs');
    expect(status).not.toHaveBeenCalled();
  });

  it('creates a folder, pins it and reloads the tree', async () => {
    answers.prompt = 'new';
    backend.api.createFolder = vi.fn(async () => '/w/new');
    backend.api.restoreFolder = vi.fn(async () => ({ folder: '/w', tree: [] }));
    await onCreateFolder('/w');
    expect(components.treeView.pinFolder).toHaveBeenCalledWith('/w/new');
    expect(components.treeView.update).toHaveBeenCalledWith([]);
    expect(status).toHaveBeenLastCalledWith('Created folder new');
  });
});

describe('link repair reload', () => {
  it('reloads clean tabs that may have changed and leaves a dirty tab\u2019s text alone', async () => {
    await openFile('/w/b.md');
    await openFile('/w/docs/c.md');
    typeInEditor('my unsaved edit');
    backend.files.set('/w/b.md', 'B repaired');
    backend.files.set('/w/docs/c.md', 'C repaired');
    backend.api.repairLinks = vi.fn(async () => 2);
    await repairLinksAfterMove('/w/a.md', '/w/z.md');
    expect(state.tabs[0].content).toBe('B repaired');
    expect(state.tabs[1]).toMatchObject({ content: 'my unsaved edit', dirty: true });
    expect(components.editor.text).toBe('my unsaved edit');
  });
});

describe('moving an open file', () => {
  function moveIntoDocs() {
    backend.api.moveFile = vi.fn(async (path: string, dest: string) => {
      const moved = `${dest}/${path.split('/').pop()}`;
      backend.files.set(moved, backend.files.get(path)!);
      backend.files.delete(path);
      return moved;
    });
  }

  it('saves its unsaved edits first, then shows the text the repair gave its links', async () => {
    state.viewMode = 'split';
    await openFile('/w/a.md');
    typeInEditor('![logo](img/logo.png) my edit');
    moveIntoDocs();
    backend.api.repairLinks = vi.fn(async (_old: string, moved: string) => {
      backend.files.set(moved, backend.files.get(moved)!.replace('img/', '../img/'));
      return 1;
    });
    await moveFiles(['/w/a.md'], '/w/docs');
    expect(backend.files.get('/w/docs/a.md')).toBe('![logo](../img/logo.png) my edit');
    expect(state.tabs[0]).toMatchObject({ filePath: '/w/docs/a.md', content: '![logo](../img/logo.png) my edit', dirty: false });
    expect(components.editor.text).toBe('![logo](../img/logo.png) my edit');
    // Beside the editor the preview takes the text after the editor's frames (see showTab).
    expect(components.preview.scheduleRender).toHaveBeenLastCalledWith('![logo](../img/logo.png) my edit', '/w/docs', 2);
  });

  it('shows the moved document from its new folder even when no link changed', async () => {
    state.viewMode = 'split';
    await openFile('/w/a.md');
    moveIntoDocs();
    backend.api.repairLinks = vi.fn(async () => 0);
    components.preview.scheduleRender.mockClear();
    await moveFiles(['/w/a.md'], '/w/docs');
    expect(components.preview.scheduleRender).toHaveBeenCalledWith(backend.files.get('/w/docs/a.md'), '/w/docs', 2);
  });
});

describe('files changed on disk', () => {
  it('reloads a clean tab and asks about each dirty one in the event\u2019s order', async () => {
    await openFile('/w/a.md');
    await openFile('/w/b.md');
    typeInEditor('B mine');
    await openFile('/w/docs/c.md');
    typeInEditor('C mine');
    backend.files.set('/w/a.md', 'A new');
    backend.files.set('/w/b.md', 'B new');
    backend.files.set('/w/docs/c.md', 'C new');
    const asked: string[] = [];
    const dialog = {
      open: vi.fn(async (name: string) => {
        asked.push(name);
        return name === 'c.md' ? ('reload' as const) : ('keep' as const);
      }),
    };
    await handleFilesModified(['/w/docs/c.md', '/w/a.md', '/w/b.md', '/w/unopened.md'], dialog);
    expect(asked).toEqual(['c.md', 'b.md']);
    expect(state.tabs.map((tab) => tab.content)).toEqual(['A new', 'B mine', 'C new']);
  });

  it.each([
    ['changed', () => backend.files.set('/w/a.md', 'A theirs'), 'modified'],
    ['renamed', () => {
      backend.files.set('/w/renamed.md', 'A');
      backend.files.delete('/w/a.md');
    }, 'gone'],
    ['deleted', () => backend.files.delete('/w/a.md'), 'gone'],
  ])('says which change a dirty tab’s file went through: %s', async (_name, change, said) => {
    await openFile('/w/a.md');
    typeInEditor('A mine');
    change();
    const dialog = { open: vi.fn(async () => null) };
    await handleFilesModified(['/w/a.md', '/w/renamed.md'], dialog);
    expect(dialog.open).toHaveBeenCalledTimes(1);
    expect(dialog.open).toHaveBeenCalledWith('a.md', said);
    expect(state.tabs[0]).toMatchObject({ content: 'A mine', dirty: true });
  });

  it('counts a read that fails for another reason as a change of the text', async () => {
    await openFile('/w/a.md');
    typeInEditor('A mine');
    backend.api.readFile = vi.fn(async () => Promise.reject('File is not valid UTF-8 text'));
    const dialog = { open: vi.fn(async () => null) };
    await handleFilesModified(['/w/a.md'], dialog);
    expect(dialog.open).toHaveBeenCalledWith('a.md', 'modified');
  });
});

describe('nothing writes a file while its change question is open', () => {
  /** A question the test answers itself; `asked` resolves once the dialog shows. */
  function pendingQuestion() {
    let answer: (value: ExternalChangeAnswer) => void = () => {};
    const asked: string[] = [];
    const dialog = {
      open: vi.fn(
        (name: string) =>
          new Promise<ExternalChangeAnswer>((resolve) => {
            asked.push(name);
            answer = resolve;
          }),
      ),
    };
    return { dialog, asked, answer: (value: ExternalChangeAnswer) => answer(value) };
  }

  async function editedTabChangedOnDisk(): Promise<ReturnType<typeof pendingQuestion>> {
    await openFile('/w/a.md');
    typeInEditor('mine');
    backend.files.set('/w/a.md', 'theirs');
    const question = pendingQuestion();
    void handleFilesModified(['/w/a.md'], question.dialog);
    await vi.waitFor(() => expect(question.asked).toEqual(['a.md']));
    return question;
  }

  it.each([
    ['the autosave and a save of all tabs', () => saveDirtyTabs()],
    ['an explicit save', () => saveActiveTab()],
    ['closing the tab', () => closeTab('/w/a.md')],
  ])('%s skips the tab until the answer', async (_name, write) => {
    await editedTabChangedOnDisk();
    await write();
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    expect(backend.files.get('/w/a.md')).toBe('theirs');
    expect(state.tabs[0]).toMatchObject({ content: 'mine', dirty: true });
  });

  it('keeps the folder open rather than switch away from the held tab', async () => {
    await editedTabChangedOnDisk();
    backend.api.openFolder = vi.fn(async () => ({ folder: '/v', tree: [] }));
    await openFolderFromDialog();
    expect(backend.api.openFolder).not.toHaveBeenCalled();
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    expect(state.currentFolder).toBe('/w');
    expect(state.tabs[0]).toMatchObject({ content: 'mine', dirty: true });
  });

  it.each<[ExternalChangeAnswer, string, string, boolean]>([
    ['keep', 'mine', 'mine', false],
    ['reload', 'theirs', 'theirs', false],
    [null, 'theirs', 'mine', true],
  ])('answered %j, the disk holds %j and the tab %j', async (answer, onDisk, inTab, dirty) => {
    const question = await editedTabChangedOnDisk();
    question.answer(answer);
    await vi.waitFor(() => expect(state.tabs[0].openChangeQuestions).toBe(0));
    await vi.waitFor(() => expect(backend.files.get('/w/a.md')).toBe(onDisk));
    await vi.waitFor(() => expect(state.tabs[0]).toMatchObject({ content: inTab, dirty }));
    await saveDirtyTabs();
    expect(backend.files.get('/w/a.md')).toBe(dirty ? 'mine' : onDisk);
  });

  it('"reload" shows the file\u2019s text in the tab, the edits kept in the editor\u2019s history', async () => {
    await openFile('/w/a.md');
    typeInEditor('A mine');
    await openFile('/w/b.md');
    backend.files.set('/w/a.md', 'A theirs');
    const question = pendingQuestion();
    void handleFilesModified(['/w/a.md'], question.dialog);
    await vi.waitFor(() => expect(question.asked).toEqual(['a.md']));
    question.answer('reload');
    await vi.waitFor(() => expect(state.tabs[0]).toMatchObject({ content: 'A theirs', dirty: false }));
    expect(state.activeTabIndex).toBe(0);
    expect(components.editor.text).toBe('A theirs');
    expect(components.editor.history).toEqual(['A mine']);
  });

  it('holds every dirty tab of the event while the first is asked about', async () => {
    await openFile('/w/a.md');
    typeInEditor('A mine');
    await openFile('/w/b.md');
    typeInEditor('B mine');
    const question = pendingQuestion();
    void handleFilesModified(['/w/a.md', '/w/b.md'], question.dialog);
    await vi.waitFor(() => expect(question.asked).toEqual(['a.md']));
    expect(await saveDirtyTabs()).toEqual(['a.md', 'b.md']);
    expect(backend.api.writeFile).not.toHaveBeenCalled();
  });

  it('lets a newer question about the same tab decide', async () => {
    const first = await editedTabChangedOnDisk();
    const second = pendingQuestion();
    void handleFilesModified(['/w/a.md'], second.dialog);
    await vi.waitFor(() => expect(second.asked).toEqual(['a.md']));
    first.answer('keep');
    await Promise.resolve();
    expect(await saveDirtyTabs()).toEqual(['a.md']);
    expect(backend.files.get('/w/a.md')).toBe('theirs');
    second.answer('reload');
    await vi.waitFor(() => expect(state.tabs[0]).toMatchObject({ content: 'theirs', dirty: false }));
  });
});
