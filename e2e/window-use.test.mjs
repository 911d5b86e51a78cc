// What a user does in the window with the keyboard and pointer, and sees happen: a new file
// ready to type into, a tab switch after a theme change, a link to another file's heading, a
// file dragged into a folder with its own links and picture, a split over a name already taken,
// the zoom keys, the settings at the largest font size, a picture pasted from the clipboard. Each test starts its own window on a fresh workspace.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterEach, test } from 'node:test';

import { makeConfigHome, startApp, TEST_SETTINGS, workspaceSession } from './driver.mjs';
import { clickPointer, dragPointer, pressKeys, typeText } from './keys.mjs';

let app = null;

afterEach(async () => {
  if (app) await app.quit();
  app = null;
});

function makeWorkspace(files) {
  const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-use-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(folder, name, '..'), { recursive: true });
    writeFileSync(join(folder, name), content);
  }
  return folder;
}

/** Starts the window on `files` with `openFile` open in `viewMode`; answers the workspace. */
async function startOn(files, openFile, viewMode = 'split') {
  const workspace = makeWorkspace(files);
  const session = workspaceSession(workspace, { openFiles: [join(workspace, openFile)], viewMode });
  app = await startApp({ configHome: makeConfigHome({ 'session.json': session, 'settings.json': TEST_SETTINGS }) });
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === arguments[0];`, {
    timeout: 20_000,
    args: [openFile.split('/').pop()],
  });
  return workspace;
}

test('Ctrl+N, a name and Enter: the new file takes the typing and the preview shows it', async () => {
  const workspace = await startOn({ 'first.md': '# First\n' }, 'first.md');
  pressKeys('ctrl+n');
  await app.waitFor(`return document.activeElement?.classList.contains('dialog-input') ?? false;`);
  typeText('fresh');
  pressKeys('Return');
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'fresh.md';`);
  typeText('# Fresh title');
  const heading = await app.waitFor(`
    const text = document.querySelector('#preview-pane .preview-content h1')?.textContent;
    return text === 'Fresh title' ? text : null;`);
  assert.equal(heading, 'Fresh title');
  assert.match(await app.evaluate(`return document.querySelector('#editor-pane .cm-content').textContent;`), /# Fresh title/);
  const file = join(workspace, 'fresh.md');
  const until = Date.now() + 5_000;
  while (Date.now() < until && !(existsSync(file) && readFileSync(file, 'utf8').includes('Fresh title'))) await new Promise((r) => setTimeout(r, 100));
  assert.equal(readFileSync(file, 'utf8'), '# Fresh title');
});

test('after the theme is changed in Settings, clicking another tab shows that document', async () => {
  const alertWithLink = (name) => `# ${name}\n\n> [!NOTE]\n> About ${name}.\n\nSee [the site][site].\n\n[site]: https://${name}.example\n`;
  await startOn({ 'a.md': alertWithLink('Alpha'), 'b.md': alertWithLink('Beta') }, 'a.md');
  await app.evaluate(`window.__pageErrors = []; window.addEventListener('error', (e) => window.__pageErrors.push(String(e.message)));
    window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason)));`);
  await app.click(await app.findElement('.tree-item[data-path$="/b.md"]'));
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'b.md';`);
  pressKeys('ctrl+comma');
  await app.waitFor(`return !!document.getElementById('setting-theme') && !document.getElementById('setting-theme').closest('.dialog-overlay').classList.contains('hidden');`);
  await app.evaluate(`const select = document.getElementById('setting-theme'); select.value = 'dark'; select.dispatchEvent(new Event('change', { bubbles: true }));`);
  await app.click(await app.findElement('#settings-dialog [data-action="save"]'));
  await app.waitFor(`return document.documentElement.getAttribute('data-theme') === 'dark';`);

  await app.click(await app.findElement('.tab:not(.active)'));
  const seen = await app.waitFor(`
    const heading = document.querySelector('#preview-pane .preview-content h1')?.textContent;
    return heading === 'Alpha' ? {
      tab: document.querySelector('.tab.active .tab-name')?.textContent,
      status: document.getElementById('status-message')?.textContent,
      alert: document.querySelector('#preview-pane .markdown-alert')?.textContent ?? null,
      errors: window.__pageErrors,
    } : null;`);
  assert.deepEqual(seen, { tab: 'a.md', status: 'a.md', alert: seen.alert, errors: [] });
  assert.match(seen.alert, /About Alpha/);
});

/** Clicks `button` on the centre of the element `find` (a page script) answers once there, with the real pointer. */
async function clickFound(find, args = [], button = 1) {
  const { x, y, viewport } = await app.waitFor(`
    const found = (${find})(...arguments);
    if (!found) return null;
    const box = found.getBoundingClientRect();
    return { x: box.left + box.width / 2, y: box.top + box.height / 2, viewport: window.innerHeight };`, { args });
  clickPointer([{ x, y }], viewport, button);
}

const clickElement = (selector, button = 1) => clickFound('(selector) => document.querySelector(selector)', [selector], button);

test('a link to a heading of another file opens that file at the heading', async () => {
  const filler = Array.from({ length: 80 }, (_, i) => `Paragraph ${i} of the guide, long enough to need its own line.\n`).join('\n');
  await startOn(
    {
      'docs/index.md': '# Index\n\nRead [the second part](../guide%20book/other.md#part-two).\n',
      'guide book/other.md': `# Guide\n\n${filler}\n## Part two\n\nThe part linked to.\n\n${filler}`,
    },
    'docs/index.md',
    'preview',
  );
  await clickElement('#preview-pane .preview-content a');
  const landed = await app.waitFor(`
    if (document.querySelector('.tab.active .tab-name')?.textContent !== 'other.md') return null;
    const pane = document.querySelector('#preview-pane .preview-pane');
    const heading = document.getElementById('part-two');
    if (!heading || pane.scrollTop === 0) return null;
    return { offset: heading.getBoundingClientRect().top - pane.getBoundingClientRect().top };`);
  assert.ok(Math.abs(landed.offset) < 40, `the heading is at the top of the preview (${landed.offset} px)`);
});

