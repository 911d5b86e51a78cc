import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { TreeView } from '../src/workspace/tree-view';
import { TREE_DRAG_TYPE } from '../src/common/text-utils';
import type { FileNode } from '../src/bridge/schemas';

const file = (path: string, modifiedAt = 0): FileNode => ({ name: path.split('/').pop()!, path, type: 'file', modifiedAt });
const dir = (path: string, children: FileNode[]): FileNode => ({ name: path.split('/').pop()!, path, type: 'directory', children });

let container: HTMLElement;
let view: TreeView;

const rows = (): HTMLElement[] => Array.from(container.querySelectorAll<HTMLElement>('.tree-item, .flat-item'));
const rowTexts = (): string[] => rows().map((row) => row.querySelector('.tree-name, .flat-name')!.textContent!);
const row = (path: string): HTMLElement => container.querySelector<HTMLElement>(`[data-path="${path}"]`)!;
const click = (target: HTMLElement, init: MouseEventInit = {}): void => {
  target.dispatchEvent(new MouseEvent('click', { bubbles: true, ...init }));
};

beforeEach(() => {
  document.body.innerHTML = '<div id="panel"></div>';
  container = document.getElementById('panel')!;
  view = new TreeView(container);
});

describe('tree rows', () => {
  const chainTree = [dir('/w/a', [dir('/w/a/b', [dir('/w/a/b/c', [file('/w/a/b/c/x.md')])])]), file('/w/top.md')];

  it('shows a chain of single-child folders as one row, fully expanded at first', () => {
    view.update(chainTree);
    expect(rowTexts()).toEqual(['a \u203a b \u203a c', 'x.md', 'top.md']);
    expect(row('/w/a/b/c').dataset.type).toBe('directory');
    expect(row('/w/a/b/c/x.md').style.paddingLeft).toBe('24px');
  });

  it('collapses and expands every folder of the chain with one click', () => {
    const onExpandChange = vi.fn();
    view.onExpandChange(onExpandChange);
    view.update(chainTree);
    click(row('/w/a/b/c'));
    expect(rowTexts()).toEqual(['a \u203a b \u203a c', 'top.md']);
    expect(view.getExpandedDirs()).toEqual([]);
    click(row('/w/a/b/c'));
    expect(view.getExpandedDirs().sort()).toEqual(['/w/a', '/w/a/b', '/w/a/b/c']);
    expect(onExpandChange).toHaveBeenCalledTimes(2);
  });

  it('keeps a restored expanded set instead of expanding everything', () => {
    view.setExpandedDirs([]);
    view.update(chainTree);
    expect(rowTexts()).toEqual(['a \u203a b \u203a c', 'top.md']);
  });

  it('hides folders without files when empty folders are off, except pinned ones', () => {
    const tree = [dir('/w/empty', []), dir('/w/nested', [dir('/w/nested/deeper', [])]), dir('/w/docs', [file('/w/docs/a.md')]), dir('/w/new', [])];
    view.update(tree);
    view.setShowEmptyFolders(false);
    view.pinFolder('/w/new');
    expect(rowTexts()).toEqual(['docs', 'a.md', 'new']);
    view.setShowEmptyFolders(true);
    expect(rowTexts()).toEqual(['empty', 'nested \u203a deeper', 'docs', 'a.md', 'new']);
  });

  it('puts file names in as text, never as markup', () => {
    view.update([file('/w/<img src=x onerror=alert(1)>.md')]);
    expect(container.querySelector('img')).toBeNull();
    expect(rowTexts()).toEqual(['<img src=x onerror=alert(1)>.md']);
  });
});

describe('flat list', () => {
  const tree = [dir('/w/sub', [file('/w/sub/old.md', Date.UTC(2024, 0, 5, 12)), file('/w/sub/b.md', 0)]), file('/w/a.md', Date.UTC(2024, 2, 9, 12))];

  it('sorts by name with each file\u2019s folder below it, and by date newest first with dates', () => {
    view.update(tree);
    view.setBasePath('/w');
    view.setSidebarMode('flat');
    expect(rowTexts()).toEqual(['a.md', 'b.md', 'old.md']);
    expect(row('/w/sub/b.md').querySelector('.flat-dir')!.textContent).toBe('sub/');
    expect(row('/w/a.md').querySelector('.flat-dir')).toBeNull();
    expect(container.querySelector('.flat-date')).toBeNull();

    view.setFlatSortOrder('date');
    expect(rowTexts()).toEqual(['a.md', 'old.md', 'b.md']);
    expect(row('/w/a.md').querySelector('.flat-date')!.textContent).toBe('Mar 9');
  });
});

