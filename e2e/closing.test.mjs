// Closing never loses edits: a file that cannot be written is asked about when the user closes
// the window, kept for the next start when the session ends, a long save at the end is waited
// for, and a page whose process is killed comes back with what was typed.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, test } from 'node:test';

import { childPids, isRunning, makeConfigHome, sleep, startApp, TEST_SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';
import { clickPointer, closeWindow } from './keys.mjs';

const immutable = [];

afterEach(() => {
  for (const path of immutable.splice(0)) spawnSync('chattr', ['-i', path]);
});

/** Makes `path` refuse writes; false where the file system does not let us. */
function makeImmutable(path) {
  if (spawnSync('chattr', ['+i', path]).status !== 0) return false;
  immutable.push(path);
  return true;
}

function workspaceWith(files) {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-closing-')));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(folder, name), content);
  return folder;
}

/** Starts the window on `file` of `folder` (edit view); `configHome` carries a run to the next. */
async function startOn(folder, file, { configHome, env = {} } = {}) {
  const home = configHome ?? makeConfigHome({ 'session.json': workspaceSession(folder, { openFiles: [join(folder, file)], viewMode: 'edit' }), 'settings.json': TEST_SETTINGS });
  const app = await startApp({ configHome: home, env });
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === arguments[0]
    && document.getElementById('app').classList.contains('ready');`, { timeout: 60_000, args: [file] });
  return { app, configHome: home };
}

async function waitForExit(pid, timeout = 30_000) {
  const until = Date.now() + timeout;
  while (isRunning(pid) && Date.now() < until) await sleep(50);
  return !isRunning(pid);
}

const openQuestion = `
  const overlay = [...document.querySelectorAll('.dialog-overlay')].find((el) => !el.classList.contains('hidden'));
  return overlay ? { title: overlay.querySelector('.dialog-title').textContent, message: overlay.querySelector('.dialog-message').textContent } : null;`;

async function answerQuestion(app, label) {
  const target = await app.evaluate(`
    const overlay = [...document.querySelectorAll('.dialog-overlay')].find((el) => !el.classList.contains('hidden'));
    const box = [...overlay.querySelectorAll('.dialog-footer button')].find((b) => b.textContent === arguments[0]).getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2, viewport: innerHeight };`, [label]);
  clickPointer([target], target.viewport);
}

test('closing the window with a file that cannot be written asks; Cancel keeps it open, Save As keeps the text', async (t) => {
  const folder = workspaceWith({ 'notes.md': '# Notes\n' });
  const file = join(folder, 'notes.md');
  const script = join(folder, '..', `${folder.split('/').pop()}-dialogs.txt`);
  const elsewhere = join(folder, 'elsewhere.md');
  writeFileSync(script, `${elsewhere}\n`);
  const { app } = await startOn(folder, 'notes.md', { env: { TESSOLY_DIALOG_SCRIPT: script } });
  try {
    if (!makeImmutable(file)) return t.skip('chattr is not permitted here');
    await typeAtEndOfDocument(app, '\nmy edit');
    closeWindow();
    const asked = await app.waitFor(openQuestion, { timeout: 15_000 });
    assert.equal(asked.title, 'Unsaved Changes');
    assert.match(asked.message, /notes\.md/);
    await answerQuestion(app, 'Cancel');
    await sleep(1_000);
    assert.ok(isRunning(app.pid), 'the window stayed open');
    assert.match(await app.evaluate(`return document.querySelector('#editor-pane .cm-content').textContent;`), /my edit/);

    closeWindow();
    await app.waitFor(openQuestion, { timeout: 15_000 });
    await answerQuestion(app, 'Save As\u2026');
    assert.ok(await waitForExit(app.pid), 'the window closed once the text was saved elsewhere');
    assert.equal(readFileSync(elsewhere, 'utf8'), '# Notes\nmy edit');
    assert.equal(readFileSync(file, 'utf8'), '# Notes\n');
  } finally {
    await app.quit();
  }
});

test('a session that ends while another program\'s change is being asked about keeps the edit for the next start, and writes nothing over', async () => {
  const folder = workspaceWith({ 'notes.md': '# Notes\n' });
  const file = join(folder, 'notes.md');
  const first = await startOn(folder, 'notes.md');
  try {
    await typeAtEndOfDocument(first.app, '\nmy edit');
    writeFileSync(file, '# Notes\nthe other program\n');
    await first.app.waitFor(`const bar = document.querySelector('[aria-label="File changed externally"]'); return !!bar && !bar.classList.contains('hidden');`);
    process.kill(first.app.pid, 'SIGTERM');
    assert.ok(await waitForExit(first.app.pid), 'the process ended');
  } finally {
    await first.app.quit();
  }
  assert.equal(readFileSync(file, 'utf8'), '# Notes\nthe other program\n');

  const second = await startOn(folder, 'notes.md', { configHome: first.configHome });
  try {
    const offered = await second.app.waitFor(openQuestion, { timeout: 15_000 });
    assert.equal(offered.title, 'Restore Unsaved Changes');
    await answerQuestion(second.app, 'Restore');
    await second.app.waitFor(`return document.querySelector('#editor-pane .cm-content').textContent.includes('my edit');`);
  } finally {
    await second.app.quit();
  }
});

test('closing the window right after another program wrote the file asks, and their text stays', async () => {
  const folder = workspaceWith({ 'notes.md': '# Notes\n' });
  const file = join(folder, 'notes.md');
  const { app } = await startOn(folder, 'notes.md');
  // A busy folder (a sync tool at work): every change restarts the watcher's quiet period, so
  // only the save at close can find the other program's write.
  let busy = true;
  const churn = (async () => {
    for (let i = 0; busy; i += 1) {
      writeFileSync(join(folder, '.sync-state'), String(i));
      await sleep(50);
    }
  })();
  try {
    await typeAtEndOfDocument(app, '\nmy edit');
    writeFileSync(file, '# Notes\nthe other program\n');
    closeWindow();
    const asked = await app.waitFor(openQuestion, { timeout: 15_000 });
    assert.equal(asked.title, 'Unsaved Changes');
    assert.match(asked.message, /notes\.md \(changed by another program/);
    assert.equal(readFileSync(file, 'utf8'), '# Notes\nthe other program\n');
    await answerQuestion(app, 'Cancel');
    busy = false;
    await churn;
    await sleep(1_000);
    assert.ok(isRunning(app.pid), 'the window stayed open');
    assert.equal(readFileSync(file, 'utf8'), '# Notes\nthe other program\n');
    assert.match(await app.evaluate(`return document.querySelector('#editor-pane .cm-content').textContent;`), /my edit/);
  } finally {
    busy = false;
    await churn;
    await app.quit();
  }
});

test('SIGTERM right after an edit at the end of a 40 MB file waits for its save', async () => {
  const line = 'A line of a long document, written again and again to make it large.\n';
  const big = '# Big\n\n' + line.repeat(Math.ceil((40 * 1024 * 1024) / line.length));
  const folder = workspaceWith({ 'big.md': big });
  const file = join(folder, 'big.md');
  const { app } = await startOn(folder, 'big.md');
  try {
    // A few keys: each one of a 40 MB document takes the page seconds (its autosaves carry it whole).
    await typeAtEndOfDocument(app, 'END');
    await app.waitFor(`return [...document.querySelectorAll('#editor-pane .cm-line')].some((l) => l.textContent.endsWith('END'));`, { timeout: 60_000 });
    process.kill(app.pid, 'SIGTERM');
    assert.ok(await waitForExit(app.pid, 120_000), 'the process ended');
    const saved = readFileSync(file, 'utf8');
    assert.ok(saved.endsWith('END'), 'the edit is on disk');
    assert.equal(saved.length, big.length + 'END'.length);
  } finally {
    await app.quit();
  }
});

test('a save at the end that takes longer than a few seconds is waited for', async () => {
  const folder = workspaceWith({ 'notes.md': '# Notes\n' });
  const file = join(folder, 'notes.md');
  const { app } = await startOn(folder, 'notes.md');
  try {
    await typeAtEndOfDocument(app, '\nslow to save');
    // The page's closing work made to take eight seconds before it saves, as a large save does.
    await app.evaluate(`
      const hooks = window.__tessolyHost;
      const close = hooks.beforeClose;
      hooks.beforeClose = async (mode) => { await new Promise((r) => setTimeout(r, 8000)); return close(mode); };`);
    process.kill(app.pid, 'SIGTERM');
    await sleep(6_500);
    assert.ok(isRunning(app.pid), 'still saving after six and a half seconds');
    assert.ok(await waitForExit(app.pid), 'the process ended');
    assert.equal(readFileSync(file, 'utf8'), '# Notes\nslow to save');
  } finally {
    await app.quit();
  }
});

test('a page whose process is killed is loaded again, and the text typed since the last save comes back', async (t) => {
  const folder = workspaceWith({ 'notes.md': '# Notes\n' });
  const file = join(folder, 'notes.md');
  const first = await startOn(folder, 'notes.md', { env: { TESSOLY_LOG: 'tessoly=debug' } });
  try {
    // The autosave would take the text to disk: made impossible, what was typed lives only in the page.
    if (!makeImmutable(file)) return t.skip('chattr is not permitted here');
    await typeAtEndOfDocument(first.app, '\ntyped before the crash');
    // Handed to the back end within about a second of typing.
    await sleep(1_500);
    const webProcess = childPids(first.app.pid).find((pid) => readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces'));
    const restores = () => first.app.driverLog.join('').match(/Opened .*: old watcher stopped/g)?.length ?? 0;
    const restoredBefore = restores();
    execFileSync('kill', ['-KILL', String(webProcess)]);
    // The driver ends its session with the page; the page loaded anew restores the workspace again.
    const until = Date.now() + 20_000;
    while (restores() === restoredBefore && Date.now() < until) await sleep(100);
    assert.ok(restores() > restoredBefore, 'the page was loaded again and restored the session');
    assert.ok(isRunning(first.app.pid), 'the program lives on');
    process.kill(first.app.pid, 'SIGTERM');
    assert.ok(await waitForExit(first.app.pid), 'the process ended');
  } finally {
    await first.app.quit();
  }
  const second = await startOn(folder, 'notes.md', { configHome: first.configHome });
  try {
    const offered = await second.app.waitFor(openQuestion, { timeout: 15_000 });
    assert.equal(offered.title, 'Restore Unsaved Changes');
    await answerQuestion(second.app, 'Restore');
    await second.app.waitFor(`return document.querySelector('#editor-pane .cm-content').textContent.includes('typed before the crash');`);
    assert.equal(readFileSync(file, 'utf8'), '# Notes\n');
  } finally {
    await second.app.quit();
  }
});
