// What the tab model and the start-up wiring need of each long-lived component. The real
// classes satisfy these shapes; tests hand in small fakes.
import type { AppSettings, AuthStatus, DeviceCodeInfo, FileNode, GistListEntry, GistSyncStatus } from '../bridge';

export interface EditorComponent {
  /** Settles when the editor's view is there; before that, every other call is kept and answered alike. */
  whenReady(): Promise<void>;
  setContent(text: string): void;
  /** The whole document replaced as one change Undo takes back, without a change notification. */
  replaceContent(text: string): void;
  getContent(): string;
  onContentChange(callback: (text: string) => void): void;
  wordCount(): number;
  onCursorChange(callback: (line: number, column: number) => void): void;
  updateSettings(settings: AppSettings): void;
  onScroll(callback: (line: number) => void): void;
  scrollToLine(line: number): void;
  placeCursorAtLine(line: number): void;
  getTopLine(): number;
  insertAtCursor(text: string): void;
  onImagePaste(callback: (base64: string) => void): void;
  focus(): void;
}

export interface PreviewComponent {
  render(markdown: string, documentFolder: string): void;
  /** Settles once the newest text is drawn whole in the page, for readers of the page (printing, exports). */
  whenShown(): Promise<void>;
  /** Draws only the part in view again, once a reader of the whole page is done with it. */
  showWindow(): void;
  /** Settles once the newest text is converted whole; the pane draws the part in view. */
  whenConverted(): Promise<void>;
  /** Runs the converter once on a sample in idle time, so the first document does not run cold code. */
  warmUp(): Promise<void>;
  /** Draws the block holding the element `id` at the pane's top; answers the element as drawn. */
  revealAnchor(id: string): Element | null;
  /** Scrolls the pane to the element `id` over a few frames; false when the document has none. */
  glideToAnchor(id: string): boolean;
  scheduleRender(markdown: string, documentFolder: string, frames?: number): void;
  scrollToLine(line: number): void;
  onScroll(callback: (line: number) => void): void;
  onCheckboxToggle(callback: (index: number, checked: boolean) => void): void;
  getHtml(): string;
  clear(): void;
}

export interface TabBarEntry {
  filePath: string;
  dirty: boolean;
  preview: boolean;
}

export interface TabBarComponent {
  update(tabs: TabBarEntry[], activeIndex: number): void;
}

export interface TreeViewComponent {
  update(tree: FileNode[]): void;
  reset(): void;
  setBasePath(folder: string): void;
  setActiveFile(path: string | null): void;
  pinFolder(path: string): void;
  setExcludePackageDirs(flag: boolean): void;
  getExpandedDirs(): string[];
  setExpandedDirs(dirs: string[]): void;
  getSidebarMode(): string;
  setSidebarMode(mode: string): void;
  getFlatSortOrder(): string;
  setFlatSortOrder(order: string): void;
  getShowEmptyFolders(): boolean;
  setShowEmptyFolders(flag: boolean): void;
}

export interface ToolbarComponent {
  setViewMode(mode: string): void;
  setFolderOpen(open: boolean): void;
}

export interface OutlinePanelComponent {
  show(): void;
  hide(): void;
  toggle(): void;
  isVisible(): boolean;
  update(headings: { level: number; text: string; line: number }[]): void;
}

export interface GistAuthBarComponent {
  updateState(status: AuthStatus): void;
  showDeviceCode(info: DeviceCodeInfo): void;
  clearDeviceCode(): void;
}

export interface GistTreeViewComponent {
  update(list: GistListEntry[]): void;
  reset(): void;
  setActiveGistFile(path: string | null): void;
  getExpandedGists(): string[];
  setExpandedGists(ids: string[]): void;
  updateGistStatus(gistId: string, status: GistSyncStatus): void;
}

/** The eight components of the registry, by key. */
export interface Components {
  editor: EditorComponent;
  preview: PreviewComponent;
  tabBar: TabBarComponent;
  treeView: TreeViewComponent;
  toolbar: ToolbarComponent;
  outlinePanel: OutlinePanelComponent;
  gistAuthBar: GistAuthBarComponent;
  gistTreeView: GistTreeViewComponent;
}
