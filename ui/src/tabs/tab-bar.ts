// The row of open tabs above the editor. Selects on release, closes on a middle press or the
// close button, pins on a double click and reorders by dragging.
import { basename, GIST_PREFIX } from '../common';
import type { TabBarEntry } from '../state';

/** A press turns into a drag only past this horizontal travel, so a shaky click still selects. */
const DRAG_THRESHOLD_PX = 5;
const MIDDLE_BUTTON = 1;
const LEFT_BUTTON = 0;

type PathCallback = (path: string) => void;
type ReorderCallback = (from: number, to: number) => void;

export class TabBar {
  readonly el: HTMLDivElement;
  private selectCb: PathCallback | null = null;
  private closeCb: PathCallback | null = null;
  private pinCb: PathCallback | null = null;
  private reorderCb: ReorderCallback | null = null;
  private dragTab: HTMLElement | null = null;
  private dragStartX = 0;
  private dragActive = false;
  /** Where the row was last scrolled to, as its scroll events said. */
  private scrolledTo = 0;

  constructor(container: HTMLElement) {
    this.el = document.createElement('div');
    this.el.className = 'tab-bar';
    container.appendChild(this.el);
    this.el.addEventListener('mousedown', (event) => this.handlePress(event));
    this.el.addEventListener('dblclick', (event) => this.handleDoubleClick(event));
    this.el.addEventListener('scroll', () => (this.scrolledTo = this.el.scrollLeft), { passive: true });
    document.addEventListener('mousemove', (event) => this.handleMove(event));
    document.addEventListener('mouseup', (event) => this.handleRelease(event));
  }

  onSelect(callback: PathCallback): void {
    this.selectCb = callback;
  }

  onClose(callback: PathCallback): void {
    this.closeCb = callback;
  }

  onPin(callback: PathCallback): void {
    this.pinCb = callback;
  }

  onReorder(callback: ReorderCallback): void {
    this.reorderCb = callback;
  }

  update(tabs: TabBarEntry[], activeIndex: number): void {
    this.el.replaceChildren(...tabs.map((tab, index) => this.buildTab(tab, index === activeIndex)));
    // Only a scrolled row is put back where it was: reading or setting the offset lays out the
    // whole page at once, which when a tab is opened means the editor's new text too.
    if (this.scrolledTo !== 0) this.el.scrollLeft = this.scrolledTo;
  }

  /** The tab element under a point of the window, or null. */
  tabAt(x: number, y: number): HTMLElement | null {
    const hit = document.elementFromPoint(x, y);
    const tab = hit?.closest<HTMLElement>('.tab') ?? null;
    return tab && this.el.contains(tab) ? tab : null;
  }

  tabIndex(element: HTMLElement): number {
    return Array.from(this.el.children).indexOf(element);
  }

  clearDropIndicators(): void {
    this.el.querySelectorAll('.drop-before, .drop-after').forEach((tab) => {
      tab.classList.remove('drop-before', 'drop-after');
    });
  }

  private buildTab(entry: TabBarEntry, active: boolean): HTMLDivElement {
    const tab = document.createElement('div');
    tab.className = 'tab';
    tab.classList.toggle('active', active);
    tab.classList.toggle('dirty', entry.dirty);
    tab.classList.toggle('preview', entry.preview);
    tab.dataset.path = entry.filePath;
    tab.title = entry.filePath;
    if (entry.filePath.startsWith(GIST_PREFIX)) tab.dataset.source = 'gist';

    const name = document.createElement('span');
    name.className = 'tab-name';
    name.textContent = basename(entry.filePath);
    const dirty = document.createElement('span');
    dirty.className = 'tab-dirty';
    dirty.textContent = '\u25cf';
    const close = document.createElement('button');
    close.type = 'button';
    close.className = 'tab-close';
    close.textContent = '\u00d7';
    close.setAttribute('aria-label', 'Close tab');
    tab.append(name, dirty, close);
    return tab;
  }

  private tabOf(target: EventTarget | null): HTMLElement | null {
    if (!(target instanceof Element)) return null;
    const tab = target.closest<HTMLElement>('.tab');
    return tab && this.el.contains(tab) ? tab : null;
  }

  private handlePress(event: MouseEvent): void {
    const tab = this.tabOf(event.target);
    if (!tab) return;
    const path = tab.dataset.path ?? '';
    if (event.button === MIDDLE_BUTTON) {
      event.preventDefault();
      this.closeCb?.(path);
      return;
    }
    if (event.button !== LEFT_BUTTON) return;
    if (event.target instanceof Element && event.target.closest('.tab-close')) {
      event.preventDefault();
      this.closeCb?.(path);
      return;
    }
    this.dragTab = tab;
    this.dragStartX = event.clientX;
    this.dragActive = false;
  }

  private handleMove(event: MouseEvent): void {
    if (!this.dragTab) return;
    if (!this.dragActive) {
      if (Math.abs(event.clientX - this.dragStartX) <= DRAG_THRESHOLD_PX) return;
      this.dragActive = true;
      this.dragTab.classList.add('dragging');
    }
    this.clearDropIndicators();
    const over = this.tabAt(event.clientX, event.clientY);
    if (!over || over === this.dragTab) return;
    const box = over.getBoundingClientRect();
    over.classList.add(event.clientX < box.left + box.width / 2 ? 'drop-before' : 'drop-after');
  }

  private handleRelease(event: MouseEvent): void {
    const tab = this.dragTab;
    if (!tab) return;
    const wasDragging = this.dragActive;
    this.dragTab = null;
    this.dragActive = false;
    if (!wasDragging) {
      this.selectCb?.(tab.dataset.path ?? '');
      return;
    }
    tab.classList.remove('dragging');
    this.clearDropIndicators();
    const over = this.tabAt(event.clientX, event.clientY);
    if (over && over !== tab) this.reorderCb?.(this.tabIndex(tab), this.tabIndex(over));
  }

  private handleDoubleClick(event: MouseEvent): void {
    const tab = this.tabOf(event.target);
    if (tab) this.pinCb?.(tab.dataset.path ?? '');
  }
}
