// The headings of the active document in a column beside the content.
import { element, type Heading } from '../common';

export const OUTLINE_TEXTS = {
  title: 'Outline',
  close: 'Close outline',
  empty: 'No headings found',
} as const;

const INDENT_BASE_REM = 0.7;

const sameHeading = (a: Heading, b: Heading): boolean => a.level === b.level && a.text === b.text;

function headingRow(heading: Heading): HTMLDivElement {
  const row = element('div', `outline-item outline-h${heading.level}`, heading.text);
  row.title = heading.text;
  row.style.paddingLeft = `${INDENT_BASE_REM + (heading.level - 1)}rem`;
  return row;
}

export class OutlinePanel {
  readonly header: HTMLDivElement;
  readonly list: HTMLDivElement;
  readonly emptyText: HTMLDivElement;
  visible = false;
  private selectCb: ((line: number) => void) | null = null;
  // The drawn headings, one per row in order; a click finds its line here.
  private headings: Heading[] = [];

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
      const heading = row ? this.headings[Array.prototype.indexOf.call(this.list.children, row)] : undefined;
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

  /**
   * Lists the headings. Only the rows between the unchanged first and last ones are redrawn,
   * so an edit that moves line numbers or adds one heading leaves the rest of a long list alone.
   */
  update(headings: Heading[]): void {
    const previous = this.headings;
    this.headings = headings;
    this.emptyText.hidden = headings.length > 0;
    const shorter = Math.min(previous.length, headings.length);
    let head = 0;
    while (head < shorter && sameHeading(previous[head], headings[head])) head++;
    let tail = 0;
    while (
      tail < shorter - head &&
      sameHeading(previous[previous.length - 1 - tail], headings[headings.length - 1 - tail])
    ) {
      tail++;
    }
    const rows = this.list.children;
    for (let removed = previous.length - head - tail; removed > 0; removed--) rows[head].remove();
    const fragment = document.createDocumentFragment();
    for (let i = head; i < headings.length - tail; i++) fragment.appendChild(headingRow(headings[i]));
    this.list.insertBefore(fragment, rows[head] ?? null);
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
