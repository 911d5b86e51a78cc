// Logout, shutdown, a closed terminal and Ctrl+C end the process with a signal: text typed a
// moment before is on disk afterwards, although the autosave had not fired yet.
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { isRunning, makeConfigHome, startApp, TEST_SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';

for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
  test(`${signal} right after typing saves the text, then ends the process`, async () => {
    const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-signal-'));
    const file = join(folder, 'notes.md');
    writeFileSync(file, '# Notes\n');
    const app = await startApp({
      configHome: makeConfigHome({
        'session.json': workspaceSession(folder, { openFiles: [file] }),
        'settings.json': TEST_SETTINGS,
      }),
    });
    try {
      await app.waitFor(`return (document.querySelector('#editor-pane .cm-content')?.textContent ?? '').includes('Notes');`,
        { timeout: 20_000 });
      await typeAtEndOfDocument(app, `\nTyped before ${signal}`);
      await app.waitFor(`return document.querySelector('#editor-pane .cm-content').textContent.includes('Typed before ${signal}');`);
      process.kill(app.pid, signal);
      for (let waited = 0; waited < 10_000 && isRunning(app.pid); waited += 50) await new Promise((r) => setTimeout(r, 50));
      assert.equal(isRunning(app.pid), false, 'the process ended');
      assert.match(readFileSync(file, 'utf8'), new RegExp(`Typed before ${signal}`));
    } finally {
      await app.quit();
    }
  });
}
