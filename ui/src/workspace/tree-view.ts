// The workspace on the sidebar's local panel, as a tree (single-child folder chains on one
// row) or as a flat list, with multi-selection, drag to move and the header's view options.
// One class longer than the others: the tree and the list, the window of rows drawn, the
// selection and the drag all work on the same row list and scroll position, which split apart
// they would hand back and forth.
import { basename, element, flattenFiles, relativePath, toSlashes, TREE_DRAG_TYPE } from '../common';
import type { FileNode, SidebarMode, SortOrder } from '../bridge';

/** Horizontal indentation of one tree level, plus the row's own left inset. */
const INDENT_PER_LEVEL_PX = 16;
const ROW_INSET_PX = 8;
const OPTIONS_MENU_GAP_PX = 4;
const CHAIN_SEPARATOR = ' \u203a ';
const CHECK_PREFIX = '\u2713 ';
const UNCHECKED_PREFIX = '\u2003 ';

/** Rows drawn above and below the ones in view, so a short scroll shows rows at once. */
const OVERSCAN_ROWS = 20;
/** Heights until the first drawn row of each shape is measured. */
const GUESSED_ROW_HEIGHTS = { directory: 26, file: 26, flat: 32, 'flat-in-folder': 50 } as const;
/**
 * The flat list's name order (the same as `localeCompare` without arguments, but quicker).
 * Made on first use: making a collator loads the locale's collation data, milliseconds the
 * page's start-up would otherwise spend on a list it may never sort.
 */
let nameOrder: Intl.Collator | null = null;

function compareNames(a: string, b: string): number {
  nameOrder ??= new Intl.Collator();
  return nameOrder.compare(a, b);
}

type RowShape = keyof typeof GUESSED_ROW_HEIGHTS;
type Row =
  | { shape: 'directory'; path: string; depth: number; chain: FileNode[] }
  | { shape: 'file'; path: string; depth: number; file: FileNode }
  | { shape: 'flat' | 'flat-in-folder'; path: string; file: FileNode; folder: string };

type Callback<A extends unknown[]> = ((...args: A) => void) | null;

function isSidebarMode(value: unknown): value is SidebarMode {
  return value === 'tree' || value === 'flat';
}

function isSortOrder(value: unknown): value is SortOrder {
  return value === 'name' || value === 'date';
}

function allDirectories(nodes: readonly FileNode[], into: string[] = []): string[] {
  for (const node of nodes) {
    if (node.type !== 'directory') continue;
    into.push(node.path);
    if (node.children) allDirectories(node.children, into);
  }
  return into;
}

function filePaths(nodes: readonly FileNode[]): Set<string> {
  return new Set(flattenFiles(nodes).map((file) => file.path));
}

/** The folder and its single-child folder descendants shown together on one row. */
export function directoryChain(directory: FileNode): FileNode[] {
  const chain = [directory];
  let last = directory;
  while (last.children?.length === 1 && last.children[0].type === 'directory') {
    last = last.children[0];
    chain.push(last);
  }
  return chain;
}

function formatShortDate(modifiedAt: number): string {
  return new Date(modifiedAt).toLocaleDateString('en-US', { month: 'short', day: 'numeric' });
}

function draggedPaths(transfer: DataTransfer | null): string[] | null {
  const raw = transfer?.getData(TREE_DRAG_TYPE);
  if (!raw) return null;
  try {
    const parsed: unknown = JSON.parse(raw);
    return Array.isArray(parsed) && parsed.every((item) => typeof item === 'string') ? parsed : null;
  } catch {
    return null;
  }
}

function carriesTreePaths(event: DragEvent): boolean {
  return Array.from(event.dataTransfer?.types ?? []).includes(TREE_DRAG_TYPE);
}

export class TreeView {
  readonly root: HTMLDivElement;
  readonly list: HTMLDivElement;
  private entries: FileNode[] = [];
  private expanded = new Set<string>();
  private activeFile: string | null = null;
  private basePath = '';
  private mode: SidebarMode = 'tree';
  private sortOrder: SortOrder = 'name';
  private hasRestoredExpanded = false;
  private showEmptyFolders = true;
  private pinnedFolders = new Set<string>();
  private selectedFiles = new Set<string>();
  private lastClickedPath: string | null = null;
  private excludePackageDirs = true;

