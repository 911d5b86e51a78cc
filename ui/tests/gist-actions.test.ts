import { beforeEach, describe, expect, it, vi } from 'vitest';
import { copyGistUrl, createGist, deleteGist, openGistInBrowser, signInToGitHub, signOutOfGitHub, syncGists } from '../src/gists';
import type { AuthStatus, GistConflict } from '../src/bridge/schemas';
import { gistPath, state } from '../src/state/ui-state';
import { saveTab } from '../src/tabs/saving';
import { flushPromises } from './helpers/fakes';
import { clickConflictButton, conflictDialog, entry, mark, openTabs, rows, setUp, statusText } from './helpers/gists';

beforeEach(() => {
  document.body.innerHTML = '';
});

describe('sign-in and sign-out', () => {
  it('signs in, names the user, then syncs', async () => {
    const page = setUp([entry('g1', 1)]);
    let statusAtSignIn = '';
    let statusAtSync = '';
    page.api.gistSignIn = vi.fn(async () => {
      statusAtSignIn = statusText();
      page.authBar.showDeviceCode({ userCode: 'WDJB-MJHT', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
      return { signedIn: true, username: 'octocat' };
    });
    page.gists.onSync = () => (statusAtSync = statusText());
    await signInToGitHub();
    expect(statusAtSignIn).toBe('Signing in to GitHub\u2026');
    expect(statusAtSync).toBe('Syncing gists\u2026');
    expect(state.gistAuthState).toEqual({ signedIn: true, username: 'octocat' });
    expect(document.querySelector('.gist-user-name')!.textContent).toBe('octocat');
    expect(document.querySelector('.gist-device-box')).toBeNull();
    expect(rows().length).toBe(1);
    expect(statusText()).toBe('Gists synced');
  });

  it('says "Signed in as" the user before the sync', async () => {
    const page = setUp();
    page.api.gistSignIn = vi.fn(async () => ({ signedIn: true, username: 'octocat' }));
    page.api.gistSync = vi.fn(async () => {
      throw 'offline';
    });
    const seen: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) for (const node of record.addedNodes) seen.push(node.textContent ?? '');
    });
    observer.observe(document.getElementById('status-message')!, { childList: true, characterData: true, subtree: true });
    await signInToGitHub();
    await flushPromises();
    observer.disconnect();
    expect(seen).toContain('Signed in as octocat');
    expect(statusText()).toBe('Gist sync failed: offline');
  });

  it('shows only "GitHub sign-in failed" and drops the code box when the sign-in fails', async () => {
    const page = setUp();
    page.api.gistSignIn = vi.fn(async () => {
      page.authBar.showDeviceCode({ userCode: 'WDJB-MJHT', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
      throw 'Device flow timed out \u2014 authorization was not completed';
    });
    await signInToGitHub();
    expect(statusText()).toBe('GitHub sign-in failed');
    expect(document.querySelector('.gist-device-box')).toBeNull();
    expect(page.api.gistSync).not.toHaveBeenCalled();
  });

  it('ignores the answer of a sign-in that a second "Connect" superseded', async () => {
    const page = setUp();
    const pending: { resolve: (status: AuthStatus) => void; reject: (error: string) => void }[] = [];
    page.api.gistSignIn = vi.fn(
      () => new Promise<AuthStatus>((resolve, reject) => pending.push({ resolve, reject })),
    );
    const first = signInToGitHub();
    page.authBar.showDeviceCode({ userCode: 'FIRST-CODE', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    const second = signInToGitHub();
    page.authBar.showDeviceCode({ userCode: 'NEW-CODE', verificationUrl: 'https://github.com/login/device', expiresIn: 900 });
    pending[0].reject('Device flow timed out \u2014 authorization was not completed');
    await first;
    expect(statusText()).toBe('Signing in to GitHub\u2026');
    expect(document.querySelector('.gist-device-code')!.textContent).toBe('NEW-CODE');
    pending[1].resolve({ signedIn: true, username: 'octocat' });
    await second;
    expect(document.querySelector('.gist-user-name')!.textContent).toBe('octocat');
    expect(page.api.gistSync).toHaveBeenCalledTimes(1);
  });

  it('a superseded sign-in that succeeds late changes nothing', async () => {
    const page = setUp();
    const pending: ((status: AuthStatus) => void)[] = [];
    page.api.gistSignIn = vi.fn(() => new Promise<AuthStatus>((resolve) => pending.push(resolve)));
    const first = signInToGitHub();
    void signInToGitHub();
    pending[0]({ signedIn: true, username: 'someone-else' });
    await first;
    expect(document.querySelector('.gist-user-name')!.textContent).toBe('Not connected');
    expect(page.api.gistSync).not.toHaveBeenCalled();
  });

  it('signs out: bar, list and state cleared, gist tabs kept open', async () => {
    const page = setUp([entry('g1', 1)], { 'gist://g1/a.md': 'text' });
    page.api.gistSignOut = vi.fn(async () => {});
    state.gistAuthState = { signedIn: true, username: 'octocat' };
    page.authBar.updateState(state.gistAuthState);
    state.gistList = [entry('g1', 1)];
    page.treeView.update(state.gistList);
    await openTabs(['gist://g1/a.md']);
    await signOutOfGitHub();
    expect(statusText()).toBe('Disconnected from GitHub');
    expect(state.gistAuthState).toEqual({ signedIn: false, username: null });
    expect(state.gistList).toEqual([]);
    expect(document.querySelector('#gist-list')!.children.length).toBe(0);
    expect(document.querySelector('#gist-auth-btn')!.textContent).toBe('Connect');
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['gist://g1/a.md']);
  });

  it('says "Sign-out failed" and stays connected when the sign-out fails', async () => {
    const page = setUp();
    page.api.gistSignOut = vi.fn(async () => {
      throw 'Keychain error: locked';
    });
    page.authBar.updateState({ signedIn: true, username: 'octocat' });
    await signOutOfGitHub();
    expect(statusText()).toBe('Sign-out failed');
    expect(document.querySelector('#gist-auth-btn')!.textContent).toBe('Disconnect');
  });
});

describe('syncGists', () => {
  it('says "Gists synced" and marks every gist synced', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2)]);
    page.treeView.update(page.gists.list);
    page.treeView.updateGistStatus('g1', 'local-modified');
    await syncGists();
    expect(statusText()).toBe('Gists synced');
    expect(state.gistList.map((gist) => gist.id)).toEqual(['g1', 'g2']);
    expect([mark('g1').className, mark('g2').className]).toEqual(['gist-sync-icon synced', 'gist-sync-icon synced']);
  });

  it.each([
    ['the sync', 'gistSync'],
    ['the listing after it', 'gistList'],
  ] as const)('says "Gist sync failed" and why when %s fails', async (_name, command) => {
    const page = setUp([entry('g1', 1)]);
    page.api[command] = vi.fn(async () => {
      throw 'Network error: refused';
    });
    await syncGists();
    expect(statusText()).toBe('Gist sync failed: Network error: refused');
  });

  it('saves dirty gist tabs before the sync, so their edits go up with it', async () => {
    const page = setUp([entry('g1', 1)], { 'gist://g1/a.md': 'old' });
    await openTabs(['gist://g1/a.md', '/w/notes.md'], { '/w/notes.md': 'notes' });
    state.tabs[0].content = 'edited';
    state.tabs[0].dirty = true;
    state.tabs[1].dirty = true;
    await syncGists();
    expect(page.gists.calls).toEqual(['write g1/a.md', 'sync']);
    expect(state.tabs[0].dirty).toBe(false);
    // A workspace tab is not the sync's business.
    expect(page.api.writeFile).not.toHaveBeenCalled();
  });

  it('brings clean gist tabs to the pulled text and leaves edited ones alone', async () => {
    const page = setUp([entry('g1', 1, { files: [{ filename: 'a.md', size: 1 }, { filename: 'b.md', size: 1 }] })], {
      'gist://g1/a.md': 'a before',
      'gist://g1/b.md': 'b before',
    });
    await openTabs(['gist://g1/b.md', 'gist://g1/a.md']);
    page.gists.onSync = () => {
      page.gists.texts.set('gist://g1/a.md', 'a from GitHub');
      page.gists.texts.set('gist://g1/b.md', 'b from GitHub');
    };
    // The sync's save of b fails, so b is still dirty afterwards and must keep its edit.
    page.api.gistWriteFile = vi.fn(async () => {
      throw 'disk full';
    });
    state.tabs[0].content = 'b edited';
    state.tabs[0].dirty = true;
    await syncGists();
    expect(state.tabs.map((tab) => [tab.content, tab.dirty])).toEqual([
      ['b edited', true],
      ['a from GitHub', false],
    ]);
    expect(page.components.editor.text).toBe('a from GitHub');
  });

  it('reports gists whose push failed as still changed, with their mark', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2)]);
    page.gists.onSync = () => (page.gists.list[0].dirty = true);
    await syncGists();
    expect(statusText()).toBe('Sync finished \u2014 1 gist(s) still have local changes');
    expect([mark('g1').className, mark('g2').className]).toEqual(['gist-sync-icon local-modified', 'gist-sync-icon synced']);
  });

  it('shows a sync that failed for some gists: each failure named, the work done shown, every mark from the cache', async () => {
    const page = setUp([entry('pushed', 1), entry('unpushed', 2), entry('unpulled', 3), entry('pulled', 4)], {
      'gist://pulled/a.md': 'before',
    });
    await openTabs(['gist://pulled/a.md']);
    const failure =
      'Failed to push gist unpushed: GitHub API error: HTTP 500: \nFailed to pull gist unpulled: Network error: timed out';
    page.api.gistSync = vi.fn(async () => {
      // What the sync put back before it answered: one gist pulled, two failures recorded.
      page.gists.texts.set('gist://pulled/a.md', 'from GitHub');
      page.gists.list[1].dirty = true;
      page.gists.list[1].syncError = 'Failed to push gist unpushed: GitHub API error: HTTP 500: ';
      page.gists.list[2].syncError = 'Failed to pull gist unpulled: Network error: timed out';
      throw failure;
    });
    await syncGists();
    expect(statusText()).toBe(
      'Gist sync failed: Failed to push gist unpushed: GitHub API error: HTTP 500: ; Failed to pull gist unpulled: Network error: timed out',
    );
    expect(['pushed', 'unpushed', 'unpulled', 'pulled'].map((id) => [mark(id).className, mark(id).title])).toEqual([
      ['gist-sync-icon synced', ''],
      // The edit GitHub did not take keeps its mark; the failure is in its tooltip.
      ['gist-sync-icon local-modified', 'Failed to push gist unpushed: GitHub API error: HTTP 500: '],
      ['gist-sync-icon error', 'Failed to pull gist unpulled: Network error: timed out'],
      ['gist-sync-icon synced', ''],
    ]);
    expect(state.tabs[0].content).toBe('from GitHub');
    expect(conflictDialog()).toBeNull();
  });

  it('marks a gist changed as soon as a tab writes it', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2)], { 'gist://g1/a.md': 'x' });
    page.treeView.update(page.gists.list);
    await openTabs(['gist://g1/a.md']);
    state.tabs[0].dirty = true;
    await saveTab(state.tabs[0]);
    expect(mark('g1').className).toBe('gist-sync-icon local-modified');
    expect(mark('g2').className).toBe('gist-sync-icon synced');
  });
});

