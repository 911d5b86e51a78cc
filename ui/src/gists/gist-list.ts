// The gist list: one row per gist with its files, sync mark and warnings, and tree rows dropped
// on a gist. Descriptions and file names come from GitHub and are only ever set as text. It
// calls back for every choice; what a choice does is the gist actions'.
import type { GistListEntry, GistSyncStatus } from '../bridge';
import { element, TREE_DRAG_TYPE } from '../common';
import { gistPath, parseGistPath } from '../state';
import { GIST_MESSAGES, GIST_STATUS_MARKS } from './gist-texts';

type Callback<A extends unknown[]> = ((...args: A) => void) | null;

/**
 * The mark a listed gist earns from what the cache says of it: edits GitHub has not taken
 * outrank a failure, since they are what the user could lose.
 */
export function listedGistStatus(gist: GistListEntry): GistSyncStatus {
  if (gist.dirty) return 'local-modified';
  if (gist.syncError !== null || gist.tooLargeFiles.length > 0) return 'error';
  return 'synced';
}

/** What went wrong with a gist, one reason a line; empty when nothing did. */
export function gistWarning(gist: GistListEntry): string {
  const reasons: string[] = [];
  if (gist.syncError !== null) reasons.push(gist.syncError);
  if (gist.tooLargeFiles.length > 0) reasons.push(GIST_MESSAGES.tooLargeToFetch(gist.tooLargeFiles));
  return reasons.join('\n');
}

/** Newest first by GitHub's update time; the sort is stable, so equal times keep their order. */
export function sortGistsNewestFirst(list: readonly GistListEntry[]): GistListEntry[] {
  return [...list].sort((a, b) => b.updatedAt - a.updatedAt);
}

export class GistTreeView {
  private readonly list: HTMLDivElement;
  private gists: GistListEntry[] = [];
  private expandedGists = new Set<string>();
  private activeGistFile: string | null = null;
  private readonly gistStatuses = new Map<string, GistSyncStatus>();
  /** The mark element of each shown gist row, so a status change touches one element. */
  private readonly marks = new Map<string, HTMLSpanElement>();
  private fileSelectCallback: Callback<[string, string]> = null;
  private expandChangeCallback: Callback<[]> = null;
  private createGistCallback: Callback<[]> = null;
  private refreshCallback: Callback<[]> = null;

  constructor(readonly container: HTMLElement) {
    const header = element('div', 'gist-list-header');
    header.id = 'gist-list-header';
    const buttons = element('div', 'gist-list-actions');
    buttons.append(
      this.headerButton('gist-new-btn', '+', 'New gist', () => this.createGistCallback?.()),
      this.headerButton('gist-sync-btn', '\u21bb', 'Sync gists', () => this.refreshCallback?.()),
    );
    header.append(element('span', 'gist-list-title', 'Gists'), buttons);
    this.list = element('div', 'gist-list');
    this.list.id = 'gist-list';
    container.append(header, this.list);
    this.list.addEventListener('click', (event) => this.handleClick(event));
    this.attachDropMarks();
  }

  onFileSelect(callback: (gistId: string, filename: string) => void): void {
    this.fileSelectCallback = callback;
  }

  onExpandChange(callback: () => void): void {
    this.expandChangeCallback = callback;
  }

  onCreateGist(callback: () => void): void {
    this.createGistCallback = callback;
  }

  onRefresh(callback: () => void): void {
    this.refreshCallback = callback;
  }

  update(list: GistListEntry[]): void {
    this.gists = [...list];
    this.render();
  }

  reset(): void {
    this.gists = [];
    this.expandedGists.clear();
    this.activeGistFile = null;
    this.gistStatuses.clear();
    this.marks.clear();
    this.list.replaceChildren();
  }

  setActiveGistFile(path: string | null): void {
    this.activeGistFile = path;
    for (const row of this.list.querySelectorAll<HTMLElement>('.gist-file-row.active')) row.classList.remove('active');
    if (path === null) return;
    for (const row of this.list.querySelectorAll<HTMLElement>('.gist-file-row')) {
      if (row.dataset.path === path) row.classList.add('active');
    }
  }

  getExpandedGists(): string[] {
    return [...this.expandedGists];
  }

  setExpandedGists(ids: string[]): void {
    this.expandedGists = new Set(ids);
    this.render();
  }

