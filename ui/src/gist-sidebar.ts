// The "Gists" side of the sidebar: connection bar, gist list and their actions. Not built
// yet: each keeps its final interface and does nothing. The list keeps the expanded gist ids it is given so
// that a stored session does not lose them in the meantime.
import type { AuthStatus, DeviceCodeInfo, GistListEntry, GistSyncStatus } from './schemas';
import type { ConfirmDialog, PromptDialog } from './dialogs';

export class GistAuthBar {
  constructor(readonly container: HTMLElement) {}

  onConnect(callback: () => void): void {
    void callback;
  }

  onDisconnect(callback: () => void): void {
    void callback;
  }

  updateState(status: AuthStatus): void {
    void status;
  }

  showDeviceCode(info: DeviceCodeInfo): void {
    void info;
  }

  clearDeviceCode(): void {}
}

export class GistTreeView {
  private expandedGists: string[] = [];

  constructor(readonly container: HTMLElement) {}

  onFileSelect(callback: (gistId: string, filename: string) => void): void {
    void callback;
  }

  onExpandChange(callback: () => void): void {
    void callback;
  }

  onCreateGist(callback: () => void): void {
    void callback;
  }

  onRefresh(callback: () => void): void {
    void callback;
  }

  update(list: GistListEntry[]): void {
    void list;
  }

  reset(): void {}

  setActiveGistFile(path: string | null): void {
    void path;
  }

  getExpandedGists(): string[] {
    return [...this.expandedGists];
  }

  setExpandedGists(ids: string[]): void {
    this.expandedGists = [...ids];
  }

  updateGistStatus(gistId: string, status: GistSyncStatus): void {
    void gistId;
    void status;
  }
}

export class ConflictDialog {
  open(filename: string): Promise<'local' | 'remote' | null> {
    void filename;
    return Promise.resolve(null);
  }
}

export interface GistActionBundle {
  promptDialog: PromptDialog;
  confirmDialog: ConfirmDialog;
}

export function initGistActions(bundle: GistActionBundle): void {
  void bundle;
}

export async function signInToGitHub(): Promise<void> {}

export async function signOutOfGitHub(): Promise<void> {}

export async function syncGists(): Promise<void> {}

export async function deleteGist(gistId: string): Promise<void> {
  void gistId;
}

export async function createGist(): Promise<void> {}

export async function copyGistUrl(gistId: string): Promise<void> {
  void gistId;
}

export async function openGistInBrowser(gistId: string): Promise<void> {
  void gistId;
}
