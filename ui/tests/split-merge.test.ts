import { beforeEach, describe, expect, it, vi } from 'vitest';
import { flushPromises, installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { markActiveEdited, openFile } from '../src/tabs/tabs';
import { initActions, type ActionBundle } from '../src/state/actions';
import { onMergeFiles, onSplitFile } from '../src/tools/split-merge';
import { MergeDialog, SplitDialog } from '../src/tools/split-merge-dialogs';
import type { MergeAnswer } from '../src/state';

let backend: FakeBackend;
let components: FakeComponents;
let status: ReturnType<typeof vi.fn>;
let splitAnswer: { level: number } | null;
let mergeAnswer: MergeAnswer | null;

const merge = (overrides: Partial<MergeAnswer> = {}): MergeAnswer => ({
  files: ['/w/a.md', '/w/b.md'],
  separator: 'none',
  outputMode: 'new',
  newFileName: 'out.md',
  deleteAfterMerge: false,
  ...overrides,
});

function typeInEditor(text: string): void {
  components.editor.text = text;
  markActiveEdited(text);
}

beforeEach(() => {
  backend = installFakeBackend({ '/w/a.md': 'A', '/w/b.md': 'B', '/w/c.md': 'C', '/w/doc.md': '## One\n1\n## Two\n2\n' });
  ({ components } = setUpPage());
  state.currentFolder = '/w';
  status = vi.fn();
  splitAnswer = { level: 2 };
  mergeAnswer = merge();
  initActions({
    setStatus: status,
    splitDialog: { open: vi.fn(async () => splitAnswer) },
    mergeDialog: { open: vi.fn(async () => mergeAnswer) },
  } as unknown as ActionBundle);
});

describe('merging', () => {
  it('writes nothing when a file cannot be read', async () => {
    mergeAnswer = merge({ files: ['/w/a.md', '/w/gone.md', '/w/b.md'], deleteAfterMerge: true });
    await onMergeFiles(mergeAnswer.files);
    expect(status).toHaveBeenLastCalledWith('Failed to read gone.md');
    expect(backend.api.createFile).not.toHaveBeenCalled();
    expect(backend.api.writeFile).not.toHaveBeenCalled();
    expect(backend.api.deleteFile).not.toHaveBeenCalled();
  });

  it.each([
    ['a taken output name', () => backend.files.set('/w/out.md', 'kept')],
    ['a failed write', () => backend.failingWrites.set('/w/out.md', 'Disk full')],
  ])('deletes nothing after %s', async (_name, arrange) => {
    arrange();
    mergeAnswer = merge({ deleteAfterMerge: true });
    await onMergeFiles(mergeAnswer.files);
    expect(status).toHaveBeenLastCalledWith('Failed to write merged file');
    expect(backend.api.deleteFile).not.toHaveBeenCalled();
    expect(backend.files.get('/w/a.md')).toBe('A');
  });

  it('merges the unsaved text of open tabs and deletes their files before closing the tabs', async () => {
    await openFile('/w/b.md');
    backend.files.set('/w/b.md', 'B on disk');
    await openFile('/w/a.md');
    typeInEditor('A edited');
    state.tabs[0].content = 'B edited';
    state.tabs[0].dirty = true;
    mergeAnswer = merge({ deleteAfterMerge: true });
    await onMergeFiles(mergeAnswer.files);
    expect(backend.files.get('/w/out.md')).toBe('A edited\nB edited\n');
    expect(backend.files.has('/w/a.md')).toBe(false);
    expect(backend.files.has('/w/b.md')).toBe(false);
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['/w/out.md']);
    expect(status).toHaveBeenLastCalledWith('Merged 2 files');
  });

  it('keeps the tab of a file whose delete failed', async () => {
    await openFile('/w/b.md');
    typeInEditor('B edited');
    backend.failingDeletes.set('/w/b.md', 'Permission denied');
    mergeAnswer = merge({ deleteAfterMerge: true });
    await onMergeFiles(mergeAnswer.files);
    expect(backend.files.has('/w/a.md')).toBe(false);
    expect(state.tabs.find((tab) => tab.filePath === '/w/b.md')).toMatchObject({ content: 'B edited', dirty: true });
    expect(status).toHaveBeenLastCalledWith('Merged 2 files');
  });

  it('appends into the open first file, whose tab then holds the merged text, clean', async () => {
    await openFile('/w/a.md');
    await openFile('/w/c.md');
    mergeAnswer = merge({ outputMode: 'append', newFileName: undefined, separator: 'blank-line', deleteAfterMerge: true });
    await onMergeFiles(mergeAnswer.files);
    const merged = 'A\n\nB\n';
    expect(backend.files.get('/w/a.md')).toBe(merged);
    expect(backend.files.has('/w/b.md')).toBe(false);
    const first = state.tabs.find((tab) => tab.filePath === '/w/a.md')!;
    expect(first).toMatchObject({ content: merged, dirty: false });
    expect(state.tabs[state.activeTabIndex]).toBe(first);
    expect(components.editor.text).toBe(merged);
  });

  it('writes "merged.md" for an empty name', async () => {
    mergeAnswer = merge({ newFileName: '  ' });
    await onMergeFiles(mergeAnswer.files);
    expect(backend.files.get('/w/merged.md')).toBe('A\nB\n');
  });
});

