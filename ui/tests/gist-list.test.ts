import { beforeEach, describe, expect, it, vi } from 'vitest';
import { GIST_STATUS_MARKS, GistAuthBar, GistTreeView } from '../src/gists';
import { ContextMenu, gistMenuItems, type GistMenuCallbacks } from '../src/workspace/context-menu';
import { TREE_DRAG_TYPE } from '../src/common/text-utils';
import type { GistListEntry, GistSyncStatus } from '../src/bridge/schemas';
import { entry, fileRows, mark, row, rows } from './helpers/gists';

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('GistTreeView', () => {
  function view(): GistTreeView {
    return new GistTreeView(document.body);
  }

  it('lists newest first, equal times in the order given, with names, tooltips and tags', () => {
    const tree = view();
    tree.update([
      entry('old', 100),
      entry('tie-first', 200, { description: '', public: true }),
      entry('tie-second', 200, { description: '<img src=x onerror=alert(1)>' }),
      entry('new', 300),
    ]);
    expect(rows().map((el) => el.dataset.gistId)).toEqual(['new', 'tie-first', 'tie-second', 'old']);
    const name = (id: string) => row(id).querySelector<HTMLElement>('.gist-name')!;
    expect([name('tie-first').textContent, name('tie-first').title]).toEqual(['Untitled gist', 'tie-first']);
    expect([name('old').textContent, name('old').title]).toEqual(['gist old', 'gist old']);
    expect(name('tie-second').textContent).toBe('<img src=x onerror=alert(1)>');
    expect(document.querySelector('#gist-list img')).toBeNull();
    expect(row('tie-first').querySelector('.gist-visibility')!.textContent).toBe('public');
    expect(row('old').querySelector('.gist-visibility')!.textContent).toBe('secret');
    expect(rows().map((el) => el.querySelector('.gist-arrow')!.textContent)).toEqual(['\u25b8', '\u25b8', '\u25b8', '\u25b8']);
  });

  it('expands and collapses a gist on a click, and a file click names the gist and the file', () => {
    const tree = view();
    const expanded = vi.fn();
    const chosen = vi.fn();
    tree.onExpandChange(expanded);
    tree.onFileSelect(chosen);
    tree.update([entry('g1', 2, { files: [{ filename: 'b.md', size: 1 }, { filename: 'a <i>.md', size: 1 }] }), entry('g2', 1)]);
    row('g1').querySelector<HTMLElement>('.gist-name')!.click();
    expect(fileRows()).toEqual(['gist://g1/b.md', 'gist://g1/a <i>.md']);
    expect(row('g1').querySelector('.gist-arrow')!.textContent).toBe('\u25be');
    expect(row('g1').nextElementSibling!.classList.contains('gist-file-row')).toBe(true);
    expect(tree.getExpandedGists()).toEqual(['g1']);
    expect(expanded).toHaveBeenCalledTimes(1);
    document.querySelectorAll<HTMLElement>('.gist-file-row')[1].click();
    expect(chosen).toHaveBeenCalledWith('g1', 'a <i>.md');
    expect(document.querySelector('.gist-file-row i')).toBeNull();
    row('g1').click();
    expect(fileRows()).toEqual([]);
    expect(tree.getExpandedGists()).toEqual([]);
    expect(expanded).toHaveBeenCalledTimes(2);
  });

  it('takes a stored set of expanded gists and keeps the active file across renders', () => {
    const tree = view();
    tree.setExpandedGists(['g2']);
    tree.update([entry('g1', 2), entry('g2', 1, { files: [{ filename: 'x.md', size: 1 }, { filename: 'y.md', size: 1 }] })]);
    expect(fileRows()).toEqual(['gist://g2/x.md', 'gist://g2/y.md']);
    tree.setActiveGistFile('gist://g2/y.md');
    const active = () => [...document.querySelectorAll<HTMLElement>('.gist-file-row.active')].map((el) => el.dataset.path);
    expect(active()).toEqual(['gist://g2/y.md']);
    tree.setExpandedGists(['g1', 'g2']);
    expect(active()).toEqual(['gist://g2/y.md']);
    tree.setActiveGistFile('gist://g1/a.md');
    expect(active()).toEqual(['gist://g1/a.md']);
    tree.setActiveGistFile(null);
    expect(active()).toEqual([]);
  });

  it.each(Object.entries(GIST_STATUS_MARKS) as [GistSyncStatus, string][])('shows the mark of "%s" in place', (status, sign) => {
    const tree = view();
    tree.update([entry('g1', 1), entry('g2', 2)]);
    const before = mark('g1');
    expect([before.className, before.textContent]).toEqual(['gist-sync-icon synced', '\u2713']);
    tree.updateGistStatus('g1', status);
    expect(mark('g1')).toBe(before);
    expect([before.className, before.textContent]).toEqual([`gist-sync-icon ${status}`, sign]);
    expect(mark('g2').className).toBe('gist-sync-icon synced');
    tree.update([entry('g1', 1)]);
    expect(mark('g1').className).toBe(`gist-sync-icon ${status}`);
  });

  it.each<[string, Partial<GistListEntry>, GistSyncStatus, string]>([
    ['clean', {}, 'synced', ''],
    ['edited here', { dirty: true }, 'local-modified', ''],
    ['whose last sync failed', { syncError: 'Failed to pull gist g1: boom' }, 'error', 'Failed to pull gist g1: boom'],
    ['with files too large to fetch', { tooLargeFiles: ['big.csv', 'huge.log'] }, 'error', 'Too large to fetch from GitHub: big.csv, huge.log'],
    [
      'edited here, with a file too large and a failed push',
      { dirty: true, tooLargeFiles: ['big.csv'], syncError: 'Failed to push gist g1: boom' },
      'local-modified',
      'Failed to push gist g1: boom\nToo large to fetch from GitHub: big.csv',
    ],
  ])('draws a gist %s with its mark and the reason as its tooltip', (_name, overrides, status, tooltip) => {
    view().update([entry('g1', 1, overrides)]);
    expect([mark('g1').className, mark('g1').title]).toEqual([`gist-sync-icon ${status}`, tooltip]);
  });

  it('says "No gists found" for an empty list, and a reset leaves the list blank and forgets everything', () => {
    const tree = view();
    tree.update([]);
    expect(document.querySelector('#gist-list .gist-empty')!.textContent).toBe('No gists found');
    tree.setExpandedGists(['g1']);
    tree.update([entry('g1', 1)]);
    tree.updateGistStatus('g1', 'conflict');
    tree.setActiveGistFile('gist://g1/a.md');
    tree.reset();
    expect(document.querySelector('#gist-list')!.children.length).toBe(0);
    expect(tree.getExpandedGists()).toEqual([]);
    tree.update([entry('g1', 1)]);
    expect(mark('g1').className).toBe('gist-sync-icon synced');
  });

  it('has the header buttons "+" and "↻"', () => {
    const tree = view();
    const create = vi.fn();
    const refresh = vi.fn();
    tree.onCreateGist(create);
    tree.onRefresh(refresh);
    const newButton = document.querySelector<HTMLButtonElement>('#gist-list-header #gist-new-btn')!;
    const syncButton = document.querySelector<HTMLButtonElement>('#gist-list-header #gist-sync-btn')!;
    expect([newButton.textContent, newButton.title, syncButton.textContent, syncButton.title]).toEqual(['+', 'New gist', '\u21bb', 'Sync gists']);
    newButton.click();
    syncButton.click();
    expect([create.mock.calls.length, refresh.mock.calls.length]).toEqual([1, 1]);
  });

  it('marks a gist row under a dragged tree file, and clears it on leaving or dropping', () => {
    const tree = view();
    tree.update([entry('g1', 1)]);
    const drag = (type: string, types: string[], target: Element): Event => {
      const event = new Event(type, { bubbles: true, cancelable: true });
      Object.defineProperty(event, 'dataTransfer', { value: { types } });
      target.dispatchEvent(event);
      return event;
    };
    const name = row('g1').querySelector('.gist-name')!;
    expect(drag('dragover', ['text/plain'], name).defaultPrevented).toBe(false);
    expect(row('g1').classList.contains('drop-target')).toBe(false);
    expect(drag('dragover', [TREE_DRAG_TYPE], name).defaultPrevented).toBe(true);
    expect(row('g1').classList.contains('drop-target')).toBe(true);
    drag('dragleave', [TREE_DRAG_TYPE], row('g1'));
    expect(row('g1').classList.contains('drop-target')).toBe(false);
    drag('dragover', [TREE_DRAG_TYPE], name);
    expect(drag('drop', [TREE_DRAG_TYPE], name).defaultPrevented).toBe(true);
    expect(row('g1').classList.contains('drop-target')).toBe(false);
  });
});