describe('conflicts after a sync', () => {
  function conflict(gistId: string, filename: string): GistConflict {
    return { gistId, filename, localUpdatedAt: 2, remoteUpdatedAt: 3 };
  }

  /** Starts a sync and waits for its first question; `done` settles when the sync has finished. */
  async function syncUntilDialog(): Promise<{ done: Promise<void> }> {
    const done = syncGists();
    await vi.waitFor(() => expect(conflictDialog()).not.toBeNull());
    return { done };
  }

  it('marks each conflicting gist and asks once per gist, in the order of the answer', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2), entry('g3', 3, { dirty: true })]);
    page.gists.conflicts = [conflict('g2', 'x.md'), conflict('g1', 'a.md'), conflict('g2', 'y.md')];
    const { done } = await syncUntilDialog();
    expect(statusText()).toBe('Sync complete \u2014 3 conflict(s) need resolution');
    expect([mark('g1').className, mark('g2').className, mark('g3').className]).toEqual([
      'gist-sync-icon conflict',
      'gist-sync-icon conflict',
      'gist-sync-icon local-modified',
    ]);
    const asked: string[] = [];
    asked.push(conflictDialog()!.querySelector('.dialog-message')!.textContent!);
    clickConflictButton('Keep Local');
    await vi.waitFor(() => expect(page.api.gistResolveConflict).toHaveBeenCalledTimes(1));
    await vi.waitFor(() => expect(conflictDialog()).not.toBeNull());
    asked.push(conflictDialog()!.querySelector('.dialog-message')!.textContent!);
    conflictDialog()!.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    await done;
    expect(asked.map((text) => text.split(' has been')[0])).toEqual(['"x.md, y.md"', '"a.md"']);
    expect(page.api.gistResolveConflict).toHaveBeenCalledWith('g2', true);
    expect(page.api.gistResolveConflict).toHaveBeenCalledTimes(1);
    expect(mark('g2').className).toBe('gist-sync-icon synced');
    expect(mark('g1').className).toBe('gist-sync-icon conflict');
    expect(statusText()).toBe('Conflict resolved');
  });

  it('"Use Remote" takes GitHub\u2019s side and reads that gist\u2019s open tabs again, clean', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2)], { 'gist://g1/a.md': 'mine', 'gist://g2/a.md': 'other' });
    await openTabs(['gist://g2/a.md', 'gist://g1/a.md']);
    state.tabs[1].content = 'edited before the sync';
    state.tabs[1].dirty = true;
    page.gists.conflicts = [conflict('g1', 'a.md')];
    page.api.gistResolveConflict = vi.fn(async () => {
      page.gists.texts.set('gist://g1/a.md', 'theirs');
      page.gists.texts.set('gist://g2/a.md', 'g2 changed too');
    });
    const { done } = await syncUntilDialog();
    // The tab's edit was saved into the cache before the sync; it is now the local side.
    expect(page.gists.texts.get('gist://g1/a.md')).toBe('edited before the sync');
    clickConflictButton('Use Remote');
    await done;
    expect(page.api.gistResolveConflict).toHaveBeenCalledWith('g1', false);
    expect(state.tabs.map((tab) => [tab.filePath, tab.content, tab.dirty])).toEqual([
      ['gist://g2/a.md', 'other', false],
      ['gist://g1/a.md', 'theirs', false],
    ]);
    expect(page.components.editor.text).toBe('theirs');
    expect(statusText()).toBe('Conflict resolved');
    expect(mark('g1').className).toBe('gist-sync-icon synced');
  });

  it('"Cancel" leaves the conflict mark and calls nothing', async () => {
    const page = setUp([entry('g1', 1)]);
    page.gists.conflicts = [conflict('g1', 'a.md')];
    const { done } = await syncUntilDialog();
    clickConflictButton('Cancel');
    await done;
    expect(page.api.gistResolveConflict).not.toHaveBeenCalled();
    expect(mark('g1').className).toBe('gist-sync-icon conflict');
    expect(statusText()).toBe('Sync complete \u2014 1 conflict(s) need resolution');
  });

  it('says "Failed to resolve conflict" when the resolution fails', async () => {
    const page = setUp([entry('g1', 1)]);
    page.gists.conflicts = [conflict('g1', 'a.md')];
    page.api.gistResolveConflict = vi.fn(async () => {
      throw 'Network error: refused';
    });
    const { done } = await syncUntilDialog();
    clickConflictButton('Keep Local');
    await done;
    expect(statusText()).toBe('Failed to resolve conflict');
    expect(mark('g1').className).toBe('gist-sync-icon conflict');
  });

  it('a gist GitHub deleted: "Keep Local" re-creates it, and tabs of the old id close', async () => {
    const page = setUp([entry('gone', 1), entry('g2', 2)], { 'gist://gone/a.md': 'kept', 'gist://g2/a.md': 'two' });
    await openTabs(['gist://gone/a.md', 'gist://g2/a.md']);
    page.gists.conflicts = [conflict('gone', 'a.md')];
    page.api.gistResolveConflict = vi.fn(async () => {
      page.gists.list = [entry('reborn', 3), page.gists.list[1]];
    });
    const { done } = await syncUntilDialog();
    clickConflictButton('Keep Local');
    await done;
    expect(page.api.gistResolveConflict).toHaveBeenCalledWith('gone', true);
    expect(rows().map((el) => el.dataset.gistId)).toEqual(['reborn', 'g2']);
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['gist://g2/a.md']);
    expect(statusText()).toBe('Conflict resolved');
  });

  it('the conflict text wins over gists still holding local changes', async () => {
    const page = setUp([entry('g1', 1), entry('g2', 2, { dirty: true })]);
    page.gists.conflicts = [conflict('g1', 'a.md')];
    const { done } = await syncUntilDialog();
    expect(statusText()).toBe('Sync complete \u2014 1 conflict(s) need resolution');
    clickConflictButton('Cancel');
    await done;
  });
});

