// Saving in the real window keeps what the file is: its line breaks, its other names, and the
// text another program wrote into it meanwhile, which the save never overwrites unseen.
import assert from 'node:assert/strict';
import { linkSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { sleep, startWithDocument, typeAtEndOfDocument } from './driver.mjs';

// The autosave comes a second after the last key; the save and the reply take a little more.
const SAVE_TIMEOUT_MS = 10_000;

async function waitForFile(path, predicate, timeout = SAVE_TIMEOUT_MS) {
  const until = Date.now() + timeout;
  for (;;) {
    const text = readFileSync(path, 'utf8');
    if (predicate(text)) return text;
    if (Date.now() > until) return text;
    await sleep(50);
  }
}

const tabIsDirty = `return document.querySelector('.tab.active')?.classList.contains('dirty') === true`;
const changeQuestion = `
  const bar = document.querySelector('.change-bar:not(.hidden) .change-bar-message');
  return bar ? bar.textContent : null;`;

test('a CRLF file edited with real keys is saved with CRLF, the new line too', async () => {
  const { app, workspace, file } = await startWithDocument('windows.md', 'one\r\ntwo\r\n', { viewMode: 'edit' });
  try {
    await typeAtEndOfDocument(app, 'three\uE007four');
    const saved = await waitForFile(file, (text) => text.includes('four'));
    assert.equal(saved, 'one\r\ntwo\r\nthree\r\nfour');
  } finally {
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
  }
});

test('another program writing the file just before the autosave gets the change question, and its text stays', async () => {
  const { app, workspace, file } = await startWithDocument('shared.md', 'first draft\n', { viewMode: 'edit' });
  // A busy folder (a sync tool at work, say): every change restarts the watcher's quiet
  // period, so the watcher has not told the page of the write below when the autosave comes.
  let busy = true;
  const churn = (async () => {
    for (let i = 0; busy; i += 1) {
      writeFileSync(join(workspace, '.sync-state'), String(i));
      await sleep(50);
    }
  })();
  try {
    await typeAtEndOfDocument(app, 'mine');
    const theirs = 'their draft\n';
    writeFileSync(file, theirs);
    assert.equal(await app.evaluate(tabIsDirty), true, 'the other program wrote before the autosave');
    const asked = await app.waitFor(changeQuestion, { timeout: SAVE_TIMEOUT_MS });
    assert.match(asked, /"shared\.md" has been modified outside the editor/);
    busy = false;
    await churn;
    // Past the autosave and the watcher's report: still their text on disk, mine in the tab.
    await sleep(2_000);
    assert.equal(readFileSync(file, 'utf8'), theirs);
    assert.equal(await app.evaluate(tabIsDirty), true);
    assert.match(await app.evaluate(`return document.querySelector('#editor-pane .cm-content').textContent`), /mine/);
  } finally {
    busy = false;
    await churn;
    await app.screenshot('saves-change-question.png');
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
  }
});

test('a file with a second name outside the workspace, edited and saved, has the new text under both names', async () => {
  const { app, workspace, file } = await startWithDocument('linked.md', '# Linked\n', { viewMode: 'edit' });
  const elsewhere = mkdtempSync(join(tmpdir(), 'tessoly-e2e-other-name-'));
  const otherName = join(elsewhere, 'same-file.md');
  linkSync(file, otherName);
  try {
    await typeAtEndOfDocument(app, 'kept under both names');
    const saved = await waitForFile(file, (text) => text.includes('kept under both names'));
    assert.equal(saved, '# Linked\nkept under both names');
    assert.equal(readFileSync(otherName, 'utf8'), saved);
    assert.equal(statSync(file).ino, statSync(otherName).ino);
    assert.equal(statSync(file).nlink, 2);
  } finally {
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
    rmSync(elsewhere, { recursive: true, force: true });
  }
});
