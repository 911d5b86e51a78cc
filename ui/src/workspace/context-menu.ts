// The page's own right-click menu; the sidebar never shows the browser's.
import { dirname, isPlainTextFile } from '../common';
import { parseGistPath } from '../state';

export interface MenuItem {
  label: string;
  action: () => void;
  /** "danger" for destructive items. */
  className?: string;
  /** Draw a separator line before this item. */
  separator?: boolean;
}

export interface SidebarMenuCallbacks {
  onRename(path: string): void;
  onDelete(path: string): void;
  onDeleteMultiple(paths: string[]): void;
  onDeleteFolder(folder: string): void;
  onCreateFolder(folder: string): void;
  onCreateFile(folder: string): void;
  onSplitFile(path: string): void;
  onMergeFiles(paths: string[]): void;
  onConvertToMarkdown(path: string): void;
}

export interface GistMenuCallbacks {
  onSync(gistId: string): void;
  onDelete(gistId: string): void;
  onCopyUrl(gistId: string): void;
  onOpenInBrowser(gistId: string): void;
  onCreateGist(): void;
}

const ROW_SELECTOR = '.tree-item[data-path], .flat-item[data-path]';
const LIST_SELECTOR = '.tree-list';

function directoryItems(callbacks: SidebarMenuCallbacks, folder: string): MenuItem[] {
  return [
    { label: 'New File\u2026', action: () => callbacks.onCreateFile(folder) },
    { label: 'New Folder\u2026', action: () => callbacks.onCreateFolder(folder) },
    { label: 'Delete Folder', action: () => callbacks.onDeleteFolder(folder), className: 'danger', separator: true },
  ];
}

function selectionItems(callbacks: SidebarMenuCallbacks, selection: string[]): MenuItem[] {
  return [
    { label: 'Merge Files\u2026', action: () => callbacks.onMergeFiles(selection) },
    {
      label: `Delete ${selection.length} files`,
      action: () => callbacks.onDeleteMultiple(selection),
      className: 'danger',
      separator: true,
    },
  ];
}

function fileItems(callbacks: SidebarMenuCallbacks, path: string): MenuItem[] {
  const folder = dirname(path);
  const items: MenuItem[] = [
    { label: 'Rename\u2026', action: () => callbacks.onRename(path) },
    { label: 'Delete', action: () => callbacks.onDelete(path), className: 'danger' },
    { label: 'New File\u2026', action: () => callbacks.onCreateFile(folder), separator: true },
    { label: 'New Folder\u2026', action: () => callbacks.onCreateFolder(folder) },
    { label: 'Split on Header\u2026', action: () => callbacks.onSplitFile(path), separator: true },
  ];
  if (isPlainTextFile(path)) items.push({ label: 'Convert to Markdown', action: () => callbacks.onConvertToMarkdown(path) });
  return items;
}

function workspaceItems(callbacks: SidebarMenuCallbacks, folder: string): MenuItem[] {
  return [
    { label: 'New File\u2026', action: () => callbacks.onCreateFile(folder) },
    { label: 'New Folder\u2026', action: () => callbacks.onCreateFolder(folder) },
  ];
}

/**
 * The local panel's menu for a right-click on `target`: by the row under the pointer, or for
 * empty space in the list; none elsewhere.
 */
export function sidebarMenuItems(
  target: Element,
  callbacks: SidebarMenuCallbacks,
  selection: string[],
  workspaceFolder: string | null,
): MenuItem[] {
  const row = target.closest<HTMLElement>(ROW_SELECTOR);
  if (row) {
    const path = row.dataset.path ?? '';
    if (row.dataset.type === 'directory') return directoryItems(callbacks, path);
    if (selection.length >= 2 && selection.includes(path)) return selectionItems(callbacks, selection);
    return fileItems(callbacks, path);
  }
  if (target.closest(LIST_SELECTOR) && workspaceFolder) return workspaceItems(callbacks, workspaceFolder);
  return [];
}

function gistItems(callbacks: GistMenuCallbacks, gistId: string): MenuItem[] {
  return [
    { label: 'Sync', action: () => callbacks.onSync(gistId) },
    { label: 'Copy URL', action: () => callbacks.onCopyUrl(gistId) },
    { label: 'Open in Browser', action: () => callbacks.onOpenInBrowser(gistId) },
    { label: 'Delete Gist', action: () => callbacks.onDelete(gistId), className: 'danger', separator: true },
  ];
}

function gistFileItems(callbacks: GistMenuCallbacks, gistId: string): MenuItem[] {
  return [
    { label: 'Copy Gist URL', action: () => callbacks.onCopyUrl(gistId) },
    { label: 'Open in Browser', action: () => callbacks.onOpenInBrowser(gistId) },
  ];
}

/** The gist panel's menu for a right-click on `target`: a gist, one of its files, or the list's empty space. */
export function gistMenuItems(target: Element, callbacks: GistMenuCallbacks): MenuItem[] {
  const file = parseGistPath(target.closest<HTMLElement>('.gist-file-row[data-path]')?.dataset.path ?? '');
  if (file) return gistFileItems(callbacks, file.gistId);
  const row = target.closest<HTMLElement>('.gist-row[data-gist-id]');
  if (row) return gistItems(callbacks, row.dataset.gistId ?? '');
  if (target.closest('#gist-list')) return [{ label: 'New Gist\u2026', action: () => callbacks.onCreateGist() }];
  return [];
}

export class ContextMenu {
  readonly el: HTMLDivElement;

  constructor() {
    this.el = document.createElement('div');
    this.el.className = 'context-menu hidden';
    this.el.setAttribute('role', 'menu');
    document.body.appendChild(this.el);
    document.addEventListener('click', (event) => {
      if (!this.el.contains(event.target as Node)) this.hide();
    });
  }

  show(x: number, y: number, items: MenuItem[]): void {
    this.el.replaceChildren();
    for (const item of items) {
      if (item.separator) this.el.appendChild(Object.assign(document.createElement('div'), { className: 'context-menu-separator' }));
      this.el.appendChild(this.buildItem(item));
    }
    this.el.style.left = `${x}px`;
    this.el.style.top = `${y}px`;
    this.el.classList.remove('hidden');
  }

  hide(): void {
    this.el.classList.add('hidden');
  }

  attachToSidebar(
    panel: HTMLElement,
    callbacks: SidebarMenuCallbacks,
    getSelection: () => string[],
    getWorkspaceFolder: () => string | null,
  ): void {
    this.attachMenu(panel, (target) => sidebarMenuItems(target, callbacks, getSelection(), getWorkspaceFolder()));
  }

  attachToGistSidebar(panel: HTMLElement, callbacks: GistMenuCallbacks): void {
    this.attachMenu(panel, (target) => gistMenuItems(target, callbacks));
  }

  /** The panel never shows the browser's menu; ours where `itemsFor` gives items. */
  private attachMenu(panel: HTMLElement, itemsFor: (target: Element) => MenuItem[]): void {
    panel.addEventListener('contextmenu', (event) => {
      event.preventDefault();
      const items = event.target instanceof Element ? itemsFor(event.target) : [];
      if (items.length > 0) this.show(event.clientX, event.clientY, items);
      else this.hide();
    });
  }

  private buildItem(item: MenuItem): HTMLButtonElement {
    const button = document.createElement('button');
    button.type = 'button';
    button.className = item.className ? `context-menu-item ${item.className}` : 'context-menu-item';
    button.setAttribute('role', 'menuitem');
    button.textContent = item.label;
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      this.hide();
      item.action();
    });
    return button;
  }
}