  // The rows as shown (expanded folders flattened into one list), where each starts, and the
  // elements of those drawn now; only the rows in view and a margin are in the document.
  private rows: Row[] = [];
  private offsets = new Float64Array(1);
  private drawn = new Map<Row, HTMLElement>();
  private drawPending = false;
  private readonly rowHeights: Record<RowShape, number> = { ...GUESSED_ROW_HEIGHTS };
  private readonly topSpacer = element('div', 'tree-spacer');
  private readonly bottomSpacer = element('div', 'tree-spacer');
  private readonly shapeOf = new WeakMap<Element, RowShape>();
  private readonly rowOf = new WeakMap<Element, Row>();

  private readonly modeButtons = new Map<SidebarMode, HTMLButtonElement>();
  private readonly sortButtons = new Map<SortOrder, HTMLButtonElement>();
  private readonly sortGroup: HTMLDivElement;
  private readonly optionsButton: HTMLButtonElement;
  private readonly optionsMenu: HTMLDivElement;

  private fileSelectCb: Callback<[string]> = null;
  private fileDblClickCb: Callback<[string]> = null;
  private expandChangeCb: Callback<[]> = null;
  private modeChangeCb: Callback<[SidebarMode]> = null;
  private sortChangeCb: Callback<[SortOrder]> = null;
  private fileMoveRequestCb: Callback<[string[], string]> = null;
  private showEmptyFoldersChangeCb: Callback<[boolean]> = null;
  private excludePackageDirsChangeCb: Callback<[boolean]> = null;

  constructor(container: HTMLElement) {
    this.root = element('div', 'tree-view');
    const header = element('div', 'sidebar-header');
    const modeGroup = element('div', 'sidebar-header-group');
    modeGroup.append(this.buildModeButton('Tree', 'tree'), this.buildModeButton('List', 'flat'));
    this.sortGroup = element('div', 'sidebar-header-group tree-sort-group');
    this.sortGroup.append(this.buildSortButton('A-Z', 'name'), this.buildSortButton('Date', 'date'));
    this.optionsButton = element('button', 'sidebar-header-btn tree-options-btn', '\u22ee');
    this.optionsButton.type = 'button';
    this.optionsButton.title = 'View options';
    this.optionsButton.addEventListener('click', (event) => {
      event.stopPropagation();
      this.toggleOptionsMenu();
    });
    const rightGroup = element('div', 'sidebar-header-group sidebar-header-right');
    rightGroup.append(this.sortGroup, this.optionsButton);
    header.append(modeGroup, rightGroup);

    this.list = element('div', 'tree-list');
    this.root.append(header, this.list);
    this.listenToRows();
    container.appendChild(this.root);

    this.optionsMenu = element('div', 'tree-options-menu hidden');
    document.body.appendChild(this.optionsMenu);
    document.addEventListener('click', (event) => {
      if (!this.optionsMenu.contains(event.target as Node)) this.closeOptionsMenu();
    });
    this.markModeAndSort();
  }

  onFileSelect(callback: (path: string) => void): void {
    this.fileSelectCb = callback;
  }
  onFileDblClick(callback: (path: string) => void): void {
    this.fileDblClickCb = callback;
  }
  onExpandChange(callback: () => void): void {
    this.expandChangeCb = callback;
  }
  onModeChange(callback: (mode: SidebarMode) => void): void {
    this.modeChangeCb = callback;
  }
  onSortChange(callback: (order: SortOrder) => void): void {
    this.sortChangeCb = callback;
  }
  onFileMoveRequest(callback: (paths: string[], destination: string) => void): void {
    this.fileMoveRequestCb = callback;
  }
  onShowEmptyFoldersChange(callback: (flag: boolean) => void): void {
    this.showEmptyFoldersChangeCb = callback;
  }
  onExcludePackageDirsChange(callback: (flag: boolean) => void): void {
    this.excludePackageDirsChangeCb = callback;
  }

  /** Shows a new tree; the first tree after a reset opens fully unless a session set the expanded folders. */
  update(tree: FileNode[]): void {
    if (this.entries.length === 0 && !this.hasRestoredExpanded) {
      this.expanded = new Set(allDirectories(tree));
    }
    this.entries = tree;
    if (this.selectedFiles.size > 0) {
      const present = filePaths(tree);
      this.selectedFiles = new Set([...this.selectedFiles].filter((path) => present.has(path)));
    }
    this.render();
  }