// A 4 x 4 red picture.
const LOGO_PNG = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAQAAAAECAIAAAAmkwkpAAAAEElEQVR4nGP4z8AARwzEcQCukw/x0F8jngAAAABJRU5ErkJggg==', 'base64');

test('a file dragged into a folder keeps its own links and its picture, on disk and in the preview', async () => {
  const readme = '# Readme\n\nSee [the guide](guide.md) and [part two](guide.md#part-two).\n\n![logo](img/logo.png)\n\n`[code](guide.md)` stays.\n';
  const workspace = await startOn({ 'Readme.md': readme, 'guide.md': '# Guide\n', 'docs/keep.md': '# Keep\n', 'img/logo.png': LOGO_PNG }, 'Readme.md');
  await app.waitFor(`return document.querySelector('#preview-pane .preview-content img')?.naturalWidth === 4;`, { timeout: 10_000 }).catch(() => null);
  const rects = await app.evaluate(`
    const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.left + r.width / 2, y: r.top + r.height / 2 }; };
    const folder = [...document.querySelectorAll('.tree-item')].find((el) => el.dataset.type !== 'file' && el.textContent.includes('docs'));
    return { from: centre(document.querySelector('.tree-item[data-path$="/Readme.md"]')), to: centre(folder), viewport: innerHeight };`);
  dragPointer(rects.from, rects.to, rects.viewport);

  const moved = join(workspace, 'docs', 'Readme.md');
  const until = Date.now() + 10_000;
  while (Date.now() < until && !(existsSync(moved) && readFileSync(moved, 'utf8').includes('../guide.md'))) await new Promise((r) => setTimeout(r, 100));
  assert.equal(
    readFileSync(moved, 'utf8'),
    '# Readme\n\nSee [the guide](../guide.md) and [part two](../guide.md#part-two).\n\n![logo](../img/logo.png)\n\n`[code](guide.md)` stays.\n',
  );
  const picture = await app.waitFor(`
    const img = document.querySelector('#preview-pane .preview-content img');
    return img && img.complete && img.naturalWidth === 4 ? img.getAttribute('src') : null;`);
  assert.match(decodeURIComponent(picture), /\/img\/logo\.png$/);
  await clickElement('#preview-pane .preview-content a');
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'guide.md';`);
});

test('Split on Header over a name already taken writes every section, with links between the new files', async () => {
  const doc = '# Guide\n\n## Alpha\n\nSee [beta](#beta).\n\n## Beta\n\n' + 'Beta line.\n'.repeat(67) + '\n## Gamma\n\nBack to [alpha](#alpha).\n';
  const workspace = await startOn({ 'doc.md': doc, 'beta.md': '# Someone else\'s beta\n' }, 'doc.md', 'edit');
  await clickElement('.tree-item[data-path$="/doc.md"]', 3);
  await app.waitFor(`return [...document.querySelectorAll('.context-menu-item')].some((item) => item.textContent.startsWith('Split on Header'));`);
  await clickFound(`() => [...document.querySelectorAll('.context-menu-item')].find((item) => item.textContent.startsWith('Split on Header'))`);
  await app.waitFor(`return document.querySelector('#split-dialog .split-preview')?.textContent.startsWith('4 files') ?? false;`);
  await clickElement('#split-dialog .btn-primary');
  const statusText = await app.waitFor(`const text = document.getElementById('status-message')?.textContent ?? ''; return text.startsWith('Split') ? text : null;`);
  assert.equal(statusText, 'Split into 4 files');
  assert.equal(readFileSync(join(workspace, 'beta.md'), 'utf8'), "# Someone else's beta\n");
  assert.equal(readFileSync(join(workspace, 'alpha.md'), 'utf8'), '## Alpha\n\nSee [beta](beta-2.md#beta).');
  assert.match(readFileSync(join(workspace, 'beta-2.md'), 'utf8'), /^## Beta\n\n(Beta line\.\n){66}Beta line\.$/);
  assert.equal(readFileSync(join(workspace, 'gamma.md'), 'utf8'), '## Gamma\n\nBack to [alpha](alpha.md#alpha).');
});

test('Ctrl+= and Ctrl+- zoom the whole page in tenths, and Ctrl+0 puts it back', async () => {
  await startOn({ 'a.md': '# A\n' }, 'a.md');
  const width = () => app.evaluate('return window.innerWidth');
  const normal = await width();
  const settle = async (expected) => app.waitFor(`return Math.abs(window.innerWidth - arguments[0]) <= 2 ? window.innerWidth : null;`, { args: [expected] });
  pressKeys('ctrl+equal');
  pressKeys('ctrl+equal');
  await settle(normal / 1.2);
  pressKeys('ctrl+minus');
  await settle(normal / 1.1);
  pressKeys('ctrl+0');
  assert.equal(await settle(normal), normal);
});

test('at the largest font size the settings dialog keeps to the window and Save can be clicked', async () => {
  const workspace = makeWorkspace({ 'a.md': '# A\n' });
  const session = workspaceSession(workspace, { openFiles: [join(workspace, 'a.md')], viewMode: 'split' });
  app = await startApp({ configHome: makeConfigHome({ 'session.json': session, 'settings.json': { ...TEST_SETTINGS, fontSize: 72 } }) });
  await app.waitFor(`return document.getElementById('app').classList.contains('ready');`, { timeout: 20_000 });
  pressKeys('ctrl+comma');
  const seen = await app.waitFor(`
    const dialog = document.querySelector('#settings-dialog .dialog');
    if (!dialog || dialog.closest('.dialog-overlay').classList.contains('hidden')) return null;
    const box = dialog.getBoundingClientRect();
    const save = document.querySelector('#settings-dialog [data-action="save"]').getBoundingClientRect();
    const body = dialog.querySelector('.dialog-body');
    return { top: box.top, bottom: box.bottom, left: box.left, right: box.right, height: innerHeight, width: innerWidth,
             bodyScrolls: body.scrollHeight > body.clientHeight, save: { x: save.left + save.width / 2, y: save.top + save.height / 2 } };`);
  assert.ok(seen.top >= 0 && seen.bottom <= seen.height, `the dialog (${seen.top} to ${seen.bottom}) is within the window's ${seen.height} px`);
  assert.ok(seen.left >= 0 && seen.right <= seen.width);
  assert.ok(seen.bodyScrolls, 'what does not fit scrolls inside the dialog');
  clickPointer([seen.save], seen.height);
  await app.waitFor(`return document.querySelector('#settings-dialog .dialog-overlay, #settings-dialog.dialog-overlay')?.classList.contains('hidden');`);
});

