// Search in the workspace's files, shown in the sidebar in place of the tree.
import { basename, element } from '../common';
import type { SearchMatch } from '../bridge';

/** Typing pauses this long before a search runs. */
export const SEARCH_DEBOUNCE_MS = 300;
/** Shorter queries are not sent: they would match nearly every line. */
export const SEARCH_MIN_QUERY_LENGTH = 2;

export const SEARCH_TEXTS = {
  placeholder: 'Search in files\u2026',
  back: '\u2190 Files',
  backLabel: 'Back to file list',
  none: 'No results',
  count: (n: number) => (n === 1 ? `${n} result` : `${n} results`),
} as const;

/**
 * Where the first case-insensitive occurrence of `query` lies in `text`, in `text`'s own code
 * units. Lower-casing can change a character's length ("İ" becomes two code units), so the
 * search runs in the lower-cased text and its offsets are mapped back character by character.
 */
export function findHighlight(text: string, query: string): { start: number; end: number } | null {
  const needle = query.toLowerCase();
  if (needle === '') return null;
  let lowered = '';
  // origin[i]: the offset in `text` of the character that lowered code unit i came from.
  const origin: number[] = [];
  let offset = 0;
  for (const character of text) {
    const lower = character.toLowerCase();
    for (let i = 0; i < lower.length; i++) origin.push(offset);
    lowered += lower;
    offset += character.length;
  }
  origin.push(text.length);
  const found = lowered.indexOf(needle);
  if (found < 0) return null;
  // A match ending inside one character's lower-cased form takes that whole character.
  let after = found + needle.length;
  while (after < lowered.length && origin[after] === origin[after - 1]) after++;
  return { start: origin[found], end: origin[after] };
}

function highlightedText(text: string, query: string): HTMLSpanElement {
  const span = element('span', 'search-text');
  const range = findHighlight(text, query);
  if (!range) {
    span.textContent = text;
    return span;
  }
  span.append(
    text.slice(0, range.start),
    element('mark', 'search-highlight', text.slice(range.start, range.end)),
    text.slice(range.end),
  );
  return span;
}

export class SearchPanel {
  readonly panel: HTMLDivElement;
  readonly input: HTMLInputElement;
  readonly results: HTMLDivElement;
  readonly count: HTMLSpanElement;
  query = '';
  private searchFn: ((query: string) => Promise<SearchMatch[]>) | null = null;
  private selectCb: ((path: string, line: number) => void) | null = null;
  private closeCb: (() => void) | null = null;
  private searchTimeout: ReturnType<typeof setTimeout> | null = null;
  // Answers arrive in any order; only the one to the latest search is drawn.
  private searchSequence = 0;

  constructor(readonly container: HTMLElement) {
    this.panel = element('div', 'search-panel');
    const header = element('div', 'search-header');
    const back = element('button', 'search-back', SEARCH_TEXTS.back);
    back.type = 'button';
    back.setAttribute('aria-label', SEARCH_TEXTS.backLabel);
    back.title = SEARCH_TEXTS.backLabel;
    this.count = element('span', 'search-count');
    header.append(back, this.count);
    const inputRow = element('div', 'search-input-row');
    this.input = element('input', 'search-input');
    this.input.type = 'text';
    this.input.placeholder = SEARCH_TEXTS.placeholder;
    this.input.spellcheck = false;
    inputRow.appendChild(this.input);
    this.results = element('div', 'search-results');
    this.panel.append(header, inputRow, this.results);
    container.appendChild(this.panel);

    back.addEventListener('click', () => this.close());
    this.input.addEventListener('input', () => this.restartTimer());
    this.input.addEventListener('keydown', (event) => {
      if (event.key !== 'Escape' || event.isComposing) return;
      // Closing the panel is all Escape does here: it must not also leave zen mode.
      event.preventDefault();
      event.stopPropagation();
      this.close();
    });
    this.results.addEventListener('click', (event) => {
      const row = (event.target as Element).closest<HTMLElement>('.search-result');
      if (row?.dataset.path) this.selectCb?.(row.dataset.path, Number(row.dataset.line));
    });
  }

  onSearch(search: (query: string) => Promise<SearchMatch[]>): void {
    this.searchFn = search;
  }

  onSelect(callback: (path: string, line: number) => void): void {
    this.selectCb = callback;
  }

  onClose(callback: () => void): void {
    this.closeCb = callback;
  }

  focus(): void {
    this.input.focus();
    this.input.select();
  }

  close(): void {
    this.closeCb?.();
  }

  private restartTimer(): void {
    if (this.searchTimeout !== null) clearTimeout(this.searchTimeout);
    this.searchTimeout = setTimeout(() => {
      this.searchTimeout = null;
      void this.search();
    }, SEARCH_DEBOUNCE_MS);
  }

  /** Runs the search for the input's text; an answer overtaken by a later search is dropped. */
  async search(): Promise<void> {
    const sequence = ++this.searchSequence;
    this.query = this.input.value.trim();
    if (this.query.length < SEARCH_MIN_QUERY_LENGTH || !this.searchFn) {
      this.results.replaceChildren();
      this.count.textContent = '';
      return;
    }
    const query = this.query;
    const matches = await this.searchFn(query);
    if (sequence !== this.searchSequence) return;
    this.drawResults(matches, query);
  }

  drawResults(matches: readonly SearchMatch[], query: string): void {
    this.count.textContent = matches.length === 0 ? SEARCH_TEXTS.none : SEARCH_TEXTS.count(matches.length);
    const byFile = new Map<string, SearchMatch[]>();
    for (const match of matches) {
      const group = byFile.get(match.filePath);
      if (group) group.push(match);
      else byFile.set(match.filePath, [match]);
    }
    const fragment = document.createDocumentFragment();
    for (const [path, group] of byFile) {
      const header = element('div', 'search-file-header', basename(path));
      header.title = path;
      fragment.appendChild(header);
      for (const match of group) {
        const row = element('div', 'search-result');
        row.dataset.path = path;
        row.dataset.line = String(match.line);
        row.append(element('span', 'search-line', `${match.line}:`), highlightedText(match.text, query));
        fragment.appendChild(row);
      }
    }
    this.results.replaceChildren(fragment);
  }
}