  reset(): void {
    this.entries = [];
    this.expanded.clear();
    this.activeFile = null;
    this.hasRestoredExpanded = false;
    this.pinnedFolders.clear();
    this.selectedFiles.clear();
    this.lastClickedPath = null;
    this.render();
  }

  setBasePath(folder: string): void {
    this.basePath = folder;
  }

  setActiveFile(path: string | null): void {
    this.activeFile = path;
    this.selectedFiles.clear();
    this.lastClickedPath = null;
    this.refreshMarks();
  }

  getSelectedFiles(): string[] {
    return [...this.selectedFiles];
  }

  clearSelection(): void {
    this.selectedFiles.clear();
    this.refreshMarks();
  }

  /** Keeps a folder made with "New Folder…" visible while empty folders are hidden. */
  pinFolder(path: string): void {
    this.pinnedFolders.add(path);
    this.render();
  }

  setExcludePackageDirs(flag: boolean): void {
    this.excludePackageDirs = flag;
  }

  getExpandedDirs(): string[] {
    return [...this.expanded];
  }

  setExpandedDirs(dirs: string[]): void {
    this.expanded = new Set(dirs);
    this.hasRestoredExpanded = true;
    if (this.entries.length > 0) this.render();
  }

  getSidebarMode(): SidebarMode {
    return this.mode;
  }

  setSidebarMode(mode: string): void {
    if (!isSidebarMode(mode)) return;
    this.mode = mode;
    this.selectedFiles.clear();
    this.markModeAndSort();
    this.render();
    this.modeChangeCb?.(mode);
  }

  getFlatSortOrder(): SortOrder {
    return this.sortOrder;
  }

  setFlatSortOrder(order: string): void {
    if (!isSortOrder(order)) return;
    this.sortOrder = order;
    this.markModeAndSort();
    this.render();
    this.sortChangeCb?.(order);
  }

  getShowEmptyFolders(): boolean {
    return this.showEmptyFolders;
  }

  setShowEmptyFolders(flag: boolean): void {
    this.showEmptyFolders = flag;
    if (this.entries.length > 0) this.render();
  }

  /** Rebuilds the list of rows and draws the part of it that is in view. */
  render(): void {
    this.rows = this.mode === 'flat' ? this.flatRows() : this.treeRows(this.entries, 0);
    this.layOut();
    this.drawn.clear();
    this.drawWindow();
  }

  // ---- header and options menu ----

  private buildModeButton(text: string, mode: SidebarMode): HTMLButtonElement {
    const button = element('button', 'sidebar-header-btn tree-mode-btn', text);
    button.type = 'button';
    button.dataset.mode = mode;
    button.addEventListener('click', () => this.setSidebarMode(mode));
    this.modeButtons.set(mode, button);
    return button;
  }

  private buildSortButton(text: string, order: SortOrder): HTMLButtonElement {
    const button = element('button', 'sidebar-header-btn tree-sort-btn', text);
    button.type = 'button';
    button.dataset.sort = order;
    button.addEventListener('click', () => this.setFlatSortOrder(order));
    this.sortButtons.set(order, button);
    return button;
  }

  private markModeAndSort(): void {
    this.modeButtons.forEach((button, mode) => button.classList.toggle('active', mode === this.mode));
    this.sortButtons.forEach((button, order) => button.classList.toggle('active', order === this.sortOrder));
    this.sortGroup.classList.toggle('hidden', this.mode === 'tree');
  }

  private toggleOptionsMenu(): void {
    if (!this.optionsMenu.classList.contains('hidden')) {
      this.closeOptionsMenu();
      return;
    }
    this.fillOptionsMenu();
    const box = this.optionsButton.getBoundingClientRect();
    this.optionsMenu.style.top = `${box.bottom + OPTIONS_MENU_GAP_PX}px`;
    this.optionsMenu.style.right = `${window.innerWidth - box.right}px`;
    this.optionsMenu.classList.remove('hidden');
  }

  private closeOptionsMenu(): void {
    this.optionsMenu.classList.add('hidden');
  }

  private optionItem(label: string, action: () => void): HTMLButtonElement {
    const button = element('button', 'tree-options-item', label);
    button.type = 'button';
    button.addEventListener('click', (event) => {
      event.stopPropagation();
      action();
    });
    return button;
  }

