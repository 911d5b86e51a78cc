// The page's tools in the real window: search in files, the file and heading pickers, the
// outline, split and merge from the tree's context menu, the settings dialog and the shortcuts
// help. Page keys go through real key presses; Ctrl+, and Ctrl+/ are the native menu's.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, test } from 'node:test';

import { makeConfigHome, startApp, TEST_SETTINGS as SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';
import { pressKeys } from './keys.mjs';

const FILES = {
  'guide.md': '# Guide\n\nIntro line\n\n## Install\n\nRun the alpha installer.\n\n## Usage\n\nUse it.\n',
  'notes/alpha.md': '# Alpha notes\n\nfirst alpha\nsecond ALPHA here\n',
  'notes/beta.md': '# Beta\n\nNothing here.\n',
};

let app = null;

afterEach(async () => {
  if (app) await app.quit();
  app = null;
});

function makeWorkspace() {
  const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-tools-'));
  for (const [name, content] of Object.entries(FILES)) {
    mkdirSync(join(folder, name, '..'), { recursive: true });
    writeFileSync(join(folder, name), content);
  }
  return folder;
}

async function start(workspace, configHome) {
  app = await startApp({ configHome });
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'guide.md';`, {
    timeout: 20_000,
  });
}

async function startOnWorkspace() {
  const workspace = makeWorkspace();
  const session = workspaceSession(workspace, { openFiles: [join(workspace, 'guide.md')], viewMode: 'edit' });
  session.expandedDirs = [join(workspace, 'notes')];
  const configHome = makeConfigHome({ 'session.json': session, 'settings.json': SETTINGS });
  await start(workspace, configHome);
  return { workspace, configHome };
}

const shown = (selector) =>
  app.waitFor(`const el = document.querySelector(arguments[0]); return !!el && !el.classList.contains('hidden');`, {
    args: [selector],
  });

const activeTabName = () => app.evaluate(`return document.querySelector('.tab.active .tab-name')?.textContent;`);
const cursorLine = () => app.evaluate(`return document.getElementById('status-info').textContent.match(/^Ln (\\d+)/)?.[1];`);

test('search in files groups highlighted results and a click opens its line', async () => {
  const { workspace } = await startOnWorkspace();
  pressKeys('ctrl+shift+f');
  await app.waitFor(`return document.getElementById('sidebar').dataset.mode === 'search' && document.activeElement?.matches('input.search-input');`);
  await app.sendKeys(await app.findElement('input.search-input'), 'alpha');
  await app.waitFor(`return document.querySelector('.search-count')?.textContent === '4 results';`);
  const view = await app.evaluate(`return {
    headers: [...document.querySelectorAll('.search-file-header')].map((h) => [h.textContent, h.title]),
    marks: [...document.querySelectorAll('mark.search-highlight')].map((m) => m.textContent),
  };`);
  assert.deepEqual(view.headers.map(([name]) => name).sort(), ['alpha.md', 'guide.md']);
  assert.ok(view.headers.some(([, title]) => title === join(workspace, 'notes/alpha.md')));
  assert.deepEqual(view.marks.slice().sort(), ['ALPHA', 'Alpha', 'alpha', 'alpha']);

  await app.click(await app.findElement('.search-result[data-line="4"]'));
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'alpha.md';`);
  await app.waitFor(`return document.getElementById('status-info').textContent.startsWith('Ln 4,');`);
  // The cursor really sits there: the next key types on line 4.
  pressKeys('X');
  await app.waitFor(`return document.querySelector('.cm-content').textContent.includes('Xsecond ALPHA');`);
});

test('Ctrl+P opens a file and Ctrl+Shift+O jumps to a heading', async () => {
  await startOnWorkspace();
  pressKeys('ctrl+p');
  await shown('#quick-picker');
  await app.sendKeys(await app.findElement('input.quick-picker-input'), 'BET');
  await app.waitFor(`return [...document.querySelectorAll('.quick-picker-item .quick-picker-label')].map((l) => l.textContent).join() === 'beta.md';`);
  pressKeys('Return');
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'beta.md';`);
  assert.equal(await app.evaluate(`return document.getElementById('quick-picker').classList.contains('hidden');`), true);

  await app.click(await app.findElement('.tab:not(.active) .tab-name'));
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'guide.md';`);
  pressKeys('ctrl+shift+o');
  await shown('#quick-picker');
  const rows = await app.evaluate(`return [...document.querySelectorAll('.quick-picker-item')].map((r) => [
    r.querySelector('.quick-picker-label').textContent, r.querySelector('.quick-picker-desc').textContent]);`);
  assert.deepEqual(rows, [['Guide', 'H1'], ['Install', 'H2'], ['Usage', 'H2']]);
  for (const key of ['Down', 'Down', 'Return']) pressKeys(key);
  await app.waitFor(`return document.getElementById('status-info').textContent.startsWith('Ln 9,');`);
  assert.equal(await cursorLine(), '9');
});