describe('delete, create and the gist address', () => {
  it('deletes after confirming and closes exactly the deleted gist\u2019s tabs', async () => {
    const page = setUp([entry('abc', 1), entry('abcdef', 2)], {
      'gist://abc/a.md': '1',
      'gist://abc/b.md': '2',
      'gist://abcdef/a.md': '3',
    });
    await openTabs(['gist://abc/a.md', 'gist://abcdef/a.md', '/w/abc/a.md', 'gist://abc/b.md']);
    page.api.gistDelete = vi.fn(async (id: string) => {
      page.gists.list = page.gists.list.filter((gist) => gist.id !== id);
    });
    await deleteGist('abc');
    expect(page.confirm).toHaveBeenCalledWith('Delete Gist', 'Delete this gist? This cannot be undone.');
    expect(page.api.gistDelete).toHaveBeenCalledWith('abc');
    expect(state.tabs.map((tab) => tab.filePath)).toEqual(['gist://abcdef/a.md', '/w/abc/a.md']);
    expect(rows().map((el) => el.dataset.gistId)).toEqual(['abcdef']);
    expect(statusText()).toBe('Gist deleted');
  });

  it('does nothing when the delete is not confirmed, and says "Failed to delete gist" on failure', async () => {
    const page = setUp([entry('g1', 1)], { 'gist://g1/a.md': '1' });
    await openTabs(['gist://g1/a.md']);
    page.confirm.mockResolvedValueOnce(false);
    await deleteGist('g1');
    expect(page.api.gistDelete).not.toHaveBeenCalled();
    page.api.gistDelete = vi.fn(async () => {
      throw 'GitHub API error: 404';
    });
    await deleteGist('g1');
    expect(statusText()).toBe('Failed to delete gist');
    expect(state.tabs.length).toBe(1);
  });

  it.each([
    ['dismissed', null],
    ['answered with nothing', ''],
  ])('does not create a gist when the prompt is %s', async (_name, answer) => {
    const page = setUp();
    page.prompt.mockResolvedValueOnce(answer);
    await createGist();
    expect(page.prompt).toHaveBeenCalledWith('Gist description', 'Untitled gist');
    expect(page.api.gistCreate).not.toHaveBeenCalled();
  });

  it('creates a private gist whose file is not blank, lists it and opens it', async () => {
    const page = setUp([entry('g1', 1)]);
    page.prompt.mockResolvedValueOnce('Shopping <list>');
    page.api.gistCreate = vi.fn(async (description: string, _isPublic: boolean, filename: string, content: string) => {
      const created = entry('new1', 5, { description, files: [{ filename, size: content.length }] });
      page.gists.list.push(created);
      page.gists.texts.set(gistPath('new1', filename), content);
      return created;
    });
    await createGist();
    expect(page.api.gistCreate).toHaveBeenCalledWith('Shopping <list>', false, 'untitled.md', '# Shopping <list>\n');
    expect(rows().map((el) => el.dataset.gistId)).toEqual(['new1', 'g1']);
    expect(statusText()).toBe('Gist created');
    expect(state.tabs.map((tab) => [tab.filePath, tab.content])).toEqual([['gist://new1/untitled.md', '# Shopping <list>\n']]);
  });

  it('says "Failed to create gist" when GitHub refuses', async () => {
    const page = setUp();
    page.prompt.mockResolvedValueOnce('notes');
    page.api.gistCreate = vi.fn(async () => {
      throw 'GitHub API error: 422 Validation Failed';
    });
    await createGist();
    expect(statusText()).toBe('Failed to create gist');
    expect(state.tabs).toEqual([]);
  });

  it('copies the gist\u2019s web address and opens it in the browser', async () => {
    const page = setUp();
    const writeText = vi.fn(async () => {});
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true });
    await copyGistUrl('aa11');
    expect(writeText).toHaveBeenCalledWith('https://gist.github.com/aa11');
    expect(statusText()).toBe('Gist URL copied');
    await openGistInBrowser('aa11');
    expect(page.api.openExternal).toHaveBeenCalledWith('https://gist.github.com/aa11');
  });
});
