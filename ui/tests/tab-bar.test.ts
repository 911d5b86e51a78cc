import { beforeEach, describe, expect, it, vi } from 'vitest';
import { TabBar } from '../src/tabs/tab-bar';
import { Toolbar } from '../src/shell/toolbar';

let bar: TabBar;
const callbacks = { select: vi.fn(), close: vi.fn(), pin: vi.fn(), reorder: vi.fn() };
const tab = (index: number): HTMLElement => bar.el.children[index] as HTMLElement;
const mouse = (type: string, target: EventTarget, init: MouseEventInit = {}): void => {
  target.dispatchEvent(new MouseEvent(type, { bubbles: true, cancelable: true, ...init }));
};

beforeEach(() => {
  document.body.innerHTML = '<div id="tab-bar"></div>';
  Object.values(callbacks).forEach((callback) => callback.mockClear());
  bar = new TabBar(document.getElementById('tab-bar')!);
  bar.onSelect(callbacks.select);
  bar.onClose(callbacks.close);
  bar.onPin(callbacks.pin);
  bar.onReorder(callbacks.reorder);
  bar.update(
    [
      { filePath: '/w/a.md', dirty: false, preview: false },
      { filePath: 'gist://g1/<b>b.md', dirty: true, preview: true },
    ],
    0,
  );
});

describe('TabBar', () => {
  it('builds one tab per entry with its marks and the name as text', () => {
    expect(tab(0).className).toBe('tab active');
    expect(tab(1).className).toBe('tab dirty preview');
    expect(tab(1).dataset.source).toBe('gist');
    expect(tab(1).querySelector('.tab-name')!.textContent).toBe('<b>b.md');
    expect(bar.el.querySelector('b')).toBeNull();
    expect(tab(1).title).toBe('gist://g1/<b>b.md');
  });

  // The web view loses the offset when the tabs are drawn again, and reading or setting it lays
  // out the whole page (the editor's new text with it) at once.
  it.each([
    ['a row never scrolled is drawn again without its offset read or set', 0, 0],
    ['a scrolled row is put back where it was', 120, 120],
  ])('%s', (_name, scrolled, after) => {
    let offset = scrolled;
    let touched = 0;
    Object.defineProperty(bar.el, 'scrollLeft', {
      configurable: true,
      get: () => (touched++, offset),
      set: (value: number) => ((touched++), (offset = value)),
    });
    if (scrolled !== 0) bar.el.dispatchEvent(new Event('scroll'));
    touched = 0;
    const replace = bar.el.replaceChildren.bind(bar.el);
    bar.el.replaceChildren = (...nodes) => ((offset = 0), replace(...nodes));
    bar.update([{ filePath: '/w/c.md', dirty: false, preview: false }], 0);
    expect(offset).toBe(after);
    expect(touched > 0).toBe(scrolled !== 0);
  });

  it('selects on release after a press without a drag', () => {
    mouse('mousedown', tab(1), { button: 0, clientX: 10 });
    expect(callbacks.select).not.toHaveBeenCalled();
    mouse('mousemove', document, { clientX: 14 });
    mouse('mouseup', document, { clientX: 14 });
    expect(callbacks.select).toHaveBeenCalledWith('gist://g1/<b>b.md');
  });

  it('closes on a middle press and on the close button, without selecting', () => {
    mouse('mousedown', tab(1), { button: 1 });
    mouse('mousedown', tab(0).querySelector('.tab-close')!, { button: 0 });
    expect(callbacks.close.mock.calls).toEqual([['gist://g1/<b>b.md'], ['/w/a.md']]);
    mouse('mouseup', document);
    expect(callbacks.select).not.toHaveBeenCalled();
  });

  it('reorders after a drag of more than 5 pixels released over another tab', () => {
    bar.tabAt = () => tab(1);
    mouse('mousedown', tab(0), { button: 0, clientX: 10 });
    mouse('mousemove', document, { clientX: 30 });
    expect(tab(0).classList.contains('dragging')).toBe(true);
    mouse('mouseup', document, { clientX: 30 });
    expect(callbacks.reorder).toHaveBeenCalledWith(0, 1);
    expect(callbacks.select).not.toHaveBeenCalled();
  });

  it('pins on a double click', () => {
    mouse('dblclick', tab(1).querySelector('.tab-name')!);
    expect(callbacks.pin).toHaveBeenCalledWith('gist://g1/<b>b.md');
  });
});

describe('Toolbar', () => {
  it('enables New File with a folder and marks the view mode it is given', () => {
    document.body.innerHTML = '<div id="toolbar"></div>';
    const toolbar = new Toolbar(document.getElementById('toolbar')!);
    const newFile = document.querySelector<HTMLButtonElement>('[data-action="new"]')!;
    expect(newFile.disabled).toBe(true);
    toolbar.setFolderOpen(true);
    expect(newFile.disabled).toBe(false);
    toolbar.setViewMode('split');
    const active = Array.from(document.querySelectorAll<HTMLElement>('.view-btn.active')).map((b) => b.dataset.mode);
    expect(active).toEqual(['split']);
  });
});