test('the outline lists the headings and follows an edit', async () => {
  await startOnWorkspace();
  pressKeys('ctrl+shift+l');
  await app.waitFor(`return document.getElementById('outline-pane').classList.contains('outline-visible');`);
  const items = () => app.evaluate(`return [...document.querySelectorAll('.outline-list .outline-item')].map((i) => i.className + ':' + i.textContent);`);
  assert.deepEqual(await items(), ['outline-item outline-h1:Guide', 'outline-item outline-h2:Install', 'outline-item outline-h2:Usage']);
  await typeAtEndOfDocument(app, '\n### Extra C#\n');
  await app.waitFor(`return document.querySelectorAll('.outline-list .outline-item').length === 4;`);
  assert.equal((await items())[3], 'outline-item outline-h3:Extra C#');
  await app.click(await app.findElement('.outline-item.outline-h2'));
  await app.waitFor(`return document.getElementById('status-info').textContent.startsWith('Ln 5,');`);
});

async function openContextMenu(selector) {
  await app.evaluate(`
    const row = document.querySelector(arguments[0]);
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + 5 }));`, [selector]);
}

async function chooseMenuItem(label) {
  await app.evaluate(`[...document.querySelectorAll('.context-menu-item')].find((b) => b.textContent === arguments[0]).click();`, [label]);
}

async function waitOnDisk(check) {
  const until = Date.now() + 5_000;
  while (!check() && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
  return check();
}

test('split and merge from the context menu write the files on disk', async () => {
  const { workspace } = await startOnWorkspace();
  await openContextMenu(`.tree-item[data-path="${join(workspace, 'guide.md')}"]`);
  await chooseMenuItem('Split on Header\u2026');
  await shown('#split-dialog');
  assert.equal(await app.evaluate(`return document.querySelector('#split-dialog .split-preview').textContent;`), '3 files: intro, Install, Usage');
  await app.click(await app.findElement('#split-dialog [data-action="confirm"]'));
  // The names are taken first and written after, so the files are read once the split says it is done.
  await app.waitFor(`return document.getElementById('status-message').textContent === 'Split into 3 files';`);
  assert.ok(existsSync(join(workspace, 'usage.md')));
  assert.equal(readFileSync(join(workspace, 'intro.md'), 'utf8'), '# Guide\n\nIntro line');
  assert.equal(readFileSync(join(workspace, 'install.md'), 'utf8'), '## Install\n\nRun the alpha installer.');

  const alpha = join(workspace, 'notes/alpha.md');
  const beta = join(workspace, 'notes/beta.md');
  await app.evaluate(`for (const path of [arguments[0], arguments[1]]) {
      document.querySelector('.tree-item[data-path="' + path + '"]').dispatchEvent(new MouseEvent('click', { bubbles: true, ctrlKey: true }));
    }`, [beta, alpha]);
  await openContextMenu(`.tree-item[data-path="${alpha}"]`);
  await chooseMenuItem('Merge Files\u2026');
  await shown('#merge-dialog');
  assert.deepEqual(await app.evaluate(`return [...document.querySelectorAll('#merge-dialog .merge-file-name')].map((n) => n.textContent);`), ['beta.md', 'alpha.md']);
  await app.click(await app.findElement('#merge-dialog .merge-down'));
  await app.evaluate(`document.getElementById('merge-delete').checked = true;`);
  await app.click(await app.findElement('#merge-dialog [data-action="confirm"]'));
  const merged = join(workspace, 'notes/merged.md');
  assert.ok(await waitOnDisk(() => existsSync(merged) && !existsSync(beta)));
  assert.equal(readFileSync(merged, 'utf8'), '# Alpha notes\n\nfirst alpha\nsecond ALPHA here\n\n# beta\n\n# Beta\n\nNothing here.\n');
  assert.equal(existsSync(alpha), false);
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'merged.md';`);
});

test('font size and theme set in the dialog survive a restart; the help lists 22 shortcuts', async () => {
  const { workspace, configHome } = await startOnWorkspace();
  pressKeys('ctrl+comma');
  await shown('#settings-dialog');
  await app.evaluate(`
    const size = document.getElementById('setting-size');
    size.value = '19';
    document.getElementById('setting-theme').value = 'dark';`);
  await app.click(await app.findElement('#settings-dialog [data-action="save"]'));
  await app.waitFor(`return document.getElementById('status-message').textContent === 'Settings saved';`);
  assert.equal(await app.evaluate(`return getComputedStyle(document.documentElement).fontSize;`), '19px');
  await app.quit();
  app = null;

  await start(workspace, configHome);
  const applied = await app.evaluate(`return [getComputedStyle(document.documentElement).fontSize, document.documentElement.getAttribute('data-theme')];`);
  assert.deepEqual(applied, ['19px', 'dark']);
  pressKeys('ctrl+comma');
  await shown('#settings-dialog');
  assert.equal(await app.evaluate(`return document.getElementById('setting-size').value;`), '19');
  pressKeys('Escape');
  await app.waitFor(`return document.getElementById('settings-dialog').classList.contains('hidden');`);

  pressKeys('ctrl+slash');
  await shown('#shortcuts-dialog');
  assert.equal(await app.evaluate(`return document.querySelectorAll('#shortcuts-dialog .shortcut-row').length;`), 22);
});
