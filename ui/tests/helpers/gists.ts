// Set-up shared by the gist sidebar's tests: list entries, finders for what the sidebar draws,
// and a page whose gist commands work on an in-memory set of gists.
import { vi } from 'vitest';
import { ConflictDialog, GistAuthBar, GistTreeView, initGistActions } from '../../src/gists';
import type { Components } from '../../src/state/components';
import type { GistConflict, GistListEntry } from '../../src/bridge/schemas';
import { gistPath, initComponents } from '../../src/state/ui-state';
import { openFile } from '../../src/tabs/tabs';
import { installFakeBackend, setUpPage, type FakeComponents } from './fakes';

export function entry(id: string, updatedAt: number, overrides: Partial<GistListEntry> = {}): GistListEntry {
  const files = overrides.files ?? [{ filename: 'a.md', size: 1 }];
  return {
    id,
    description: `gist ${id}`,
    public: false,
    fileCount: files.length,
    files,
    updatedAt,
    syncedAt: updatedAt,
    dirty: false,
    tooLargeFiles: [],
    syncError: null,
    ...overrides,
  };
}

export const statusText = (): string => document.getElementById('status-message')!.textContent ?? '';
export const rows = (): HTMLElement[] => [...document.querySelectorAll<HTMLElement>('#gist-list .gist-row')];
export const row = (id: string): HTMLElement => document.querySelector<HTMLElement>(`.gist-row[data-gist-id="${id}"]`)!;
export const mark = (id: string): HTMLElement => row(id).querySelector<HTMLElement>('.gist-sync-icon')!;
export const fileRows = (): string[] => [...document.querySelectorAll<HTMLElement>('.gist-file-row')].map((el) => el.dataset.path ?? '');
export const conflictDialog = (): HTMLElement | null =>
  [...document.querySelectorAll<HTMLElement>('.dialog-overlay:not(.hidden) [aria-label="Resolve gist conflict"]')][0] ?? null;

export function clickConflictButton(label: string): void {
  const button = [...conflictDialog()!.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label);
  button!.click();
}

/** GitHub's side as the cache commands see it: entries with their files' texts. */
export interface FakeGists {
  list: GistListEntry[];
  texts: Map<string, string>;
  conflicts: GistConflict[];
  /** What the sync does to the cache (a pull, a failed push). */
  onSync: () => void;
  calls: string[];
}

export interface Page {
  components: FakeComponents;
  authBar: GistAuthBar;
  treeView: GistTreeView;
  gists: FakeGists;
  prompt: ReturnType<typeof vi.fn>;
  confirm: ReturnType<typeof vi.fn>;
  api: typeof window.api;
}

export function setUp(initial: GistListEntry[] = [], texts: Record<string, string> = {}): Page {
  const { components } = setUpPage();
  const { api } = installFakeBackend();
  const panel = document.createElement('div');
  panel.id = 'sidebar-gist-panel';
  document.body.appendChild(panel);
  const authBar = new GistAuthBar(panel);
  const treeView = new GistTreeView(panel);
  initComponents({ ...components, gistAuthBar: authBar, gistTreeView: treeView } as unknown as Components);
  const prompt = vi.fn(async (): Promise<string | null> => null);
  const confirm = vi.fn(async () => true);
  initGistActions({
    promptDialog: { prompt } as never,
    confirmDialog: { confirm } as never,
    conflictDialog: new ConflictDialog(),
  });
  const gists: FakeGists = { list: [...initial], texts: new Map(Object.entries(texts)), conflicts: [], onSync: () => {}, calls: [] };
  const text = (id: string, name: string) => gists.texts.get(gistPath(id, name));
  api.gistList = vi.fn(async () => gists.list.map((gist) => ({ ...gist })));
  api.gistReadFile = vi.fn(async (id: string, name: string) => {
    const found = text(id, name);
    if (found === undefined) throw 'File not found in gist';
    return found;
  });
  api.gistWriteFile = vi.fn(async (id: string, name: string, content: string) => {
    const gist = gists.list.find((candidate) => candidate.id === id);
    if (!gist) throw 'Gist not found in cache';
    gists.calls.push(`write ${id}/${name}`);
    gists.texts.set(gistPath(id, name), content);
    gist.dirty = true;
  });
  api.gistSync = vi.fn(async () => {
    gists.calls.push('sync');
    gists.onSync();
    return gists.conflicts;
  });
  api.gistResolveConflict = vi.fn(async () => {});
  api.openExternal = vi.fn(async () => {});
  return { components, authBar, treeView, gists, prompt, confirm, api };
}

/** Opens gist tabs (and a workspace file) as the user would, the last one active. */
export async function openTabs(paths: string[], files: Record<string, string> = {}): Promise<void> {
  const readFile = window.api.readFile;
  window.api.readFile = vi.fn(async (path: string) => ({ content: files[path] ?? '', warning: null }));
  for (const path of paths) await openFile(path);
  window.api.readFile = readFile;
}
