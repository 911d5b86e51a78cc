// The page in the real window where a document or another program could undo the user's
// work: a file rewritten or renamed on disk while its tab holds edits, a document that tries to restyle
// or cover the window, a link repaired into a folder with a blank in its name, and a rename
// typed without the extension. Each test starts its own window on a fresh workspace.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, test } from 'node:test';

import { makeConfigHome, sleep, startApp, TEST_SETTINGS as SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';
import { pressKeys, typeText } from './keys.mjs';

// Longer than the page's autosave delay (1 s) with room for a slow machine.
const PAST_AUTOSAVE_MS = 2_500;

/** Waits up to 5 s for `check` (of the disk, in this process) to hold. */
async function waitOnDisk(check) {
  const until = Date.now() + 5_000;
  while (!check() && Date.now() < until) await sleep(100);
}

function makeWorkspace(files) {
  const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-page-'));
  for (const [name, content] of Object.entries(files)) {
    mkdirSync(join(folder, name, '..'), { recursive: true });
    writeFileSync(join(folder, name), content);
  }
  return folder;
}

let app = null;

afterEach(async () => {
  if (app) await app.quit();
  app = null;
});

/** Starts the window on `files` with `openFile` open in `viewMode`; answers the workspace. */
async function startOn(files, openFile, viewMode = 'edit') {
  const workspace = makeWorkspace(files);
  const session = workspaceSession(workspace, { openFiles: [join(workspace, openFile)], viewMode });
  const configHome = makeConfigHome({ 'session.json': session, 'settings.json': SETTINGS });
  app = await startApp({ configHome });
  await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === arguments[0];`, {
    timeout: 20_000,
    args: [openFile.split('/').pop()],
  });
  return workspace;
}

const changeDialogShown = `
  const dialog = document.querySelector('[aria-label="File changed externally"]');
  return !!dialog && !dialog.classList.contains('hidden');`;

/**
 * Types into notes.md, then rewrites it as another program would, well within the autosave
 * delay; waits past the autosave with the question open. Answers the file's path.
 */
async function editedFileRewrittenOnDisk() {
  const workspace = await startOn({ 'notes.md': '# Notes\n' }, 'notes.md');
  const file = join(workspace, 'notes.md');
  await typeAtEndOfDocument(app, '\nmy edit');
  writeFileSync(file, '# Notes\nthe other program\n');
  await app.waitFor(changeDialogShown, { timeout: 5_000 });
  await sleep(PAST_AUTOSAVE_MS);
  return file;
}

const answerChangeQuestion = (label) =>
  app.evaluate(`[...document.querySelectorAll('.change-bar-actions button')].find((b) => b.textContent === arguments[0]).click();`, [label]);

const editorText = `return document.querySelector('#editor-pane .cm-content')?.textContent ?? '';`;

test('a file rewritten by another program keeps its text on disk until "Keep Mine"', async () => {
  const file = await editedFileRewrittenOnDisk();
  assert.equal(readFileSync(file, 'utf8'), '# Notes\nthe other program\n', 'the autosave did not write over it');
  assert.equal(await app.evaluate(changeDialogShown), true);

  await answerChangeQuestion('Keep Mine');
  await waitOnDisk(() => readFileSync(file, 'utf8').includes('my edit'));
  assert.equal(readFileSync(file, 'utf8'), '# Notes\nmy edit');
});

test('"Reload" shows the other program\'s text, not the edit made meanwhile', async () => {
  const file = await editedFileRewrittenOnDisk();
  await answerChangeQuestion('Reload');
  const shown = await app.waitFor(`
    const text = document.querySelector('#editor-pane .cm-content')?.textContent ?? '';
    return text.includes('the other program') ? text : null;`);
  assert.doesNotMatch(shown, /my edit/);
  assert.equal(readFileSync(file, 'utf8'), '# Notes\nthe other program\n');

  // The edit was given up for the other program's text, not lost: Undo brings it back.
  await app.click(await app.findElement('#editor-pane .cm-content'));
  pressKeys('ctrl+z');
  const undone = await app.waitFor(`
    const text = document.querySelector('#editor-pane .cm-content')?.textContent ?? '';
    return text.includes('my edit') ? text : null;`, { timeout: 5_000 });
  assert.match(undone, /my edit/);
});

test('a file renamed by another program while it holds edits: the bar says it is gone, and "Keep Mine" writes it back', async () => {
  const workspace = await startOn({ 'notes.md': '# Notes\n' }, 'notes.md');
  const file = join(workspace, 'notes.md');
  await typeAtEndOfDocument(app, '\nmy edit');
  renameSync(file, join(workspace, 'renamed.md'));
  await app.waitFor(changeDialogShown, { timeout: 5_000 });
  const bar = await app.evaluate(`
    return {
      message: document.querySelector('.change-bar-message').textContent,
      buttons: [...document.querySelectorAll('.change-bar-actions button')].map((b) => b.textContent),
    };`);
  assert.match(bar.message, /^"notes\.md" has been deleted or moved outside the editor\./);
  assert.deepEqual(bar.buttons, ['Cancel', 'Keep Mine'], 'nothing to reload');

  await answerChangeQuestion('Keep Mine');
  await waitOnDisk(() => existsSync(file));
  assert.equal(readFileSync(file, 'utf8'), '# Notes\nmy edit');
  assert.equal(readFileSync(join(workspace, 'renamed.md'), 'utf8'), '# Notes\n', 'the renamed file is left as it was');
});

test('typing goes on while another program rewrites the file: no typed word and no outside text is lost', async () => {
  const workspace = await startOn({ 'notes.md': '# Notes\n' }, 'notes.md');
  const file = join(workspace, 'notes.md');
  await typeAtEndOfDocument(app, '\n');
  const words = Array.from({ length: 50 }, (_, i) => `word${i}`);
  const started = Date.now();
  let rewritten = false;
  for (const word of words) {
    if (!rewritten && Date.now() - started >= 1_500) {
      writeFileSync(file, '# Notes\nthe other program\n');
      rewritten = true;
    }
    typeText(`${word} `);
    await sleep(100);
  }
  await sleep(PAST_AUTOSAVE_MS);
  const shown = await app.evaluate(editorText);
  const onDisk = readFileSync(file, 'utf8');
  const lost = words.filter((word) => !shown.includes(word) && !onDisk.includes(word));
  assert.deepEqual(lost, [], 'every typed word is in the editor or on disk');
  assert.ok(onDisk.includes('the other program') || shown.includes('the other program'), 'the outside text is still there');
  assert.equal(await app.evaluate(changeDialogShown), true, 'the question waits for an answer');
});

const HOSTILE_DOCUMENT = [
  '# Harmless looking',
  '',
  '<style>#tab-bar, .tab-bar, #sidebar, body { background: rgb(255, 0, 0) !important; }</style>',
  '',
  '<a href="elsewhere.md" style="position:fixed; inset:0; z-index:2147483647; display:block; background:rgba(255,0,0,.3)">cover</a>',
  '',
  'A long word: ' + 'x'.repeat(600),
  '',
].join('\n');

test('a document cannot restyle the window or cover it with a link', async () => {
  await startOn({ 'hostile.md': HOSTILE_DOCUMENT, 'other.md': '# Other\n', 'elsewhere.md': '# Elsewhere\n' }, 'hostile.md', 'split');
  const seen = await app.waitFor(`
    const preview = document.querySelector('#preview-pane .preview-pane');
    const link = preview?.querySelector('a[href="elsewhere.md"]');
    if (!link) return null;
    const box = (el) => { const r = el.getBoundingClientRect(); return { left: r.left, top: r.top, right: r.right, bottom: r.bottom }; };
    const tabBar = document.getElementById('tab-bar');
    const tabBox = tabBar.getBoundingClientRect();
    const atTabBar = document.elementFromPoint(tabBox.left + 5, tabBox.top + tabBox.height / 2);
    return {
      styleElements: preview.querySelectorAll('style').length,
      tabBarColour: getComputedStyle(tabBar).backgroundColor,
      bodyColour: getComputedStyle(document.body).backgroundColor,
      link: box(link),
      pane: box(preview),
      atTabBarInsidePreview: preview.contains(atTabBar),
      previewScrollsSideways: preview.scrollWidth > preview.clientWidth,
      wrap: getComputedStyle(preview.querySelector('.preview-content')).overflowWrap,
    };`);
  assert.equal(seen.styleElements, 0);
  assert.notEqual(seen.tabBarColour, 'rgb(255, 0, 0)');
  assert.notEqual(seen.bodyColour, 'rgb(255, 0, 0)');
  assert.ok(seen.link.left >= seen.pane.left - 1 && seen.link.right <= seen.pane.right + 1, `link ${JSON.stringify(seen.link)} inside ${JSON.stringify(seen.pane)}`);
  assert.ok(seen.link.top >= seen.pane.top - 1 && seen.link.bottom <= seen.pane.bottom + 1, `link ${JSON.stringify(seen.link)} inside ${JSON.stringify(seen.pane)}`);
  assert.equal(seen.atTabBarInsidePreview, false);
  assert.equal(seen.wrap, 'anywhere');
  assert.equal(seen.previewScrollsSideways, false, 'a long word wraps');
  await app.screenshot('page-faults-hostile.png');

  // A real click on the tree, outside the preview, reaches the app (the driver refuses to
  // click an element that something else covers).
  await app.click(await app.findElement('.tree-item[data-path$="other.md"]'));
  const opened = await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'other.md';`);
  assert.ok(opened, 'the click opened other.md');
});

