// The window under a minute of load, and left alone after start-up: the process stays alive
// and every bridge call is answered. A window that survives five seconds can still die at
// eleven, so these runs are long on purpose.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { test } from 'node:test';

import { isRunning, makeConfigHome, sleep, startApp, terminate } from './driver.mjs';
import { dragPointer } from './keys.mjs';

const BULK_FOLDERS = 2_000;
const BULK_FILES = 20_000;
const IDLE_RUNS = 10;
const IDLE_RUNS_AT_ONCE = 5;
const IDLE_SECONDS = 20;
const SOAK_SECONDS = 60;
const SEARCH_CAP = 500;

// Ordinary prose up to about `bytes`: paragraphs with inline markup, now and then a list.
function largeDocument(title, bytes) {
  const paragraph =
    'Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do *eiusmod* tempor `incididunt` ut ' +
    'labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris.\n\n';
  let text = `# ${title}\n\n`;
  for (let section = 1; text.length < bytes; section += 1) {
    text += `## Section ${section}\n\n` + paragraph.repeat(8) + '- one item\n- another item\n\n';
  }
  return text;
}

function makeWorkspace() {
  const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-soak-'));
  const bulk = join(folder, 'bulk');
  for (let f = 0; f < BULK_FOLDERS; f += 1) mkdirSync(join(bulk, `section-${String(f).padStart(4, '0')}`), { recursive: true });
  for (let i = 0; i < BULK_FILES; i += 1) {
    const section = `section-${String(i % BULK_FOLDERS).padStart(4, '0')}`;
    writeFileSync(join(bulk, section, `note-${i}.md`), `# Note ${i}\n\nThe needle sits in note ${i}.\n`);
  }
  mkdirSync(join(folder, 'a-drop'));
  writeFileSync(join(folder, 'drag-me.md'), '# Drag me\n');
  writeFileSync(join(folder, 'big-1mb.md'), largeDocument('One megabyte', 1 << 20));
  writeFileSync(join(folder, 'big-5mb.md'), largeDocument('Five megabytes', 5 << 20));
  return folder;
}

// An empty expanded list opens every folder of the restored tree: 22,000 rows at once.
function session(folder) {
  return {
    lastFolder: folder, lastFile: null, viewMode: 'split', expandedDirs: [], sidebarMode: 'tree',
    flatSortOrder: 'name', openTabs: [], activeTabIndex: 0, sidebarSource: 'local', gistExpandedIds: [],
    openGistTabs: [], activeGistTabIndex: 0, showEmptyFolders: true,
  };
}

// Runs `body` (an async function body) in the page and answers {calls, answered, failures}.
async function countedCalls(app, body, args = []) {
  return app.evaluate(
    `const tally = { calls: 0, answered: 0, failures: [] };
     const call = async (promise) => {
       tally.calls += 1;
       try { await promise; } catch (error) { tally.failures.push(String(error)); }
       tally.answered += 1;
     };
     ${body}
     return tally;`,
    args,
  );
}

function assertAllAnswered(tally, label) {
  assert.equal(tally.answered, tally.calls, `${label}: every call answered`);
  assert.deepEqual(tally.failures, [], `${label}: no call failed`);
}

test('the window left alone after start-up keeps running', { timeout: 180_000 }, async () => {
  const binary = process.env.TESSOLY_BIN;
  const survivors = [];
  for (let start = 0; start < IDLE_RUNS; start += IDLE_RUNS_AT_ONCE) {
    const batch = Array.from({ length: Math.min(IDLE_RUNS_AT_ONCE, IDLE_RUNS - start) }, () =>
      spawn(binary, [], { env: { ...process.env, XDG_CONFIG_HOME: makeConfigHome() }, stdio: 'ignore' }),
    );
    await sleep(IDLE_SECONDS * 1000);
    for (const child of batch) {
      survivors.push(isRunning(child.pid) && child.exitCode === null && child.signalCode === null);
      await terminate(child.pid);
    }
  }
  assert.deepEqual(survivors, Array(IDLE_RUNS).fill(true));
});