describe('splitting', () => {
  it('counts only the files written and reads an open tab\'s unsaved text', async () => {
    await openFile('/w/doc.md');
    typeInEditor('## One\n1\n## Two\n2\n## Three\n3\n');
    backend.failingWrites.set('/w/two.md', 'Disk full');
    await onSplitFile('/w/doc.md');
    expect(backend.files.get('/w/one.md')).toBe('## One\n1');
    expect(backend.files.get('/w/three.md')).toBe('## Three\n3');
    expect(status).toHaveBeenLastCalledWith('Split into 2 files');
    expect(backend.files.get('/w/doc.md')).toBe('## One\n1\n## Two\n2\n');
  });

  it('gives a repeated or taken title the first free numbered name', async () => {
    backend.files.set('/w/example.md', 'existing');
    backend.files.set('/w/doc.md', '## Example\na\n## Example\nb\n## ???\nc\n');
    await onSplitFile('/w/doc.md');
    expect(backend.files.get('/w/example.md')).toBe('existing');
    expect(backend.files.get('/w/example-2.md')).toBe('## Example\na');
    expect(backend.files.get('/w/example-3.md')).toBe('## Example\nb');
    expect(backend.files.get('/w/section-3.md')).toBe('## ???\nc');
    expect(status).toHaveBeenLastCalledWith('Split into 3 files');
  });

  it('stops before writing anything when a name cannot be made, and says which', async () => {
    backend.files.set('/w/doc.md', '## One\n1\n## Two\n2\n## Three\n3\n');
    const create = backend.api.createFile;
    backend.api.createFile = vi.fn(async (dir: string, name: string) => {
      if (name === 'two.md') throw 'Permission denied (os error 13)';
      return create(dir, name);
    });
    await onSplitFile('/w/doc.md');
    expect(status).toHaveBeenLastCalledWith('Split stopped: could not create two.md');
    expect([...backend.files.keys()].filter((path) => path !== '/w/doc.md' && /\/(one|two|three)\.md$/.test(path))).toEqual([]);
    expect(backend.api.writeFile).not.toHaveBeenCalled();
  });

  it('points an in-document link at the new file that holds its heading', async () => {
    backend.files.set('/w/doc.md', '## Intro\nSee [setup](#setup) and [intro](#intro).\n## Setup\nBack to [the start](#intro "Start").\n');
    await onSplitFile('/w/doc.md');
    expect(backend.files.get('/w/intro.md')).toBe('## Intro\nSee [setup](setup.md#setup) and [intro](#intro).');
    expect(backend.files.get('/w/setup.md')).toBe('## Setup\nBack to [the start](intro.md#intro "Start").');
  });

  it.each([
    ['an unreadable file', '/w/gone.md', 'Failed to read file'],
    ['a file with one section', '/w/a.md', 'No splits found'],
  ])('reports %s', async (_name, path, message) => {
    await onSplitFile(path);
    expect(status).toHaveBeenLastCalledWith(message);
    expect(backend.api.createFile).not.toHaveBeenCalled();
  });

  it('stops without a message when the dialog is dismissed', async () => {
    splitAnswer = null;
    await onSplitFile('/w/doc.md');
    expect(status).not.toHaveBeenCalled();
  });
});

