import { describe, expect, it, vi } from 'vitest';
import { attachResizer, installKeyboardShortcuts, matchShortcut, resizedWidth, type KeyboardActions } from '../src/shell/layout-keys';

function actions(zen = false): KeyboardActions {
  return {
    closeActiveTab: vi.fn(),
    showFilePicker: vi.fn(),
    showOutlinePicker: vi.fn(),
    toggleOutlinePanel: vi.fn(),
    toggleZenMode: vi.fn(),
    isZenMode: () => zen,
    navigateBack: vi.fn(),
    navigateForward: vi.fn(),
    exportHtml: vi.fn(),
    toggleFolderSearch: vi.fn(),
    copyPreviewHtml: vi.fn(),
    setViewMode: vi.fn(),
  };
}

const press = (key: string, mods: { ctrl?: boolean; shift?: boolean; alt?: boolean } = {}) => ({
  key,
  ctrlKey: mods.ctrl ?? false,
  shiftKey: mods.shift ?? false,
  altKey: mods.alt ?? false,
});

describe('keyboard table', () => {
  it.each([
    ['Ctrl+W', press('w', { ctrl: true }), 'close-tab'],
    ['Ctrl+Alt+W', press('w', { ctrl: true, alt: true }), 'close-tab'],
    ['Ctrl+Shift+W gives "W" and closes nothing', press('W', { ctrl: true, shift: true }), null],
    ['Ctrl+P', press('p', { ctrl: true }), 'file-picker'],
    ['Ctrl+Shift+P', press('P', { ctrl: true, shift: true }), null],
    ['Ctrl+Shift+O', press('O', { ctrl: true, shift: true }), 'outline-picker'],
    ['Ctrl+Shift+L', press('L', { ctrl: true, shift: true }), 'outline-panel'],
    ['Ctrl+Shift+Enter', press('Enter', { ctrl: true, shift: true }), 'zen-mode'],
    ['Escape outside zen mode', press('Escape'), null],
    ['Alt+Left', press('ArrowLeft', { alt: true }), 'back'],
    ['Alt+Right', press('ArrowRight', { alt: true }), 'forward'],
    ['Ctrl+Shift+E', press('E', { ctrl: true, shift: true }), 'export-html'],
    ['Ctrl+Shift+F', press('F', { ctrl: true, shift: true }), 'folder-search'],
    ['Ctrl+Shift+C', press('C', { ctrl: true, shift: true }), 'copy-preview-html'],
    ['Ctrl+Shift+Alt+C', press('C', { ctrl: true, shift: true, alt: true }), null],
    ['Ctrl+2', press('2', { ctrl: true }), 'view-mode'],
    ['Ctrl+Alt+2', press('2', { ctrl: true, alt: true }), null],
    ['a plain letter', press('a'), null],
  ])('%s', (_name, keyPress, expected) => {
    const row = matchShortcut(keyPress, { actions: actions(), picker: { isVisible: () => false, hide: vi.fn() }, pickerWasOpen: false });
    expect(row?.name ?? null).toBe(expected);
  });

  function dispatchKey(init: KeyboardEventInit): KeyboardEvent {
    const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...init });
    document.dispatchEvent(event);
    return event;
  }

  it('runs the action, suppresses the default, and passes the view mode of Ctrl+1..3', () => {
    const handlers = actions();
    installKeyboardShortcuts(handlers, { isVisible: () => false, hide: vi.fn() });
    const event = dispatchKey({ key: '3', ctrlKey: true });
    expect(handlers.setViewMode).toHaveBeenCalledWith('split');
    expect(event.defaultPrevented).toBe(true);
  });

  it('closes an open picker with Ctrl+P instead of opening it again', () => {
    const handlers = actions();
    const picker = { isVisible: () => true, hide: vi.fn() };
    installKeyboardShortcuts(handlers, picker);
    dispatchKey({ key: 'p', ctrlKey: true });
    expect(picker.hide).toHaveBeenCalled();
    expect(handlers.showFilePicker).not.toHaveBeenCalled();
  });

  it('leaves zen mode on Escape only when the picker was not open at the press', () => {
    const handlers = actions(true);
    let pickerOpen = true;
    installKeyboardShortcuts(handlers, { isVisible: () => pickerOpen, hide: vi.fn() });
    // The picker's own Escape handler closes it before the key reaches the document.
    const input = document.createElement('input');
    document.body.appendChild(input);
    input.addEventListener('keydown', () => (pickerOpen = false));
    const first = new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true });
    input.dispatchEvent(first);
    expect(handlers.toggleZenMode).not.toHaveBeenCalled();
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(handlers.toggleZenMode).toHaveBeenCalledTimes(1);
    expect(first.defaultPrevented).toBe(false);
  });
});

describe('resizers', () => {
  it.each([
    ['grows a left pane with a rightward move', 300, 50, 'left', 150, 500, undefined, 350],
    ['grows a right pane with a leftward move', 200, -50, 'right', 120, 400, undefined, 250],
    ['stops at the minimum', 200, -120, 'left', 150, 500, undefined, 150],
    ['stops at the maximum', 450, 200, 'left', 150, 500, undefined, 500],
    ['stops at 80 % of the container', 400, 1000, 'left', 200, undefined, 1000, 800],
  ] as const)('%s', (_name, start, travel, side, min, max, container, expected) => {
    expect(resizedWidth(start, travel, side, min, max, container)).toBe(expected);
  });

  it('sets the pane width while dragging and ends the drag on release anywhere', () => {
    document.body.innerHTML = '<div id="handle"></div><div id="pane"></div>';
    const handle = document.getElementById('handle')!;
    const pane = document.getElementById('pane')!;
    pane.getBoundingClientRect = () => ({ width: 300 }) as DOMRect;
    attachResizer(handle, pane, 'left', 150, 500);
    handle.dispatchEvent(new MouseEvent('mousedown', { clientX: 100, bubbles: true, cancelable: true }));
    expect(document.body.classList.contains('resizing')).toBe(true);
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 1000 }));
    expect(pane.style.width).toBe('500px');
    document.dispatchEvent(new MouseEvent('mouseup'));
    document.dispatchEvent(new MouseEvent('mousemove', { clientX: 0 }));
    expect(pane.style.width).toBe('500px');
    expect(document.body.classList.contains('resizing')).toBe(false);
    expect(handle.classList.contains('dragging')).toBe(false);
  });
});