  private fillOptionsMenu(): void {
    const emptyPrefix = this.showEmptyFolders ? CHECK_PREFIX : UNCHECKED_PREFIX;
    const packagePrefix = this.excludePackageDirs ? UNCHECKED_PREFIX : CHECK_PREFIX;
    this.optionsMenu.replaceChildren(
      this.optionItem('Expand All', () => {
        this.expanded = new Set(allDirectories(this.entries));
        this.afterExpandChange();
        this.closeOptionsMenu();
      }),
      this.optionItem('Collapse All', () => {
        this.expanded.clear();
        this.afterExpandChange();
        this.closeOptionsMenu();
      }),
      element('div', 'tree-options-separator'),
      this.optionItem(`${emptyPrefix}Show Empty Folders`, () => {
        this.showEmptyFolders = !this.showEmptyFolders;
        this.render();
        this.showEmptyFoldersChangeCb?.(this.showEmptyFolders);
        this.fillOptionsMenu();
      }),
      this.optionItem(`${packagePrefix}Show Package Folders`, () => {
        this.excludePackageDirs = !this.excludePackageDirs;
        this.excludePackageDirsChangeCb?.(this.excludePackageDirs);
        this.fillOptionsMenu();
      }),
    );
  }

  private afterExpandChange(): void {
    this.render();
    this.expandChangeCb?.();
  }

  // ---- tree rows ----

  private holdsFileOrPinnedFolder(directory: FileNode): boolean {
    return (directory.children ?? []).some(
      (child) =>
        child.type === 'file' || this.pinnedFolders.has(child.path) || this.holdsFileOrPinnedFolder(child),
    );
  }

  private visibleAtLevel(nodes: readonly FileNode[]): FileNode[] {
    if (this.showEmptyFolders) return [...nodes];
    return nodes.filter(
      (node) => node.type === 'file' || this.pinnedFolders.has(node.path) || this.holdsFileOrPinnedFolder(node),
    );
  }

  private treeRows(nodes: readonly FileNode[], depth: number, into: Row[] = []): Row[] {
    for (const node of this.visibleAtLevel(nodes)) {
      if (node.type === 'file') {
        into.push({ shape: 'file', path: node.path, depth, file: node });
        continue;
      }
      const chain = directoryChain(node);
      const last = chain[chain.length - 1];
      into.push({ shape: 'directory', path: last.path, depth, chain });
      if (this.expanded.has(last.path)) this.treeRows(last.children ?? [], depth + 1, into);
    }
    return into;
  }

  // ---- drawing what is in view ----

  /** Where each row starts, from the height measured (or guessed) for its shape. */
  private layOut(): void {
    const offsets = new Float64Array(this.rows.length + 1);
    for (let i = 0; i < this.rows.length; i += 1) offsets[i + 1] = offsets[i] + this.rowHeights[this.rows[i].shape];
    this.offsets = offsets;
  }

  /** The first row whose bottom is below `y`. */
  private rowAt(y: number): number {
    let low = 0;
    let high = this.rows.length;
    while (low < high) {
      const middle = (low + high) >> 1;
      if (this.offsets[middle + 1] <= y) low = middle + 1;
      else high = middle;
    }
    return low;
  }

  private scheduleDraw(): void {
    if (this.drawPending) return;
    this.drawPending = true;
    requestAnimationFrame(() => {
      this.drawPending = false;
      this.drawWindow();
    });
  }

  /**
   * Draws the rows in view and a margin around them between two spacers that stand for the
   * rest. Rows still in view keep their elements, so a scroll does not break a double click
   * or a drag that started on one of them.
   */
  private drawWindow(): void {
    // An empty list reads no sizes: reading them would lay out the whole page at once (at
    // start-up, before the page is ready, several times). A list without layout (hidden, or
    // not yet in the document) draws a window's height.
    const empty = this.rows.length === 0;
    const height = empty ? 0 : this.list.clientHeight || window.innerHeight;
    const top = empty ? 0 : this.list.scrollTop;
    const first = Math.max(0, this.rowAt(top) - OVERSCAN_ROWS);
    const last = Math.min(this.rows.length, this.rowAt(top + height) + 1 + OVERSCAN_ROWS);
    const kept = new Map<Row, HTMLElement>();
    const elements: HTMLElement[] = [];
    for (let i = first; i < last; i += 1) {
      const row = this.rows[i];
      const drawn = this.drawn.get(row) ?? this.rowElement(row);
      kept.set(row, drawn);
      elements.push(drawn);
    }
    this.drawn = kept;
    this.topSpacer.style.height = `${this.offsets[first]}px`;
    this.bottomSpacer.style.height = `${this.offsets[this.rows.length] - this.offsets[last]}px`;
    this.list.replaceChildren(this.topSpacer, ...elements, this.bottomSpacer);
    if (this.measureShapes(elements)) {
      this.layOut();
      this.drawWindow();
    }
  }