test('a minute of bridge bursts, large answers, large files and a tree drop', { timeout: 300_000 }, async () => {
  const workspace = makeWorkspace();
  const app = await startApp({ configHome: makeConfigHome({ 'session.json': session(workspace) }) });
  const started = Date.now();
  const step = (label) => console.log(`soak ${((Date.now() - started) / 1000).toFixed(1)} s: ${label}`);
  try {
    await app.waitFor('return document.getElementById("app").classList.contains("ready")', { timeout: 60_000 });
    step('page ready');
    // The 20,000-file restore is the session's own; wait until the tree shows it, every
    // folder open, then fold the bulk away so the files below it come into view.
    await app.waitFor('return !!document.querySelector(\'.tree-item[data-path*="/bulk/section-0000/"]\')', { timeout: 90_000 });
    step('20,000-file tree shown, expanded');
    await app.evaluate('document.querySelector(\'.tree-item[data-path$="/bulk"]\').click();');
    await app.waitFor('return !!document.querySelector(\'.tree-item[data-path$="/drag-me.md"]\')', { timeout: 10_000 });
    step('bulk folder collapsed');
    const note = join(workspace, 'bulk', 'section-0000', 'note-0.md');

    assertAllAnswered(
      await countedCalls(app, 'for (let i = 0; i < 2000; i += 1) await call(window.api.readFile(arguments[0]));', [note]),
      '2,000 back-to-back reads',
    );
    assertAllAnswered(
      await countedCalls(app, 'await Promise.all(Array.from({ length: 500 }, () => call(window.api.readFile(arguments[0]))));', [note]),
      '500 reads at once',
    );
    step('bursts answered');
    await sleep(5_000);

    const hits = await app.evaluate(`
      const tree = await window.api.restoreFolder(arguments[0]);
      const paths = [];
      const walk = (nodes) => nodes.forEach((n) => (n.type === 'file' ? paths.push(n.path) : walk(n.children ?? [])));
      walk(tree.tree);
      const counts = [];
      for (let i = 0; i < 20; i += 1) counts.push((await window.api.searchFolder(paths, 'needle')).length);
      return counts;`, [workspace]);
    assert.deepEqual(hits, Array(20).fill(SEARCH_CAP));

    step('20 capped searches');
    const sizes = await app.evaluate(`
      const sizes = [];
      for (let i = 0; i < 2; i += 1) sizes.push((await window.api.readFile(arguments[0])).content.length);
      return sizes;`, [join(workspace, 'big-1mb.md')]);
    assert.ok(sizes.every((size) => size >= 1 << 20), 'the 1 MB file read twice');

    step('1 MB file read twice');
    for (const [name, title] of [['big-1mb.md', 'One megabyte'], ['big-5mb.md', 'Five megabytes']]) {
      await app.evaluate(`document.querySelector('.tree-item[data-path$="/${name}"]').click();`);
      // The preview draws the part in view: its start, and the pane says once the whole is converted.
      await app.waitFor(`
        const pane = document.querySelector('#preview-pane .preview-pane');
        return document.querySelector('.tab.active .tab-name')?.textContent === '${name}' &&
          pane?.querySelector('.preview-content > h1')?.textContent === '${title}' && pane.getAttribute('aria-busy') === 'false';`,
      { timeout: 120_000 });
      step(`${name} open in split view`);
    }
    await sleep(5_000);

    const rects = await app.evaluate(`
      const box = (selector) => {
        const r = document.querySelector(selector).getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      };
      return { from: box('.tree-item[data-path$="/drag-me.md"]'), to: box('.tree-item[data-path$="/a-drop"]'), viewportHeight: innerHeight };`);
    dragPointer(rects.from, rects.to, rects.viewportHeight);
    const moved = join(workspace, 'a-drop', 'drag-me.md');
    for (let waited = 0; waited < 10_000 && !existsSync(moved); waited += 100) await sleep(100);
    assert.ok(existsSync(moved), 'the dropped file moved into the folder');
    step('file dropped onto a folder');

    // One call every 20 ms, with the window idle in between, until the minute is up.
    while (Date.now() - started < SOAK_SECONDS * 1000) {
      assertAllAnswered(
        await countedCalls(app, `for (let i = 0; i < 100; i += 1) {
            await call(window.api.readFile(arguments[0]));
            await new Promise((r) => setTimeout(r, 20));
          }`, [moved]),
        'one read every 20 ms',
      );
      await sleep(3_000);
    }
    assert.ok(isRunning(app.pid), 'the app is still running');
    assert.equal(await app.evaluate('return await window.api.getCurrentFolder()'), workspace);
  } finally {
    await app.quit();
  }
});
