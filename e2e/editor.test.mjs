// The editor page in the real window: a seeded session opens a temporary workspace, the
// tree lists it, a file opens, typing updates the preview and reaches the disk, the rich
// blocks render under the real content security policy, and the theme survives a restart.
import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { makeConfigHome, startApp, TEST_SETTINGS as SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';

const DOCUMENT = [
  '# Field notes',
  '',
  'Inline math $e^{i\\pi} + 1 = 0$ in a sentence.',
  '',
  '$$',
  '\\int_0^1 x^2 \\, dx = \\frac{1}{3}',
  '$$',
  '',
  '```python',
  'def greet(name):',
  '    return f"hello {name}"',
  '```',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start] --> B[Finish]',
  '```',
  '',
  '- [ ] a task',
  '',
].join('\n');

const AUTOSAVE_WAIT_MS = 10_000;

function makeWorkspace() {
  const folder = mkdtempSync(join(tmpdir(), 'tessoly-e2e-workspace-'));
  writeFileSync(join(folder, 'notes.md'), DOCUMENT);
  mkdirSync(join(folder, 'archive', 'old'), { recursive: true });
  writeFileSync(join(folder, 'archive', 'old', 'deep.md'), '# Deep\n');
  return folder;
}

const pageReady = 'return document.getElementById("app").classList.contains("ready")';
const backgroundColour = 'return getComputedStyle(document.body).backgroundColor';

let workspace;
let configHome;
let app;

before(async () => {
  workspace = makeWorkspace();
  configHome = makeConfigHome({ 'session.json': workspaceSession(workspace), 'settings.json': SETTINGS });
  app = await startApp({ configHome });
  await app.waitFor(pageReady, { timeout: 20_000 });
});

after(async () => app && (await app.quit()));

test('the tree lists the seeded workspace folder', async () => {
  const names = await app.waitFor(`
    const rows = [...document.querySelectorAll('.tree-item .tree-name')].map((el) => el.textContent);
    return rows.length >= 3 ? rows : null;`);
  assert.deepEqual(names, ['archive \u203a old', 'deep.md', 'notes.md']);
});

test('clicking a file opens it in a tab and shows its text in the editor', async () => {
  await app.evaluate(`document.querySelector('.tree-item[data-path$="notes.md"]').click();`, []);
  const opened = await app.waitFor(`
    const tab = document.querySelector('.tab.active .tab-name');
    const text = document.querySelector('#editor-pane .cm-content')?.textContent ?? '';
    return tab && text.includes('Field notes') ? tab.textContent : null;`);
  assert.equal(opened, 'notes.md');
  assert.equal(await app.evaluate('return document.getElementById("content").dataset.view'), 'split');
});

test('headings, math, code and diagrams render with their styles under the page policy', async () => {
  const rendered = await app.waitFor(`
    const preview = document.querySelector('#preview-pane .preview-content');
    const diagram = preview?.querySelector('.mermaid-block.mermaid-rendered svg');
    if (!diagram) return null;
    const katex = preview.querySelector('.katex');
    return {
      heading: preview.querySelector('h1')?.id,
      inlineMath: !!preview.querySelector('p .katex'),
      displayMath: !!preview.querySelector('.katex-display'),
      // KaTeX's MathML copy survives the sanitiser, in its namespace, for both kinds.
      inlineMathml: preview.querySelector('p > .katex .katex-mathml > math')?.namespaceURI,
      displayMathml: preview.querySelector('.katex-display .katex-mathml > math')?.namespaceURI,
      mathFont: getComputedStyle(katex).fontFamily,
      code: !!preview.querySelector('.code-block pre code.hljs.language-python .hljs-keyword'),
      diagramWidth: diagram.getBoundingClientRect().width,
    };`, { timeout: 20_000 });
  assert.equal(rendered.heading, 'field-notes');
  assert.ok(rendered.inlineMath, 'inline math rendered');
  assert.ok(rendered.displayMath, 'display math rendered');
  assert.equal(rendered.inlineMathml, 'http://www.w3.org/1998/Math/MathML');
  assert.equal(rendered.displayMathml, 'http://www.w3.org/1998/Math/MathML');
  assert.match(rendered.mathFont, /KaTeX_Main/);
  assert.ok(rendered.code, 'code block highlighted');
  assert.ok(rendered.diagramWidth > 0, 'diagram drawn');
});