test('moving a file into "target dir" repairs the link encoded, and the link opens it', async () => {
  const workspace = await startOn(
    { 'index.md': '# Index\n\nSee [the other](other.md).\n', 'other.md': '# Other\n', 'target dir/keep.md': '# Keep\n' },
    'index.md',
    'split',
  );
  // The tree's own drop handler, as a drag of the row onto the folder ends.
  await app.evaluate(`
    const row = document.querySelector('.tree-item[data-path$="/other.md"]');
    const folder = [...document.querySelectorAll('.tree-item')].find((el) => el.dataset.type !== 'file' && el.textContent.includes('target dir'));
    const transfer = new DataTransfer();
    row.dispatchEvent(new DragEvent('dragstart', { bubbles: true, dataTransfer: transfer }));
    folder.dispatchEvent(new DragEvent('dragover', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    folder.dispatchEvent(new DragEvent('drop', { bubbles: true, cancelable: true, dataTransfer: transfer }));
    row.dispatchEvent(new DragEvent('dragend', { bubbles: true, dataTransfer: transfer }));`);

  const indexFile = join(workspace, 'index.md');
  await waitOnDisk(() => readFileSync(indexFile, 'utf8').includes('target'));
  assert.ok(existsSync(join(workspace, 'target dir', 'other.md')), 'the file moved');
  assert.equal(readFileSync(indexFile, 'utf8'), '# Index\n\nSee [the other](target%20dir/other.md).\n');

  const href = await app.waitFor(`
    const link = document.querySelector('#preview-pane .preview-content a');
    return link?.getAttribute('href')?.includes('target') ? link.getAttribute('href') : null;`);
  assert.equal(href, 'target%20dir/other.md');
  await app.click(await app.findElement('#preview-pane .preview-content a'));
  const opened = await app.waitFor(`
    const tab = document.querySelector('.tab.active .tab-name')?.textContent;
    return tab === 'other.md' ? document.querySelector('#editor-pane .cm-content')?.textContent : null;`);
  assert.match(opened, /# Other/);
  assert.doesNotMatch(await app.evaluate('return document.getElementById("status-message")?.textContent ?? ""'), /Failed to open/);
});

test('renaming with only the name typed keeps the extension', async () => {
  const workspace = await startOn({ 'a.md': '# A\n', 'b.md': '# B\n' }, 'b.md');
  await app.evaluate(`
    const row = document.querySelector('.tree-item[data-path$="/a.md"]');
    const box = row.getBoundingClientRect();
    row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: box.left + 10, clientY: box.top + 5 }));
    [...document.querySelectorAll('.context-menu-item')].find((item) => item.textContent.startsWith('Rename')).click();`);
  const selected = await app.waitFor(`
    const input = document.querySelector('.dialog-input');
    return input && document.activeElement === input ? input.value.slice(input.selectionStart, input.selectionEnd) : null;`);
  assert.equal(selected, 'a');
  await app.sendKeys(await app.findElement('.dialog-input'), 'alpha\uE007');

  await waitOnDisk(() => existsSync(join(workspace, 'alpha.md')));
  assert.ok(existsSync(join(workspace, 'alpha.md')), 'renamed to alpha.md');
  assert.ok(!existsSync(join(workspace, 'alpha')));
  const listed = await app.waitFor(`
    const names = [...document.querySelectorAll('.tree-item .tree-name')].map((el) => el.textContent);
    return names.includes('alpha.md') ? names : null;`);
  assert.deepEqual(listed, ['alpha.md', 'b.md']);
});

test('a file named with a backslash keeps its name, and its diagram follows a theme switch', async () => {
  const name = 'back\\slash.md';
  await startOn({ [name]: '# Diagram\n\n```mermaid\ngraph TD\n  A[Start] --> B[End]\n```\n' }, name, 'split');
  assert.equal(await app.evaluate('return document.getElementById("status-message")?.textContent'), name);
  const nodeFill = `
    const shape = document.querySelector('#preview-pane .mermaid-block.mermaid-rendered .node rect, #preview-pane .mermaid-block.mermaid-rendered .node polygon');
    return shape ? getComputedStyle(shape).fill : null;`;
  const lightFill = await app.waitFor(nodeFill, { timeout: 15_000 });
  await app.evaluate('await window.api.setSettings(arguments[0]); return true', [{ ...SETTINGS, theme: 'dark' }]);
  const darkFill = await app.waitFor(
    `if (document.documentElement.dataset.theme !== 'dark') return null;
     const fill = (() => { ${nodeFill} })();
     return fill && fill !== arguments[0] ? fill : null;`,
    { timeout: 15_000, args: [lightFill] },
  );
  assert.notEqual(darkFill, lightFill);
});
