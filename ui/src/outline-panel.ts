// The headings of the active document in a column beside the content.
import { element } from './dom';
import type { Heading } from './text-utils';

export const OUTLINE_TEXTS = {
  title: 'Outline',
  close: 'Close outline',
  empty: 'No headings found',
} as const;

const INDENT_BASE_REM = 0.7;

function sameOutline(a: readonly Heading[], b: readonly Heading[]): boolean {
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) {
    if (a[i].level !== b[i].level || a[i].text !== b[i].text) return false;
  }
  return true;
}

export class OutlinePanel {
  readonly header: HTMLDivElement;
  readonly list: HTMLDivElement;
  readonly emptyText: HTMLDivElement;
  visible = false;
  private selectCb: ((line: number) => void) | null = null;
  // The drawn headings; rows are found by index, so a change of line numbers alone needs no redraw.
  private headings: Heading[] = [];
  private drawn = false;

  constructor(readonly container: HTMLElement) {
    this.header = element('div', 'outline-header');
    const close = element('button', 'outline-close', '\u00d7');
    close.type = 'button';
    close.setAttribute('aria-label', OUTLINE_TEXTS.close);
    close.title = OUTLINE_TEXTS.close;
    this.header.append(element('span', 'outline-title', OUTLINE_TEXTS.title), close);
    this.list = element('div', 'outline-list');
    this.emptyText = element('div', 'outline-empty', OUTLINE_TEXTS.empty);
    this.emptyText.hidden = true;
    container.replaceChildren(this.header, this.list, this.emptyText);

    close.addEventListener('click', () => this.hide());
    this.list.addEventListener('click', (event) => {
      const row = (event.target as Element).closest<HTMLElement>('.outline-item');
      const heading = row ? this.headings[Number(row.dataset.index)] : undefined;
      if (heading) this.selectCb?.(heading.line);
    });
  }

  show(): void {
    this.setVisible(true);
  }

  hide(): void {
    this.setVisible(false);
  }

  toggle(): void {
    this.setVisible(!this.visible);
  }

  isVisible(): boolean {
    return this.visible;
  }

  /** Lists the headings; when only their line numbers changed the rows stay as they are. */
  update(headings: Heading[]): void {
    const unchanged = this.drawn && sameOutline(this.headings, headings);
    this.headings = headings;
    if (unchanged) return;
    this.drawn = true;
    this.emptyText.hidden = headings.length > 0;
    const fragment = document.createDocumentFragment();
    headings.forEach((heading, index) => {
      const row = element('div', `outline-item outline-h${heading.level}`, heading.text);
      row.title = heading.text;
      row.dataset.index = String(index);
      row.style.paddingLeft = `${INDENT_BASE_REM + (heading.level - 1)}rem`;
      fragment.appendChild(row);
    });
    this.list.replaceChildren(fragment);
  }

  onSelect(callback: (line: number) => void): void {
    this.selectCb = callback;
  }

  private setVisible(visible: boolean): void {
    this.visible = visible;
    // The page's style rules show the resize handle beside a visible pane.
    this.container.classList.toggle('outline-visible', visible);
  }
}