describe('the split and merge dialogs', () => {
  const click = (selector: string) => document.querySelector<HTMLElement>(selector)!.click();

  it('previews the sections and answers the chosen level', async () => {
    const dialog = new SplitDialog();
    const answer = dialog.open('/w/notes/doc.md', '# Top\n## One\nx\n## Two\ny\n');
    const overlay = document.querySelector('#split-dialog')!;
    expect(overlay.querySelector('.dialog-title')!.textContent).toBe('Split: doc.md');
    expect(overlay.querySelector('.split-preview')!.textContent).toBe('3 files: intro, One, Two');
    const level = overlay.querySelector<HTMLSelectElement>('#split-level')!;
    level.value = '1';
    level.dispatchEvent(new Event('change'));
    expect(overlay.querySelector('.split-preview')!.textContent).toBe('No splits found at this heading level.');
    expect(overlay.querySelector<HTMLButtonElement>('[data-action="confirm"]')!.disabled).toBe(true);
    level.value = '2';
    level.dispatchEvent(new Event('change'));
    click('#split-dialog [data-action="confirm"]');
    expect(await answer).toEqual({ level: 2 });
  });

  it('reorders the files and answers every control', async () => {
    const dialog = new MergeDialog();
    const answer = dialog.open(['/w/a.md', '/w/b.md', '/w/c.md']);
    const names = () => [...document.querySelectorAll('#merge-dialog .merge-file-name')].map((name) => name.textContent);
    const rows = document.querySelectorAll('#merge-dialog .merge-file-row');
    expect(rows[0].querySelector('.merge-up')).toBeNull();
    expect(rows[2].querySelector('.merge-down')).toBeNull();
    rows[2].querySelector<HTMLElement>('.merge-up')!.click();
    expect(names()).toEqual(['a.md', 'c.md', 'b.md']);
    const output = document.querySelector<HTMLSelectElement>('#merge-output')!;
    output.value = 'append';
    output.dispatchEvent(new Event('change'));
    expect(document.querySelector<HTMLElement>('.merge-name-group')!.hidden).toBe(true);
    document.querySelector<HTMLSelectElement>('#merge-separator')!.value = 'horizontal-rule';
    document.querySelector<HTMLInputElement>('#merge-delete')!.checked = true;
    click('#merge-dialog [data-action="confirm"]');
    expect(await answer).toEqual({
      files: ['/w/a.md', '/w/c.md', '/w/b.md'],
      separator: 'horizontal-rule',
      outputMode: 'append',
      deleteAfterMerge: true,
    });
  });

  it.each(['close', 'cancel'])('answers null on "%s" and on Escape', async (action) => {
    const dialog = new MergeDialog();
    let answer = dialog.open(['/w/a.md', '/w/b.md']);
    click(`#merge-dialog [data-action="${action}"]`);
    expect(await answer).toBeNull();
    answer = dialog.open(['/w/a.md', '/w/b.md']);
    expect((document.querySelector<HTMLInputElement>('#merge-name')!).value).toBe('merged.md');
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    await flushPromises();
    expect(await answer).toBeNull();
  });
});