describe('selection', () => {
  const tree = [file('/w/1.md'), file('/w/2.md'), file('/w/3.md'), file('/w/4.md')];
  let selected: string[];

  beforeEach(() => {
    selected = [];
    view.onFileSelect((path) => selected.push(path));
    view.update(tree);
  });

  it('toggles with Ctrl, adds a range with Shift, and opens nothing for either', () => {
    click(row('/w/1.md'), { ctrlKey: true });
    click(row('/w/3.md'), { shiftKey: true });
    expect(view.getSelectedFiles()).toEqual(['/w/1.md', '/w/2.md', '/w/3.md']);
    click(row('/w/2.md'), { ctrlKey: true });
    expect(view.getSelectedFiles()).toEqual(['/w/1.md', '/w/3.md']);
    expect(row('/w/3.md').classList.contains('selected')).toBe(true);
    expect(selected).toEqual([]);
  });

  it('clears the selection and opens the file on a plain click', () => {
    click(row('/w/1.md'), { ctrlKey: true });
    click(row('/w/4.md'));
    expect(view.getSelectedFiles()).toEqual([]);
    expect(selected).toEqual(['/w/4.md']);
  });

  it('drops vanished files from the selection when the tree changes', () => {
    click(row('/w/1.md'), { ctrlKey: true });
    click(row('/w/2.md'), { ctrlKey: true });
    view.update([file('/w/2.md')]);
    expect(view.getSelectedFiles()).toEqual(['/w/2.md']);
  });

  it('moves the active mark and clears the selection with setActiveFile', () => {
    click(row('/w/1.md'), { ctrlKey: true });
    view.setActiveFile('/w/2.md');
    expect(row('/w/2.md').classList.contains('active')).toBe(true);
    expect(view.getSelectedFiles()).toEqual([]);
  });
});

describe('drag to move', () => {
  function dragStart(target: HTMLElement): string {
    let carried = '';
    const event = new Event('dragstart', { bubbles: true }) as DragEvent;
    Object.defineProperty(event, 'dataTransfer', { value: { setData: (_type: string, value: string) => (carried = value) } });
    target.dispatchEvent(event);
    return carried;
  }

  it('carries the whole selection when a selected file is dragged, else the file alone', () => {
    view.update([file('/w/a.md'), file('/w/b.md'), file('/w/c.md')]);
    click(row('/w/a.md'), { ctrlKey: true });
    click(row('/w/b.md'), { ctrlKey: true });
    expect(JSON.parse(dragStart(row('/w/b.md')))).toEqual(['/w/a.md', '/w/b.md']);
    expect(JSON.parse(dragStart(row('/w/c.md')))).toEqual(['/w/c.md']);
  });

  it('asks to move the dropped paths into the folder row', () => {
    const onMove = vi.fn();
    view.onFileMoveRequest(onMove);
    view.update([dir('/w/d', [file('/w/d/x.md')]), file('/w/a.md')]);
    const drop = new Event('drop', { bubbles: true, cancelable: true }) as DragEvent;
    Object.defineProperty(drop, 'dataTransfer', {
      value: { types: [TREE_DRAG_TYPE], getData: (type: string) => (type === TREE_DRAG_TYPE ? '["/w/a.md"]' : '') },
    });
    row('/w/d').dispatchEvent(drop);
    expect(onMove).toHaveBeenCalledWith(['/w/a.md'], '/w/d');
  });
});

describe('options menu', () => {
  it('flips the package-folder filter and reports it, with the check mark meaning shown', () => {
    const onExclude = vi.fn();
    view.onExcludePackageDirsChange(onExclude);
    view.update([file('/w/a.md')]);
    container.querySelector<HTMLElement>('.tree-options-btn')!.click();
    const items = () => Array.from(document.querySelectorAll<HTMLElement>('.tree-options-item'));
    expect(items().map((item) => item.textContent)).toEqual([
      'Expand All',
      'Collapse All',
      '\u2713 Show Empty Folders',
      '\u2003 Show Package Folders',
    ]);
    items()[3].click();
    expect(onExclude).toHaveBeenCalledWith(false);
    expect(items()[3].textContent).toBe('\u2713 Show Package Folders');
  });
});

describe('a large workspace', () => {
  // 20 folders of 1,000 files: every folder expands at first, 20,020 rows in all.
  const big = Array.from({ length: 20 }, (_, d) =>
    dir(`/w/d${d}`, Array.from({ length: 1000 }, (_, f) => file(`/w/d${d}/n${String(f).padStart(4, '0')}.md`))),
  );
  const scrollTo = (top: number): void => {
    const list = container.querySelector<HTMLElement>('.tree-list')!;
    list.scrollTop = top;
    list.dispatchEvent(new Event('scroll'));
  };

  beforeEach(() => {
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => {
      callback(0);
      return 0;
    });
  });
  afterEach(() => vi.unstubAllGlobals());

  it('draws only the rows in view, with spacers standing for the rest', () => {
    view.update(big);
    expect(rows().length).toBeLessThan(200);
    expect(rowTexts().slice(0, 2)).toEqual(['d0', 'n0000.md']);
    const spacers = container.querySelectorAll<HTMLElement>('.tree-spacer');
    expect(parseFloat(spacers[1].style.height)).toBeGreaterThan(20_000 * 20);
  });

  it('draws the rows scrolled to, and the folder row toggles there as before', () => {
    view.update(big);
    scrollTo(26 * 5005);
    expect(row('/w/d5/n0004.md')).not.toBeNull();
    expect(row('/w/d0/n0000.md')).toBeNull();
    click(row('/w/d5'));
    expect(view.getExpandedDirs()).not.toContain('/w/d5');
    scrollTo(0);
    expect(rowTexts()[0]).toBe('d0');
  });

  it('selects a Shift range across rows that are not drawn', () => {
    view.update(big);
    click(row('/w/d0/n0000.md'), { ctrlKey: true });
    scrollTo(26 * 1003);
    click(row('/w/d1/n0000.md'), { shiftKey: true });
    expect(view.getSelectedFiles()).toHaveLength(1001);
    expect(view.getSelectedFiles()).toContain('/w/d0/n0999.md');
  });
});