describe('the gist context menu', () => {
  function callbacks(): GistMenuCallbacks {
    return { onSync: vi.fn(), onDelete: vi.fn(), onCopyUrl: vi.fn(), onOpenInBrowser: vi.fn(), onCreateGist: vi.fn() };
  }

  function panel(): HTMLElement {
    const gistPanel = document.createElement('div');
    document.body.appendChild(gistPanel);
    const bar = new GistAuthBar(gistPanel);
    bar.showDeviceCode({ userCode: 'WDJB-MJHT', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    const tree = new GistTreeView(gistPanel);
    tree.setExpandedGists(['g1']);
    tree.update([entry('g1', 1)]);
    return gistPanel;
  }

  it.each([
    ['a gist row', '.gist-row .gist-name', ['Sync', 'Copy URL', 'Open in Browser', '| Delete Gist'], 'g1'],
    ['a gist file row', '.gist-file-row', ['Copy Gist URL', 'Open in Browser'], 'g1'],
    ['the list\u2019s empty space', '#gist-list', ['New Gist\u2026'], undefined],
    ['the connection bar', '#gist-auth-bar .gist-user-name', [], undefined],
    ['the device-code box', '.gist-device-code', [], undefined],
    ['the list header', '#gist-list-header', [], undefined],
  ])('on %s', (_name, selector, labels, gistId) => {
    panel();
    const menuCallbacks = callbacks();
    const items = gistMenuItems(document.querySelector(selector)!, menuCallbacks);
    expect(items.map((item) => (item.separator ? `| ${item.label}` : item.label))).toEqual(labels);
    for (const item of items) item.action();
    const called = Object.values(menuCallbacks).flatMap((fn) => (fn as ReturnType<typeof vi.fn>).mock.calls);
    expect(called).toEqual(items.map(() => (gistId === undefined ? [] : [gistId])));
    if (labels.includes('| Delete Gist')) expect(items.at(-1)!.className).toBe('danger');
  });

  it('never lets the browser\u2019s menu show on the panel, and shows ours on a row', () => {
    const gistPanel = panel();
    const menu = new ContextMenu();
    const menuCallbacks = callbacks();
    menu.attachToGistSidebar(gistPanel, menuCallbacks);
    const rightClick = (selector: string): boolean => {
      const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 5, clientY: 6 });
      document.querySelector(selector)!.dispatchEvent(event);
      return event.defaultPrevented;
    };
    expect(rightClick('#gist-auth-bar')).toBe(true);
    expect(menu.el.classList.contains('hidden')).toBe(true);
    expect(rightClick('.gist-row')).toBe(true);
    expect(menu.el.classList.contains('hidden')).toBe(false);
    [...menu.el.querySelectorAll<HTMLElement>('.context-menu-item')].find((el) => el.textContent === 'Delete Gist')!.click();
    expect(menuCallbacks.onDelete).toHaveBeenCalledWith('g1');
    expect(menu.el.classList.contains('hidden')).toBe(true);
  });
});
