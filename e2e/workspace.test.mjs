// A change made outside the app reaches the page: after the workspace is restored, writing a
// file from another program sends "tree:update" and "file:modified" to the page's listeners,
// and a folder too large for the system's watches is said to be followed only in part.
import assert from 'node:assert/strict';
import { appendFileSync, chmodSync, mkdirSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { spawnSync } from 'node:child_process';
import { test } from 'node:test';

import { makeConfigHome, startApp, TEST_SETTINGS, workspaceSession } from './driver.mjs';

test('an outside write reaches the page as tree:update and file:modified', async () => {
  const workspace = realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-workspace-')));
  const note = join(workspace, 'note.md');
  writeFileSync(note, '# Note\n');
  const app = await startApp();
  try {
    await app.waitFor('return typeof window.api === "object"');
    // The user's workspace is opened as a restored session opens it.
    const opened = await app.evaluate(
      `window.__workspaceEvents = [];
       window.api.onTreeUpdate((tree) => window.__workspaceEvents.push({ name: 'tree:update', payload: tree }));
       window.api.onFileModified((paths) => window.__workspaceEvents.push({ name: 'file:modified', payload: paths }));
       return await window.api.restoreFolder(arguments[0]);`,
      [workspace],
    );
    assert.equal(opened.folder, workspace);
    assert.deepEqual(opened.tree.map((node) => node.path), [note]);

    // Another program edits the note and adds a new one.
    appendFileSync(note, 'Edited elsewhere.\n');
    writeFileSync(join(workspace, 'added.md'), '# Added\n');

    const events = await app.waitFor(
      `const events = window.__workspaceEvents;
       const modified = events.some((e) => e.name === 'file:modified' && e.payload.includes(arguments[0]));
       const tree = events.some((e) => e.name === 'tree:update' && e.payload.some((n) => n.path === arguments[1]));
       return modified && tree ? events : null;`,
      { args: [note, join(workspace, 'added.md')], timeout: 15_000 },
    );
    const firstTree = events.findIndex((e) => e.name === 'tree:update');
    const firstModified = events.findIndex((e) => e.name === 'file:modified');
    assert.ok(firstTree < firstModified, 'the tree comes before the modified files');
  } finally {
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
  }
});

/**
 * A launcher that starts the app in a user namespace of its own whose inotify watches are
 * bounded by `limit` (its /proc/sys/user/max_inotify_watches): the system's limit met for real,
 * while the machine's own fs.inotify.max_user_watches and every other program stay as they are.
 */
function appWithWatchLimit(folder, limit) {
  const launcher = join(folder, 'tessoly-with-watch-limit');
  writeFileSync(
    launcher,
    `#!/bin/sh\nexec unshare --user --map-root-user sh -c 'echo ${limit} > /proc/sys/user/max_inotify_watches && exec "$0" "$@"' ` +
      `'${resolve(process.env.TESSOLY_BIN)}' "$@"\n`,
  );
  chmodSync(launcher, 0o755);
  return launcher;
}

const canBoundWatches =
  spawnSync('unshare', ['--user', '--map-root-user', 'sh', '-c', 'echo 1 > /proc/sys/user/max_inotify_watches']).status === 0;

test('a folder with more folders than the watch limit allows: the status line says so, and its watched files still reload', {
  skip: canBoundWatches ? false : 'this machine cannot bound a process\'s inotify watches',
}, async () => {
  // Generous beside what the window itself watches, and far below the folders to watch.
  const WATCH_LIMIT = 32;
  const workspace = realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-watch-limit-')));
  const note = join(workspace, 'note.md');
  writeFileSync(note, '# Note\n');
  for (let i = 0; i < 4 * WATCH_LIMIT; i++) {
    mkdirSync(join(workspace, `chapter ${i}`));
    writeFileSync(join(workspace, `chapter ${i}`, 'part.md'), `# Part ${i}\n`);
  }
  const launcherFolder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-launcher-'));
  const configHome = makeConfigHome({
    'session.json': workspaceSession(workspace, { openFiles: [note], viewMode: 'edit' }),
    'settings.json': TEST_SETTINGS,
  });
  const app = await startApp({ configHome, binary: appWithWatchLimit(launcherFolder, WATCH_LIMIT) });
  try {
    const status = await app.waitFor(
      `const text = document.getElementById('status-message')?.textContent ?? '';
       return text.includes('fs.inotify.max_user_watches') ? text : null;`,
      { timeout: 20_000 },
    );
    assert.match(status, /^Changes in part of this folder are not followed/);

    appendFileSync(note, 'Edited elsewhere.\n');
    const shown = await app.waitFor(
      `const text = document.querySelector('#editor-pane .cm-content')?.textContent ?? '';
       return text.includes('Edited elsewhere.') ? text : null;`,
      { timeout: 15_000 },
    );
    assert.match(shown, /Edited elsewhere\./, 'the open note, in the watched workspace folder, reloaded');
  } finally {
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
    rmSync(launcherFolder, { recursive: true, force: true });
  }
});
