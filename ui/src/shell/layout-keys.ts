// The page-wide keyboard table and the pane resizers.

export interface KeyboardActions {
  closeActiveTab(): void;
  showFilePicker(): void;
  showOutlinePicker(): void;
  toggleOutlinePanel(): void;
  toggleZenMode(): void;
  isZenMode(): boolean;
  navigateBack(): void;
  navigateForward(): void;
  exportHtml(): void;
  toggleFolderSearch(): void;
  copyPreviewHtml(): void;
  setViewMode(mode: string): void;
}

export interface PickerState {
  isVisible(): boolean;
  hide(): void;
}

interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
}

interface KeyContext {
  actions: KeyboardActions;
  picker: PickerState;
  /** Whether the quick picker was open when the key went down (its own Escape closes it first). */
  pickerWasOpen: boolean;
}

interface KeyRow {
  name: string;
  matches(press: KeyPress, context: KeyContext): boolean;
  run(context: KeyContext, press: KeyPress): void;
  suppressDefault: boolean;
}

const isKey = (press: KeyPress, ...keys: string[]): boolean => keys.includes(press.key);

function togglePicker(context: KeyContext, show: () => void): void {
  if (context.picker.isVisible()) context.picker.hide();
  else show();
}

const VIEW_KEYS: Record<string, string> = { '1': 'edit', '2': 'preview', '3': 'split' };

/** Tested in this order against each key press; no two rows match the same press. */
export const KEY_TABLE: readonly KeyRow[] = [
  {
    name: 'close-tab',
    matches: (p) => p.ctrlKey && isKey(p, 'w'),
    run: (c) => c.actions.closeActiveTab(),
    suppressDefault: true,
  },
  {
    name: 'file-picker',
    matches: (p) => p.ctrlKey && !p.shiftKey && isKey(p, 'p'),
    run: (c) => togglePicker(c, () => c.actions.showFilePicker()),
    suppressDefault: true,
  },
  {
    name: 'outline-picker',
    matches: (p) => p.ctrlKey && p.shiftKey && isKey(p, 'o', 'O'),
    run: (c) => togglePicker(c, () => c.actions.showOutlinePicker()),
    suppressDefault: true,
  },
  {
    name: 'outline-panel',
    matches: (p) => p.ctrlKey && p.shiftKey && isKey(p, 'l', 'L'),
    run: (c) => c.actions.toggleOutlinePanel(),
    suppressDefault: true,
  },
  {
    name: 'zen-mode',
    matches: (p) => p.ctrlKey && p.shiftKey && isKey(p, 'Enter'),
    run: (c) => c.actions.toggleZenMode(),
    suppressDefault: true,
  },
  {
    name: 'leave-zen',
    matches: (p, c) => isKey(p, 'Escape') && c.actions.isZenMode() && !c.pickerWasOpen,
    run: (c) => c.actions.toggleZenMode(),
    suppressDefault: false,
  },
  {
    name: 'back',
    matches: (p) => p.altKey && isKey(p, 'ArrowLeft'),
    run: (c) => c.actions.navigateBack(),
    suppressDefault: true,
  },
  {
    name: 'forward',
    matches: (p) => p.altKey && isKey(p, 'ArrowRight'),
    run: (c) => c.actions.navigateForward(),
    suppressDefault: true,
  },
  {
    name: 'export-html',
    matches: (p) => p.ctrlKey && p.shiftKey && isKey(p, 'e', 'E'),
    run: (c) => c.actions.exportHtml(),
    suppressDefault: true,
  },
  {
    name: 'folder-search',
    matches: (p) => p.ctrlKey && p.shiftKey && isKey(p, 'f', 'F'),
    run: (c) => c.actions.toggleFolderSearch(),
    suppressDefault: true,
  },
  {
    name: 'copy-preview-html',
    matches: (p) => p.ctrlKey && p.shiftKey && !p.altKey && isKey(p, 'c', 'C'),
    run: (c) => c.actions.copyPreviewHtml(),
    suppressDefault: true,
  },
  {
    name: 'view-mode',
    matches: (p) => p.ctrlKey && !p.shiftKey && !p.altKey && Object.hasOwn(VIEW_KEYS, p.key),
    run: (c, p) => c.actions.setViewMode(VIEW_KEYS[p.key]),
    suppressDefault: true,
  },
];

/** The row a key press matches, or null. */
export function matchShortcut(press: KeyPress, context: KeyContext): KeyRow | null {
  return KEY_TABLE.find((row) => row.matches(press, context)) ?? null;
}

/** Installs the one document-wide key handler of the keyboard table. */
export function installKeyboardShortcuts(actions: KeyboardActions, quickPicker: PickerState): void {
  let pickerWasOpen = false;
  // The capture phase sees the press before the picker's own handlers can close it.
  document.addEventListener('keydown', () => (pickerWasOpen = quickPicker.isVisible()), true);
  document.addEventListener('keydown', (event) => {
    const context: KeyContext = { actions, picker: quickPicker, pickerWasOpen };
    const row = matchShortcut(event, context);
    if (!row) return;
    if (row.suppressDefault) event.preventDefault();
    row.run(context, event);
  });
}

export type ResizeSide = 'left' | 'right';

/** Share of the container a resized pane may take at most. */
const CONTAINER_SHARE_LIMIT = 0.8;

/**
 * The width of a pane after the pointer travelled `travel` pixels to the right: grows with a
 * rightward move for a pane left of its handle and with a leftward move for one right of it,
 * then clamped to the minimum, the maximum and 80 % of the container's inner width.
 */
export function resizedWidth(
  startWidth: number,
  travel: number,
  side: ResizeSide,
  minWidth: number,
  maxWidth?: number,
  containerInnerWidth?: number,
): number {
  let width = startWidth + (side === 'left' ? travel : -travel);
  width = Math.max(width, minWidth);
  if (maxWidth !== undefined) width = Math.min(width, maxWidth);
  if (containerInnerWidth !== undefined) width = Math.min(width, containerInnerWidth * CONTAINER_SHARE_LIMIT);
  return width;
}

function innerWidth(container: HTMLElement): number {
  const style = getComputedStyle(container);
  const padding = (parseFloat(style.paddingLeft) || 0) + (parseFloat(style.paddingRight) || 0);
  return container.clientWidth - padding;
}

/** Makes dragging `handle` set the width of `pane`. Widths are not stored. */
export function attachResizer(
  handle: HTMLElement,
  pane: HTMLElement,
  side: ResizeSide,
  minWidth: number,
  maxWidth?: number,
  container?: HTMLElement,
): void {
  handle.addEventListener('mousedown', (press) => {
    press.preventDefault();
    const startX = press.clientX;
    const startWidth = pane.getBoundingClientRect().width;
    document.body.classList.add('resizing');
    handle.classList.add('dragging');
    const move = (event: MouseEvent): void => {
      const width = resizedWidth(
        startWidth,
        event.clientX - startX,
        side,
        minWidth,
        maxWidth,
        container ? innerWidth(container) : undefined,
      );
      pane.style.width = `${width}px`;
      pane.style.flex = '0 0 auto';
    };
    const release = (): void => {
      document.body.classList.remove('resizing');
      handle.classList.remove('dragging');
      document.removeEventListener('mousemove', move);
      document.removeEventListener('mouseup', release);
    };
    document.addEventListener('mousemove', move);
    document.addEventListener('mouseup', release);
  });
}
