import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeComponents } from './helpers/fakes';
import { state } from '../src/state/ui-state';
import { initActions, type ActionBundle } from '../src/state/actions';
import { filePickerItems, headingPickerItems, openSearchResult, toggleFolderSearch } from '../src/tools/navigation-actions';
import type { FileNode } from '../src/bridge/schemas';

let components: FakeComponents;
const focusSearch = vi.fn();

const file = (path: string): FileNode => ({ name: path.split('/').pop()!, path, type: 'file' });

beforeEach(() => {
  installFakeBackend({ '/w/a.md': 'one\ntwo\nthree\nfour\n' });
  ({ components } = setUpPage());
  state.currentFolder = '/w';
  state.currentTree = [
    { name: 'sub', path: '/w/sub', type: 'directory', children: [file('/w/sub/z.md')] },
    file('/w/a.md'),
  ];
  initActions({ searchPanel: { focus: focusSearch } } as unknown as ActionBundle);
});

describe('navigation actions', () => {
  it('lands a search result on its line after the tab restored its own scroll, cursor included', async () => {
    await openSearchResult('/w/a.md', 3);
    expect(components.editor.scrollToLine).toHaveBeenLastCalledWith(3);
    expect(components.editor.placeCursorAtLine).toHaveBeenCalledWith(3);
    expect(components.editor.focus).toHaveBeenCalled();
  });

  it('lists the files for the picker in tree order with paths relative to the folder', () => {
    expect(filePickerItems()).toEqual([
      { label: 'z.md', description: 'sub/z.md', data: '/w/sub/z.md' },
      { label: 'a.md', description: 'a.md', data: '/w/a.md' },
    ]);
  });

  it('switches the sidebar between the tree and the search panel', () => {
    const sidebar = document.getElementById('sidebar')!;
    toggleFolderSearch();
    expect(sidebar.getAttribute('data-mode')).toBe('search');
    expect(focusSearch).toHaveBeenCalledTimes(1);
    toggleFolderSearch();
    expect(sidebar.getAttribute('data-mode')).toBe('');
  });
});

describe('heading picker items', () => {
  it('lists a closed "##" heading without its run, as H2 with one indent, fenced lines too', () => {
    expect(headingPickerItems('# Top\n## Second ##\n```\n# in fence\n```\n')).toEqual([
      { label: 'Top', description: 'H1', indent: 0, data: 1 },
      { label: 'Second', description: 'H2', indent: 1, data: 2 },
      { label: 'in fence', description: 'H1', indent: 0, data: 4 },
    ]);
  });
});
