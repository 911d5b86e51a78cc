// A change made outside the app reaches the page: after the workspace is restored, writing a
// file from another program sends "tree:update" and "file:modified" to the page's listeners.
import assert from 'node:assert/strict';
import { appendFileSync, mkdtempSync, realpathSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { startApp } from './driver.mjs';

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