  /** Learns the height of each shape from its first drawn row; true when one changed. */
  private measureShapes(elements: readonly HTMLElement[]): boolean {
    let changed = false;
    const seen = new Set<RowShape>();
    for (const drawn of elements) {
      const shape = this.shapeOf.get(drawn);
      if (!shape || seen.has(shape)) continue;
      seen.add(shape);
      const height = drawn.getBoundingClientRect().height;
      if (height > 0 && Math.abs(height - this.rowHeights[shape]) > 0.5) {
        this.rowHeights[shape] = height;
        changed = true;
      }
    }
    return changed;
  }

  private rowElement(row: Row): HTMLElement {
    const drawn =
      row.shape === 'directory'
        ? this.directoryRow(row.chain, row.depth)
        : row.shape === 'file'
          ? this.treeFileRow(row.file, row.depth)
          : this.flatRow(row.file, row.folder);
    this.shapeOf.set(drawn, row.shape);
    this.rowOf.set(drawn, row);
    return drawn;
  }

  /** The drawn row an event happened in. */
  private eventRow(event: Event): { element: HTMLElement; row: Row } | null {
    const target = event.target instanceof Element ? event.target.closest<HTMLElement>('[data-path]') : null;
    const row = target ? this.rowOf.get(target) : undefined;
    return target && row ? { element: target, row } : null;
  }

  /** One listener of each kind on the list serves every row, drawn now or later. */
  private listenToRows(): void {
    this.list.addEventListener('scroll', () => this.scheduleDraw());
    if (typeof ResizeObserver !== 'undefined') new ResizeObserver(() => this.scheduleDraw()).observe(this.list);
    this.list.addEventListener('click', (event) => {
      const hit = this.eventRow(event);
      if (!hit) return;
      if (hit.row.shape === 'directory') this.toggleChain(hit.row.chain);
      else this.handleFileClick(hit.row.path, event);
    });
    this.list.addEventListener('dblclick', (event) => {
      const hit = this.eventRow(event);
      if (hit && hit.row.shape !== 'directory') this.fileDblClickCb?.(hit.row.path);
    });
    this.list.addEventListener('dragstart', (event) => {
      const hit = this.eventRow(event);
      if (!hit || hit.row.shape !== 'file') return;
      const path = hit.row.path;
      const paths = this.selectedFiles.has(path) ? [...this.selectedFiles] : [path];
      event.dataTransfer?.setData(TREE_DRAG_TYPE, JSON.stringify(paths));
      hit.element.classList.add('dragging');
    });
    this.list.addEventListener('dragend', (event) => {
      this.eventRow(event)?.element.classList.remove('dragging');
    });
    this.list.addEventListener('dragover', (event) => {
      const hit = this.eventRow(event);
      if (!hit || hit.row.shape !== 'directory' || !carriesTreePaths(event)) return;
      event.preventDefault();
      hit.element.classList.add('drop-target');
    });
    this.list.addEventListener('dragleave', (event) => {
      const hit = this.eventRow(event);
      if (hit?.row.shape === 'directory') hit.element.classList.remove('drop-target');
    });
    this.list.addEventListener('drop', (event) => {
      const hit = this.eventRow(event);
      if (!hit || hit.row.shape !== 'directory') return;
      hit.element.classList.remove('drop-target');
      const paths = draggedPaths(event.dataTransfer);
      if (!paths) return;
      event.preventDefault();
      this.fileMoveRequestCb?.(paths, hit.row.path);
    });
  }

  private toggleChain(chain: readonly FileNode[]): void {
    const isExpanded = this.expanded.has(chain[chain.length - 1].path);
    for (const entry of chain) {
      if (isExpanded) this.expanded.delete(entry.path);
      else this.expanded.add(entry.path);
    }
    this.afterExpandChange();
  }