  updateGistStatus(gistId: string, status: GistSyncStatus): void {
    this.gistStatuses.set(gistId, status);
    const mark = this.marks.get(gistId);
    if (mark) setMark(mark, status);
  }

  private headerButton(id: string, label: string, title: string, action: () => void): HTMLButtonElement {
    const button = element('button', 'sidebar-header-btn gist-header-btn', label);
    button.id = id;
    button.type = 'button';
    button.title = title;
    button.addEventListener('click', action);
    return button;
  }

  private render(): void {
    this.marks.clear();
    if (this.gists.length === 0) {
      this.list.replaceChildren(element('div', 'gist-empty', GIST_MESSAGES.noGists));
      return;
    }
    // Built detached and put in whole: the page connects a finished subtree far faster than
    // it connects rows one by one.
    const rows = element('div', 'gist-list-rows');
    for (const gist of sortGistsNewestFirst(this.gists)) {
      const expanded = this.expandedGists.has(gist.id);
      rows.appendChild(this.gistRow(gist, expanded));
      if (!expanded) continue;
      for (const file of gist.files) rows.appendChild(this.fileRow(gist.id, file.filename));
    }
    this.list.replaceChildren(rows);
  }

  private gistRow(gist: GistListEntry, expanded: boolean): HTMLDivElement {
    const row = element('div', 'gist-row');
    row.dataset.gistId = gist.id;
    const mark = element('span', 'gist-sync-icon');
    setMark(mark, this.gistStatuses.get(gist.id) ?? listedGistStatus(gist));
    const warning = gistWarning(gist);
    if (warning !== '') mark.title = warning;
    this.marks.set(gist.id, mark);
    const name = element('span', 'gist-name', gist.description || GIST_MESSAGES.untitled);
    name.title = gist.description || gist.id;
    row.append(
      element('span', 'gist-arrow', expanded ? '\u25be' : '\u25b8'),
      mark,
      name,
      element('span', 'gist-visibility', gist.public ? 'public' : 'secret'),
    );
    return row;
  }

  private fileRow(gistId: string, filename: string): HTMLDivElement {
    const path = gistPath(gistId, filename);
    const row = element('div', path === this.activeGistFile ? 'gist-file-row active' : 'gist-file-row');
    row.dataset.path = path;
    row.textContent = filename;
    return row;
  }

  private handleClick(event: MouseEvent): void {
    const target = event.target instanceof Element ? event.target : null;
    const file = parseGistPath(target?.closest<HTMLElement>('.gist-file-row')?.dataset.path ?? '');
    if (file) {
      this.fileSelectCallback?.(file.gistId, file.filename);
      return;
    }
    const gistId = target?.closest<HTMLElement>('.gist-row')?.dataset.gistId;
    if (gistId === undefined) return;
    if (!this.expandedGists.delete(gistId)) this.expandedGists.add(gistId);
    this.render();
    this.expandChangeCallback?.();
  }

  /** A drag of tree files over a gist row is shown; dropping only clears the mark. */
  private attachDropMarks(): void {
    const rowOf = (event: DragEvent): HTMLElement | null =>
      event.target instanceof Element ? event.target.closest<HTMLElement>('.gist-row') : null;
    this.list.addEventListener('dragover', (event) => {
      const row = rowOf(event);
      if (!row || !event.dataTransfer?.types.includes(TREE_DRAG_TYPE)) return;
      event.preventDefault();
      row.classList.add('drop-target');
    });
    this.list.addEventListener('dragleave', (event) => {
      const row = rowOf(event);
      const into = event.relatedTarget instanceof Node ? event.relatedTarget : null;
      if (row && !(into && row.contains(into))) row.classList.remove('drop-target');
    });
    this.list.addEventListener('drop', (event) => {
      const row = rowOf(event);
      if (!row) return;
      event.preventDefault();
      row.classList.remove('drop-target');
    });
  }
}

function setMark(mark: HTMLSpanElement, status: GistSyncStatus): void {
  mark.className = `gist-sync-icon ${status}`;
  // The sign's own text node is rewritten: a status change stays one small edit in place.
  if (mark.firstChild instanceof Text) mark.firstChild.data = GIST_STATUS_MARKS[status];
  else mark.textContent = GIST_STATUS_MARKS[status];
}
