// The filter list over the page, for files (Ctrl+P) and for headings (Ctrl+Shift+O).
import { element } from '../common';
import type { PickerItem } from '../state';

/** Whatever the number of items, no more rows than this are drawn. */
export const PICKER_MAX_ROWS = 80;
const ROW_PADDING_PX = 16;

/** The items whose lower-cased label holds the lower-cased filter, in their order, at most 80. */
export function filterPickerItems(items: readonly PickerItem[], lowerLabels: readonly string[], filter: string): PickerItem[] {
  const needle = filter.toLowerCase();
  if (needle === '') return items.slice(0, PICKER_MAX_ROWS);
  const kept: PickerItem[] = [];
  for (let i = 0; i < items.length && kept.length < PICKER_MAX_ROWS; i++) {
    if (lowerLabels[i].includes(needle)) kept.push(items[i]);
  }
  return kept;
}

export class QuickPicker {
  readonly overlay: HTMLElement;
  readonly input: HTMLInputElement;
  readonly list: HTMLDivElement;
  items: PickerItem[] = [];
  filteredItems: PickerItem[] = [];
  selectedIndex = 0;
  private lowerLabels: string[] = [];
  private selectCb: ((item: PickerItem) => void) | null = null;

  constructor(host: HTMLElement) {
    this.overlay = host;
    host.className = 'quick-picker-overlay hidden';
    const panel = element('div', 'quick-picker');
    this.input = element('input', 'quick-picker-input');
    this.input.type = 'text';
    this.input.spellcheck = false;
    this.list = element('div', 'quick-picker-list');
    panel.append(this.input, this.list);
    host.replaceChildren(panel);

    this.input.addEventListener('input', () => this.filter());
    this.input.addEventListener('keydown', (event) => this.onKey(event));
    host.addEventListener('mousedown', (event) => {
      if (!panel.contains(event.target as Node)) this.hide();
    });
    this.list.addEventListener('mousemove', (event) => {
      const index = this.rowIndex(event.target);
      if (index >= 0 && index !== this.selectedIndex) this.select(index);
    });
    this.list.addEventListener('click', (event) => {
      const index = this.rowIndex(event.target);
      if (index < 0) return;
      this.select(index);
      this.choose();
    });
  }

  show(items: PickerItem[], placeholder: string): void {
    this.items = items;
    this.lowerLabels = items.map((item) => item.label.toLowerCase());
    this.input.value = '';
    this.input.placeholder = placeholder;
    this.overlay.classList.remove('hidden');
    this.filter();
    this.input.focus();
  }

  hide(): void {
    this.overlay.classList.add('hidden');
  }

  isVisible(): boolean {
    return !this.overlay.classList.contains('hidden');
  }

  onSelect(callback: (item: PickerItem) => void): void {
    this.selectCb = callback;
  }

  private filter(): void {
    this.filteredItems = filterPickerItems(this.items, this.lowerLabels, this.input.value);
    this.selectedIndex = 0;
    this.draw();
  }

  private draw(): void {
    const rows = this.filteredItems.map((item, index) => {
      const row = element('div', index === this.selectedIndex ? 'quick-picker-item selected' : 'quick-picker-item');
      row.dataset.index = String(index);
      row.appendChild(element('span', 'quick-picker-label', item.label));
      if (item.description) row.appendChild(element('span', 'quick-picker-desc', item.description));
      if (item.indent) row.style.paddingLeft = `${ROW_PADDING_PX + ROW_PADDING_PX * item.indent}px`;
      return row;
    });
    this.list.replaceChildren(...rows);
  }

  private rowIndex(target: EventTarget | null): number {
    const row = (target as Element | null)?.closest?.('.quick-picker-item') as HTMLElement | null;
    return row ? Number(row.dataset.index) : -1;
  }

  private select(index: number): void {
    this.list.children[this.selectedIndex]?.classList.remove('selected');
    this.selectedIndex = index;
    const row = this.list.children[index];
    row?.classList.add('selected');
    row?.scrollIntoView?.({ block: 'nearest' });
  }

  private onKey(event: KeyboardEvent): void {
    // Keys that an input method is composing with belong to it.
    if (event.isComposing) return;
    const count = this.filteredItems.length;
    if (event.key === 'Escape') {
      event.preventDefault();
      this.hide();
    } else if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      if (count === 0) return;
      const step = event.key === 'ArrowDown' ? 1 : -1;
      this.select((this.selectedIndex + step + count) % count);
    } else if (event.key === 'Enter') {
      event.preventDefault();
      this.choose();
    }
  }

  private choose(): void {
    const item = this.filteredItems[this.selectedIndex];
    if (!item) return;
    this.hide();
    this.selectCb?.(item);
  }
}
