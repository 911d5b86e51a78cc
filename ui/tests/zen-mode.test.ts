import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { hideZenSidebar, toggleZenMode, ZEN_HIDE_DELAY_MS } from '../src/shell/zen-mode';
import { resetUiState, state } from '../src/state/ui-state';

const app = () => document.getElementById('app')!;
const toolbar = () => document.getElementById('toolbar')!;
const sidebar = () => document.getElementById('sidebar')!;
const pointer = (type: 'mouseenter' | 'mouseleave', target: Element) => target.dispatchEvent(new MouseEvent(type));

let setZenMode: ReturnType<typeof vi.fn>;

beforeEach(() => {
  vi.useFakeTimers();
  resetUiState();
  document.body.innerHTML = '<div id="app"><div id="toolbar"></div><div id="sidebar"></div></div>';
  setZenMode = vi.fn(async () => {});
  window.api = { setZenMode } as never;
});

afterEach(() => {
  if (state.zenMode) toggleZenMode();
  vi.useRealTimers();
});

describe('zen mode', () => {
  it('adds the edge strips and asks the window to go full screen, and undoes both', () => {
    toggleZenMode();
    expect(app().classList.contains('zen')).toBe(true);
    expect(app().querySelectorAll('.zen-trigger-top, .zen-trigger-left')).toHaveLength(2);
    toggleZenMode();
    expect(app().classList.contains('zen')).toBe(false);
    expect(app().querySelector('.zen-trigger-top, .zen-trigger-left')).toBeNull();
    expect(setZenMode.mock.calls).toEqual([[true], [false]]);
  });

  it('reveals the toolbar from the top edge and hides it 300 ms after, unless the pointer is on it', () => {
    toggleZenMode();
    const top = app().querySelector('.zen-trigger-top')!;
    pointer('mouseenter', top);
    expect(toolbar().classList.contains('zen-toolbar-visible')).toBe(true);
    pointer('mouseleave', top);
    pointer('mouseenter', toolbar());
    vi.advanceTimersByTime(ZEN_HIDE_DELAY_MS);
    expect(toolbar().classList.contains('zen-toolbar-visible')).toBe(true);

    pointer('mouseenter', top);
    pointer('mouseleave', top);
    pointer('mouseleave', toolbar());
    vi.advanceTimersByTime(ZEN_HIDE_DELAY_MS - 1);
    expect(toolbar().classList.contains('zen-toolbar-visible')).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toolbar().classList.contains('zen-toolbar-visible')).toBe(false);
  });

  it('slides the sidebar in from the left edge and out at once after a file is picked', () => {
    toggleZenMode();
    pointer('mouseenter', app().querySelector('.zen-trigger-left')!);
    expect(sidebar().classList.contains('zen-sidebar-visible')).toBe(true);
    hideZenSidebar();
    expect(sidebar().classList.contains('zen-sidebar-visible')).toBe(false);
  });
});
