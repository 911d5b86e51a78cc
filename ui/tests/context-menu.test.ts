import { beforeEach, describe, expect, it, vi } from 'vitest';
import { ContextMenu, sidebarMenuItems, type SidebarMenuCallbacks } from '../src/workspace/context-menu';

function callbacks(): SidebarMenuCallbacks {
  return {
    onRename: vi.fn(),
    onDelete: vi.fn(),
    onDeleteMultiple: vi.fn(),
    onDeleteFolder: vi.fn(),
    onCreateFolder: vi.fn(),
    onCreateFile: vi.fn(),
    onSplitFile: vi.fn(),
    onMergeFiles: vi.fn(),
    onConvertToMarkdown: vi.fn(),
  };
}

beforeEach(() => {
  document.body.innerHTML = `
    <div id="panel"><div class="sidebar-header" id="header"></div>
      <div class="tree-list" id="list">
        <div class="tree-item" data-path="/w/d" data-type="directory"><span id="in-dir">d</span></div>
        <div class="tree-item" data-path="/w/d/a.md" data-type="file"></div>
        <div class="tree-item" data-path="/w/d/b.md" data-type="file"></div>
        <div class="tree-item" data-path="/w/notes.txt" data-type="file"></div>
      </div>
    </div>`;
});

const target = (selector: string): Element => document.querySelector(selector)!;
const labels = (selector: string, selection: string[] = [], folder: string | null = '/w') =>
  sidebarMenuItems(target(selector), callbacks(), selection, folder).map((item) => (item.separator ? `| ${item.label}` : item.label));

describe('which menu a right-click shows', () => {
  it.each([
    ['a folder row', '#in-dir', [], '/w', ['New File\u2026', 'New Folder\u2026', '| Delete Folder']],
    ['a selected file among several', '[data-path="/w/d/a.md"]', ['/w/d/a.md', '/w/d/b.md'], '/w', ['Merge Files\u2026', '| Delete 2 files']],
    [
      'an unselected file while others are selected',
      '[data-path="/w/d/a.md"]',
      ['/w/d/b.md', '/w/notes.txt'],
      '/w',
      ['Rename\u2026', 'Delete', '| New File\u2026', 'New Folder\u2026', '| Split on Header\u2026'],
    ],
    [
      'a plain-text file',
      '[data-path="/w/notes.txt"]',
      [],
      '/w',
      ['Rename\u2026', 'Delete', '| New File\u2026', 'New Folder\u2026', '| Split on Header\u2026', 'Convert to Markdown'],
    ],
    ['empty space in the list', '#list', [], '/w', ['New File\u2026', 'New Folder\u2026']],
    ['empty space without a folder', '#list', [], null, []],
    ['the header', '#header', [], '/w', []],
  ])('%s', (_name, selector, selection, folder, expected) => {
    expect(labels(selector, selection, folder)).toEqual(expected);
  });

  it('hands new-file and new-folder of a file row the file\u2019s folder', () => {
    const handlers = callbacks();
    const items = sidebarMenuItems(target('[data-path="/w/d/a.md"]'), handlers, [], '/w');
    items.find((item) => item.label === 'New Folder\u2026')!.action();
    expect(handlers.onCreateFolder).toHaveBeenCalledWith('/w/d');
  });
});

describe('ContextMenu', () => {
  it('shows at the pointer, runs the chosen item and hides', () => {
    const menu = new ContextMenu();
    const action = vi.fn();
    menu.show(40, 60, [{ label: '<b>Delete</b>', action, className: 'danger' }]);
    expect(menu.el.classList.contains('hidden')).toBe(false);
    expect(menu.el.style.left).toBe('40px');
    const item = menu.el.querySelector<HTMLElement>('.context-menu-item.danger')!;
    expect(item.textContent).toBe('<b>Delete</b>');
    item.click();
    expect(action).toHaveBeenCalled();
    expect(menu.el.classList.contains('hidden')).toBe(true);
  });

  it('never lets the browser menu show in the panel', () => {
    const menu = new ContextMenu();
    menu.attachToSidebar(document.getElementById('panel')!, callbacks(), () => [], () => '/w');
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    target('#header').dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    expect(menu.el.classList.contains('hidden')).toBe(true);
  });
});
