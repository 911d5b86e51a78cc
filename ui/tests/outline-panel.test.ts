import { beforeEach, describe, expect, it, vi } from 'vitest';
import { OutlinePanel } from '../src/tools/outline-panel';

let pane: HTMLElement;
let outline: OutlinePanel;

beforeEach(() => {
  document.body.innerHTML = '<div id="outline-pane"></div>';
  pane = document.getElementById('outline-pane')!;
  outline = new OutlinePanel(pane);
});

describe('outline panel', () => {
  it('shows "No headings found" without headings and hides on its close button', () => {
    outline.toggle();
    outline.update([]);
    expect(pane.classList.contains('outline-visible')).toBe(true);
    expect(pane.querySelector<HTMLElement>('.outline-empty')!.hidden).toBe(false);
    expect(pane.querySelector('.outline-empty')!.textContent).toBe('No headings found');
    pane.querySelector<HTMLElement>('.outline-close')!.click();
    expect(outline.isVisible()).toBe(false);
    expect(pane.classList.contains('outline-visible')).toBe(false);
  });

  it('draws one row per heading, indented by level, with its text as text', () => {
    outline.update([
      { level: 1, text: 'Top', line: 1 },
      { level: 3, text: '<b>deep</b>', line: 4 },
    ]);
    const rows = pane.querySelectorAll<HTMLElement>('.outline-item');
    expect([...rows].map((row) => row.className)).toEqual(['outline-item outline-h1', 'outline-item outline-h3']);
    expect(rows[1].textContent).toBe('<b>deep</b>');
    expect(rows[1].title).toBe('<b>deep</b>');
    expect(rows[1].style.paddingLeft).toBe('2.7rem');
    expect(pane.querySelector<HTMLElement>('.outline-empty')!.hidden).toBe(true);
  });

  it('keeps its rows when only line numbers moved, and a click gives the current line', () => {
    const select = vi.fn();
    outline.onSelect(select);
    outline.update([{ level: 2, text: 'A', line: 3 }]);
    const row = pane.querySelector<HTMLElement>('.outline-item')!;
    outline.update([{ level: 2, text: 'A', line: 7 }]);
    expect(pane.querySelector('.outline-item')).toBe(row);
    row.click();
    expect(select).toHaveBeenCalledWith(7);
    outline.update([{ level: 2, text: 'B', line: 7 }]);
    expect(pane.querySelector('.outline-item')!.textContent).toBe('B');
  });

  it.each([
    ['a heading added in the middle', 'A B D', 'A B C D'],
    ['a heading removed', 'A B C D', 'A C D'],
    ['a heading renamed', 'A B C', 'A X C'],
    ['everything replaced', 'A B', 'X Y Z'],
    ['repeated titles', 'A A A', 'A A'],
    ['to none', 'A B', ''],
    ['from none', '', 'A B'],
  ])('redraws only what changed: %s', (_name, before, after) => {
    const headings = (names: string) =>
      names.split(' ').filter(Boolean).map((text, index) => ({ level: 2, text, line: index + 1 }));
    outline.update(headings(before));
    const kept = pane.querySelector('.outline-item');
    outline.update(headings(after));
    const rows = [...pane.querySelectorAll('.outline-item')].map((row) => row.textContent);
    expect(rows).toEqual(after.split(' ').filter(Boolean));
    if (before[0] && before[0] === after[0]) expect(pane.querySelector('.outline-item')).toBe(kept);
  });
});