/** Another program holding `what` on the desktop clipboard ("picture", width, height or "text", text); resolves once it is there. */
function clipboardHolder(...what) {
  const holder = spawn(join(dirname(fileURLToPath(import.meta.url)), 'clipboard-holder.py'), what.map(String), {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  return new Promise((resolve, reject) => {
    holder.stdout.on('data', (chunk) => chunk.toString().includes('ready') && resolve(holder));
    holder.on('exit', (code) => reject(new Error(`the clipboard program ended (${code})`)));
  });
}

test('Ctrl+V of a picture on the clipboard saves it beside the document and puts its reference in', async () => {
  const workspace = await startOn({ 'notes/doc.md': '# Doc\n\n' }, 'notes/doc.md');
  const holder = await clipboardHolder('picture', 6, 4);
  try {
    await clickElement('#editor-pane .cm-line:last-child');
    pressKeys('ctrl+v');
    const inserted = await app.waitFor(`
      const text = document.querySelector('#editor-pane .cm-content').textContent;
      const found = /!\\[\\]\\(([^)]*image-[^)]*\\.png)\\)/.exec(text);
      return found ? found[1] : null;`);
    const saved = readdirSync(join(workspace, 'notes')).filter((name) => name.startsWith('image-') && name.endsWith('.png'));
    assert.equal(saved.length, 1, 'one picture beside the document');
    assert.ok(inserted.endsWith(saved[0]), `the reference ${inserted} names ${saved[0]}`);
    const png = readFileSync(join(workspace, 'notes', saved[0]));
    assert.equal(png.subarray(1, 4).toString(), 'PNG');
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20)], [6, 4]);
    assert.match(await app.evaluate(`return document.getElementById('status-message').textContent;`), /^Pasted image: /);
  } finally {
    holder.kill();
  }
  // Text on the clipboard still pastes as text.
  const text = await clipboardHolder('text', 'pasted words');
  try {
    pressKeys('ctrl+v');
    await app.waitFor(`return document.querySelector('#editor-pane .cm-content').textContent.endsWith('pasted words');`);
  } finally {
    text.kill();
  }
});
