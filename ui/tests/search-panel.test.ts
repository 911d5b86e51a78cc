import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { SearchPanel, findHighlight } from '../src/tools/search-panel';
import { installKeyboardShortcuts, type KeyboardActions } from '../src/shell/layout-keys';
import type { SearchMatch } from '../src/bridge/schemas';

let panel: SearchPanel;

const input = () => document.querySelector<HTMLInputElement>('input.search-input')!;
const texts = (selector: string) => [...document.querySelectorAll(selector)].map((node) => node.textContent);

beforeEach(() => {
  document.body.innerHTML = '<div id="sidebar"><div id="local"></div></div>';
  panel = new SearchPanel(document.getElementById('local')!);
});

afterEach(() => {
  vi.useRealTimers();
});

describe('the highlight', () => {
  it.each([
    ['plain', 'Hello world', 'world', 'world'],
    ['other case', 'Hello WORLD', 'world', 'WORLD'],
    ['after a character whose lower case is longer', 'Hello \u0130stanbul world', 'world', 'world'],
    ['on such a character', '\u0130stanbul', 'i\u0307s', '\u0130s'],
    ['ending inside such a character takes it whole', 'x\u0130y', 'xi', 'x\u0130'],
    ['after an emoji', '\u{1F600} Caf\u00e9', 'caf\u00e9', 'Caf\u00e9'],
  ])('%s', (_name, text, query, marked) => {
    const range = findHighlight(text, query)!;
    expect(text.slice(range.start, range.end)).toBe(marked);
  });

  it('is absent when the back end cut the occurrence off', () => {
    expect(findHighlight('long line that ends in wor\u2026', 'world')).toBeNull();
  });
});

describe('search panel', () => {
  const matches: SearchMatch[] = [
    { filePath: '/w/a.md', line: 3, text: 'one Alpha' },
    { filePath: '/w/sub/b.md', line: 1, text: 'alpha <b>two</b>' },
    { filePath: '/w/a.md', line: 9, text: 'no occurrence' },
  ];

  it('groups the matches by file in first-seen order, with the count and highlights', () => {
    panel.drawResults(matches, 'alpha');
    expect(texts('.search-count')).toEqual(['3 results']);
    const headers = document.querySelectorAll<HTMLElement>('.search-file-header');
    expect([...headers].map((header) => [header.textContent, header.title])).toEqual([
      ['a.md', '/w/a.md'],
      ['b.md', '/w/sub/b.md'],
    ]);
    const rows = [...document.querySelectorAll<HTMLElement>('.search-result')];
    expect(rows.map((row) => [row.dataset.path, row.dataset.line])).toEqual([
      ['/w/a.md', '3'],
      ['/w/a.md', '9'],
      ['/w/sub/b.md', '1'],
    ]);
    expect(texts('.search-line')).toEqual(['3:', '9:', '1:']);
    expect(texts('mark.search-highlight')).toEqual(['Alpha', 'alpha']);
    expect(document.querySelector('.search-text b')).toBeNull();
  });

  it.each([
    [[], 'No results'],
    [[{ filePath: '/w/a.md', line: 1, text: 'x' }], '1 result'],
  ] as const)('counts %j as "%s"', (found, count) => {
    panel.drawResults(found, 'x');
    expect(texts('.search-count')).toEqual([count]);
  });

  it('searches 300 ms after typing stops, from two characters on', async () => {
    vi.useFakeTimers();
    const search = vi.fn(async () => matches);
    panel.onSearch(search);
    input().value = 'a';
    input().dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(300);
    expect(search).not.toHaveBeenCalled();
    input().value = ' al ';
    input().dispatchEvent(new Event('input'));
    await vi.advanceTimersByTimeAsync(299);
    expect(search).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(search).toHaveBeenCalledWith('al');
    expect(document.querySelectorAll('.search-result')).toHaveLength(3);
  });

  it('drops an answer overtaken by a later query, or by a query fallen below two characters', async () => {
    const pending: ((found: SearchMatch[]) => void)[] = [];
    panel.onSearch(() => new Promise((resolve) => pending.push(resolve)));
    input().value = 'slow';
    const first = panel.search();
    input().value = 'fast';
    const second = panel.search();
    pending[1]([matches[0]]);
    await second;
    pending[0](matches);
    await first;
    expect(texts('.search-count')).toEqual(['1 result']);

    input().value = 'again';
    const third = panel.search();
    input().value = 'a';
    await panel.search();
    pending[2](matches);
    await third;
    expect(texts('.search-count')).toEqual(['']);
    expect(document.querySelectorAll('.search-result')).toHaveLength(0);
  });

  it('hands a clicked row its path and line', () => {
    const selected = vi.fn();
    panel.onSelect(selected);
    panel.drawResults(matches, 'alpha');
    document.querySelectorAll<HTMLElement>('.search-result .search-text')[2].click();
    expect(selected).toHaveBeenCalledWith('/w/sub/b.md', 1);
  });

  it('closes on Escape in the input and on the back button, leaving zen mode on', () => {
    const closed = vi.fn();
    panel.onClose(closed);
    const actions = { isZenMode: () => true, toggleZenMode: vi.fn() } as unknown as KeyboardActions;
    installKeyboardShortcuts(actions, { isVisible: () => false, hide: () => {} });
    input().dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true, cancelable: true }));
    expect(closed).toHaveBeenCalledTimes(1);
    expect(actions.toggleZenMode).not.toHaveBeenCalled();
    document.querySelector<HTMLElement>('.search-back')!.click();
    expect(closed).toHaveBeenCalledTimes(2);
    expect(document.querySelector('.search-back')!.getAttribute('aria-label')).toBe('Back to file list');
    expect(input().placeholder).toBe('Search in files\u2026');
  });
});