  private indent(row: HTMLElement, depth: number): void {
    row.style.paddingLeft = `${depth * INDENT_PER_LEVEL_PX + ROW_INSET_PX}px`;
  }

  private directoryRow(chain: FileNode[], depth: number): HTMLElement {
    const last = chain[chain.length - 1];
    const isExpanded = this.expanded.has(last.path);
    const row = element('div', 'tree-item tree-dir');
    row.dataset.path = last.path;
    row.dataset.type = 'directory';
    this.indent(row, depth);
    row.append(
      element('span', 'tree-arrow', isExpanded ? '\u25be' : '\u25b8'),
      element('span', 'tree-name', chain.map((entry) => entry.name).join(CHAIN_SEPARATOR)),
    );
    return row;
  }

  private treeFileRow(file: FileNode, depth: number): HTMLElement {
    const row = this.fileRow('tree-item tree-file', file.path);
    this.indent(row, depth);
    row.append(element('span', 'tree-mark', '\u00b6'), element('span', 'tree-name', file.name));
    row.draggable = true;
    return row;
  }

  private fileRow(className: string, path: string): HTMLElement {
    const row = element('div', className);
    row.dataset.path = path;
    row.dataset.type = 'file';
    row.classList.toggle('active', path === this.activeFile);
    row.classList.toggle('selected', this.selectedFiles.has(path));
    return row;
  }

  // ---- flat rows ----

  private sortedFiles(): FileNode[] {
    const files = flattenFiles(this.entries);
    if (this.sortOrder === 'date') return files.sort((a, b) => (b.modifiedAt ?? 0) - (a.modifiedAt ?? 0));
    return files.sort((a, b) => compareNames(a.name, b.name));
  }

  /** The file's folder below the workspace, with "/" separators and a trailing "/"; "" at the top. */
  private folderPart(file: FileNode): string {
    const relative = toSlashes(relativePath(file.path, this.basePath));
    const name = basename(relative);
    return relative.slice(0, relative.length - name.length);
  }

  private flatRows(): Row[] {
    return this.sortedFiles().map((file) => {
      const folder = this.folderPart(file);
      return { shape: folder ? 'flat-in-folder' : 'flat', path: file.path, file, folder };
    });
  }

  private flatRow(file: FileNode, folder: string): HTMLElement {
    const row = this.fileRow('flat-item', file.path);
    const firstLine = element('div', 'flat-line');
    firstLine.append(element('span', 'flat-name', file.name));
    if (this.sortOrder === 'date') firstLine.append(element('span', 'flat-date', formatShortDate(file.modifiedAt ?? 0)));
    row.append(firstLine);
    if (folder) row.append(element('div', 'flat-dir', folder));
    return row;
  }

  // ---- selection ----

  private displayedFilePaths(): string[] {
    return this.rows.filter((row) => row.shape !== 'directory').map((row) => row.path);
  }

  private handleFileClick(path: string, event: MouseEvent): void {
    if (event.ctrlKey || event.metaKey) {
      if (this.selectedFiles.has(path)) this.selectedFiles.delete(path);
      else this.selectedFiles.add(path);
      this.lastClickedPath = path;
      this.refreshMarks();
      return;
    }
    if (event.shiftKey && this.lastClickedPath !== null) {
      this.selectRange(this.lastClickedPath, path);
      return;
    }
    this.selectedFiles.clear();
    this.lastClickedPath = path;
    this.refreshMarks();
    this.fileSelectCb?.(path);
  }

  private selectRange(anchor: string, target: string): void {
    const shown = this.displayedFilePaths();
    const from = shown.indexOf(anchor);
    const to = shown.indexOf(target);
    if (from < 0 || to < 0) return;
    for (const path of shown.slice(Math.min(from, to), Math.max(from, to) + 1)) this.selectedFiles.add(path);
    this.refreshMarks();
  }

  /** Moves the active and selected marks without rebuilding rows (a rebuild would break double clicks). */
  private refreshMarks(): void {
    this.drawn.forEach((drawn, row) => {
      if (row.shape === 'directory') return;
      drawn.classList.toggle('active', row.path === this.activeFile);
      drawn.classList.toggle('selected', this.selectedFiles.has(row.path));
    });
  }
}