test('typing changes the preview and autosave writes the text to disk', async () => {
  await typeAtEndOfDocument(app, '\nTyped in the window');
  const shown = await app.waitFor(`
    const text = document.querySelector('#preview-pane .preview-content')?.textContent ?? '';
    return text.includes('Typed in the window');`);
  assert.ok(shown);

  const until = Date.now() + AUTOSAVE_WAIT_MS;
  let onDisk = '';
  while (Date.now() < until) {
    onDisk = readFileSync(join(workspace, 'notes.md'), 'utf8');
    if (onDisk.includes('Typed in the window')) break;
    await new Promise((r) => setTimeout(r, 200));
  }
  assert.match(onDisk, /Typed in the window/);
  assert.ok(onDisk.startsWith('# Field notes'), 'the rest of the document is kept');
  await app.screenshot('editor-light.png');
});

test('the editor fills its pane and draws the cursor at the end of the line typed into', async () => {
  // The scroller's size is contained: it must still take the pane's whole size, and the cursor
  // layer inside it must still sit on the text.
  await typeAtEndOfDocument(app, '\nCursor after this');
  const layout = await app.waitFor(`
    const line = document.querySelector('#editor-pane .cm-activeLine');
    const cursor = document.querySelector('#editor-pane .cm-cursor-primary');
    if (!line?.textContent.endsWith('Cursor after this') || !cursor) return null;
    // The editor draws its cursor layer in the frame after the text: measured then.
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
    const range = document.createRange();
    range.selectNodeContents(line);
    const text = [...range.getClientRects()].at(-1);
    const box = (element) => element.getBoundingClientRect();
    const { width, height } = box(document.getElementById('editor-pane'));
    const scroller = box(document.querySelector('#editor-pane .cm-scroller'));
    const caret = box(cursor);
    return { pane: [width, height], scroller: [scroller.width, scroller.height],
             caretLeft: caret.left, textRight: text.right, caretMiddle: (caret.top + caret.bottom) / 2,
             textTop: text.top, textBottom: text.bottom };`);
  assert.ok(layout.pane[1] > 200, 'the pane has its height');
  assert.deepEqual(layout.scroller, layout.pane);
  assert.ok(Math.abs(layout.caretLeft - layout.textRight) <= 2, `cursor at ${layout.caretLeft}, text ends at ${layout.textRight}`);
  assert.ok(layout.caretMiddle > layout.textTop && layout.caretMiddle < layout.textBottom, 'cursor on the typed line');
});

test('emoji completion offers the emoji table on its first use', async () => {
  // The table is fetched only now: nothing before needed it.
  await typeAtEndOfDocument(app, '\n\nWell done :smi');
  const offered = await app.waitFor(`
    const options = [...document.querySelectorAll('.cm-tooltip-autocomplete li')].map((li) => li.textContent);
    return options.find((text) => text.includes('smile')) ?? null;`);
  assert.match(offered, /😄/);
});

test('switching the theme changes the colours and survives a restart', async () => {
  const lightBackground = await app.evaluate(backgroundColour);
  await app.evaluate('await window.api.setSettings(arguments[0]); return true', [{ ...SETTINGS, theme: 'dark' }]);
  const darkBackground = await app.waitFor(`
    return document.documentElement.dataset.theme === 'dark' ? getComputedStyle(document.body).backgroundColor : null;`);
  assert.notEqual(darkBackground, lightBackground);
  assert.equal(darkBackground, 'rgb(25, 27, 34)');
  await app.screenshot('editor-dark.png');
  await app.quit();
  app = null;

  app = await startApp({ configHome });
  const firstFrameTheme = await app.evaluate('return document.documentElement.dataset.theme ?? null');
  assert.equal(firstFrameTheme, 'dark');
  await app.waitFor(pageReady, { timeout: 20_000 });
  assert.equal(await app.evaluate(backgroundColour), 'rgb(25, 27, 34)');
});
