// Export and import in the real window, with scripted dialogs: the user picks File > Export or
// Import, the scripted dialog answers with a path, and what lands on disk is read back with
// other programs (pdftotext, python3-docx).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { test } from 'node:test';

import { artifactsDir, makeConfigHome, sleep, startApp, TEST_SETTINGS, workspaceSession } from './driver.mjs';
import { typeText } from './keys.mjs';

const SOURCE_DIR = resolve(import.meta.dirname, '..');
// Copies of READMEs shipped by Debian packages (see that folder's README).
const REAL_DOCUMENTS = join(SOURCE_DIR, 'ferlune/tests/real_documents');
// A 1 x 1 red PNG.
const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

// Debian's own interpreter, which has python3-docx.
const PYTHON = '/usr/bin/python3';

// A fresh folder outside the workspace for what the dialogs save.
function outputPath(name) {
  return join(realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-out-'))), name);
}

function makeWorkspace(files) {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-impexp-')));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(folder, name), content);
  return folder;
}

// Starts the app on a seeded session with a dialog script of `answers`, one line each; `theme`
// seeds the settings with that theme.
async function startWith({ folder, openFile, viewMode, answers, theme }) {
  const script = outputPath('dialogs.txt');
  writeFileSync(script, answers.map((answer) => `${answer}\n`).join(''));
  const seed = folder
    ? { 'session.json': workspaceSession(folder, { openFiles: openFile ? [openFile] : [], viewMode: viewMode ?? 'edit' }) }
    : {};
  if (theme) seed['settings.json'] = { ...TEST_SETTINGS, theme };
  const app = await startApp({ configHome: makeConfigHome(seed), env: { TESSOLY_DIALOG_SCRIPT: script } });
  await app.waitFor('return document.getElementById("app").classList.contains("ready")', { timeout: 20_000 });
  if (openFile) {
    await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === arguments[0]`, {
      args: [openFile.split('/').pop()],
    });
  }
  const dialogLog = () => (existsSync(`${script}.log`) ? readFileSync(`${script}.log`, 'utf8') : '');
  return { app, script, dialogLog };
}

// What the native menu sends when the user picks the item.
function chooseMenu(app, id) {
  return app.execute(`window.__tessolyHost.dispatch('menu:' + arguments[0], 'null'); return Date.now();`, [id]);
}

function statusIs(app, pattern, timeout = 20_000) {
  return app.waitFor(
    `const text = document.getElementById('status-message').textContent;
     return new RegExp(arguments[0]).test(text) ? text : null;`,
    { args: [pattern], timeout },
  );
}

async function waitForFinishedPdf(path) {
  for (let i = 0; i < 200; i++) {
    if (existsSync(path) && statSync(path).size > 0 && readFileSync(path).includes('%%EOF')) return;
    await sleep(100);
  }
  throw new Error(`no finished PDF at ${path}`);
}

test('HTML export of a real README: one standalone page with its headings, lists, table, links and code', async () => {
  const readme = gunzipSync(readFileSync(join(REAL_DOCUMENTS, 'nlohmann-json-README.md.gz'))).toString('utf8');
  const folder = makeWorkspace({
    'README.md': `${readme}\n\nA local picture ![local](pixel.png) and math $x^2$.\n`,
    'pixel.png': PIXEL_PNG,
  });
  const saved = outputPath('exported-readme.html');
  const { app, dialogLog } = await startWith({ folder, openFile: join(folder, 'README.md'), answers: [saved] });
  try {
    await chooseMenu(app, 'export-html');
    assert.equal(await statusIs(app, '^Exported to'), 'Exported to exported-readme.html');
    assert.equal(dialogLog(), 'save\tHTML Files\tREADME.html\n');
    const page = readFileSync(saved, 'utf8');
    assert.ok(page.startsWith('<!DOCTYPE html>\n<html lang="en">'));
    assert.match(page, /<title>README<\/title>/);
    assert.match(page, /<h2 id="design-goals">Design goals<\/h2>/);
    assert.ok((page.match(/<h2 /g) ?? []).length >= 10, 'the sections');
    assert.match(page, /<ol>\s*<li>Implement the SAX interface/);
    assert.ok((page.match(/<table>/g) ?? []).length >= 1, 'a table');
    assert.ok((page.match(/<a href="https:\/\//g) ?? []).length >= 100, 'the links');
    const fences = readme.split('\n').filter((line) => /^\s*(```|~~~)/.test(line)).length;
    assert.equal((page.match(/<pre><code class="hljs/g) ?? []).length, fences / 2, 'every code block');
    assert.doesNotMatch(page, /asset:/);
    assert.doesNotMatch(page, /<script/i);
    assert.match(page, /<img src="data:image\/png;base64,[A-Za-z0-9+/=]+" alt="local">/);
    assert.match(page, /<math[^>]*>.*<msup>/s);
    assert.doesNotMatch(page, /katex-html/);
  } finally {
    await app.quit();
  }
});

test('printing to PDF holds the whole document and none of the sidebar', async () => {
  const building = readFileSync(join(REAL_DOCUMENTS, 'nodejs-BUILDING.md'), 'utf8');
  const folder = makeWorkspace({ 'BUILDING.md': building, 'sidebar-only-entry.md': '# elsewhere\n' });
  const pdf = outputPath('printed-building.pdf');
  const { app, dialogLog } = await startWith({
    folder,
    openFile: join(folder, 'BUILDING.md'),
    viewMode: 'split',
    answers: [pdf],
  });
  try {
    await chooseMenu(app, 'export-pdf');
    await waitForFinishedPdf(pdf);
    assert.equal(dialogLog(), 'print\tBUILDING\n', 'the print proposes the document\'s name');
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Building Node\.js/);
    assert.match(text, /NODE_MODULE_VERSION/, 'the last paragraph is there');
    assert.match(text, /Python versions|abi_version_registry/);
    assert.doesNotMatch(text, /sidebar-only-entry/);
    assert.doesNotMatch(text, /\bCopy\b/, 'no copy buttons of the code blocks');
    assert.ok(execFileSync('pdfinfo', [pdf], { encoding: 'utf8' }).match(/Pages:\s+(\d+)/)[1] > 5, 'many pages');
  } finally {
    await app.quit();
  }
});

const DIAGRAM_DOCUMENT = [
  '# Diagrams',
  '',
  'Before the flowchart.',
  '',
  '```mermaid',
  'graph TD',
  '  A[Start here] --> B{Decide}',
  '  B -->|yes| C[Done]',
  '```',
  '',
  'Between the diagrams.',
  '',
  '~~~mermaid',
  'sequenceDiagram',
  '  Alice->>Bob: Hello',
  '  Bob-->>Alice: Hi',
  '~~~',
  '',
  'Before the broken one, a picture of the folder: ![pixel](pixel.png)',
  '',
  '```mermaid',
  'this is not a diagram',
  '```',
  '',
  'The end.',
  '',
].join('\n');

// Paragraph by paragraph: its text and whether it holds a picture.
const READ_DOCX = `
import docx, json, sys
document = docx.Document(sys.argv[1])
print(json.dumps({
  "shapes": len(document.inline_shapes),
  "paragraphs": [[p.text, len(p._p.xpath(".//w:drawing"))] for p in document.paragraphs if p.text or p._p.xpath(".//w:drawing")],
}))
`;

test('Word export: two drawn diagrams become pictures in their places, a broken one stays code', async () => {
  const folder = makeWorkspace({ 'diagrams.md': DIAGRAM_DOCUMENT, 'pixel.png': PIXEL_PNG });
  const out = outputPath('diagrams-export.docx');
  const { app, dialogLog } = await startWith({
    folder,
    openFile: join(folder, 'diagrams.md'),
    viewMode: 'split',
    answers: [out],
  });
  try {
    await chooseMenu(app, 'export-docx');
    assert.equal(await statusIs(app, '^Export'), 'Exported to diagrams-export.docx');
    assert.equal(dialogLog(), 'save\tWord Document\tdiagrams.docx\n');
    const read = JSON.parse(execFileSync(PYTHON, ['-c', READ_DOCX, out], { encoding: 'utf8' }));
    assert.equal(read.shapes, 3, 'two diagrams and the document\'s own picture');
    const order = read.paragraphs.map(([text, pictures]) => text + '<picture>'.repeat(pictures));
    const at = (text) => order.findIndex((entry) => entry.includes(text));
    assert.deepEqual(
      [at('Before the flowchart'), at('Between the diagrams'), at('Before the broken one'), at('The end')].every(
        (index) => index >= 0,
      ),
      true,
    );
    assert.equal(order[at('Before the flowchart') + 1], '<picture>');
    assert.equal(order[at('Between the diagrams') + 1], '<picture>');
    // The writer gives a picture a paragraph of its own, right after its text.
    assert.equal(order[at('Before the broken one') + 1], '<picture>');
    assert.ok(order.slice(at('Before the broken one'), at('The end')).some((text) => text.includes('this is not a diagram')));
  } finally {
    await app.quit();
  }
});

test('Word export speed: 20 diagrams in split view (figure printed)', async () => {
  const diagrams = Array.from({ length: 20 }, (_, i) => `## Step ${i}\n\n\`\`\`mermaid\ngraph LR\n  A${i}[In ${i}] --> B${i}[Out ${i}]\n\`\`\`\n`);
  const folder = makeWorkspace({ 'many.md': `# Many\n\n${diagrams.join('\n')}` });
  const out = outputPath('many-export.docx');
  const { app } = await startWith({ folder, openFile: join(folder, 'many.md'), viewMode: 'split', answers: [out] });
  try {
    const started = await chooseMenu(app, 'export-docx');
    await statusIs(app, '^Export', 60_000);
    const finished = await app.execute('return Date.now()');
    console.log(`menu event to "Exported to": ${finished - started} ms for 20 diagrams in split view`);
    const read = JSON.parse(execFileSync(PYTHON, ['-c', READ_DOCX, out], { encoding: 'utf8' }));
    assert.equal(read.shapes, 20);
  } finally {
    await app.quit();
  }
});

const LOOK_DOCUMENT = [
  '# Looks',
  '',
  '> [!WARNING]',
  '> Mind the step.',
  '',
  '| Item | Amount |',
  '|:-----|-------:|',
  '| pears | 7 |',
  '',
  '- [ ] open task',
  '- [x] done task',
  '',
  '```js',
  'const a = 1;',
  '```',
  '',
  '```',
  'no language',
  '```',
  '',
].join('\n');

// What the comparison reads of an element: the looks the preview gives alerts, cells and tasks.
const LOOK_OF = `
  const look = (element, names) => {
    const style = getComputedStyle(element);
    return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name)]));
  };
  return {
    alert: look(root.querySelector('.markdown-alert'), ['border-left-width', 'border-left-style', 'border-left-color',
      'background-color', 'padding-top', 'padding-left', 'border-top-right-radius']),
    title: look(root.querySelector('.markdown-alert-title'), ['color', 'font-weight', 'display']),
    rightCell: look(root.querySelector('td[align="right"]'), ['text-align']),
    rightHeader: look(root.querySelector('th[align="right"]'), ['text-align']),
    task: look(root.querySelector('li:has(> input[type="checkbox"])'), ['list-style-type']),
  };
`;

test('HTML export looks like the preview: an alert, a right-aligned column and task items, and no buttons', async () => {
  const folder = makeWorkspace({ 'looks.md': LOOK_DOCUMENT });
  const saved = outputPath('looks.html');
  const { app } = await startWith({ folder, openFile: join(folder, 'looks.md'), viewMode: 'split', answers: [saved] });
  try {
    await app.waitFor(`return document.querySelector('#preview-pane .markdown-alert') !== null`);
    const preview = await app.execute(`const root = document.querySelector('#preview-pane'); ${LOOK_OF}`);
    await chooseMenu(app, 'export-html');
    assert.equal(await statusIs(app, '^Exported to'), 'Exported to looks.html');
    const page = readFileSync(saved, 'utf8');
    assert.doesNotMatch(page, /<button/i, 'no copy buttons');
    assert.doesNotMatch(page, /data-controls-only/, 'no header made only for a button');
    assert.match(page, /<div class="code-block-lang">js<\/div>/);
    // The exported page itself, laid out by the same web view: its style sheet and body in a
    // shadow tree of the window (the page allows no frames), cut off from the window's styles.
    await app.execute(
      `const page = new DOMParser().parseFromString(arguments[0], 'text/html');
       const host = document.createElement('div');
       host.id = 'exported-page';
       host.style.cssText = 'all: initial; position: fixed; inset: 0; z-index: 9999; background: #fff; overflow: auto';
       const shadow = host.attachShadow({ mode: 'open' });
       shadow.append(...page.head.querySelectorAll('style'), ...page.body.childNodes);
       document.body.appendChild(host);`,
      [page],
    );
    const exported = await app.execute(`const root = document.getElementById('exported-page').shadowRoot; ${LOOK_OF}`);
    assert.deepEqual(exported, preview);
    assert.match(exported.rightCell['text-align'], /right$/);
    assert.equal(exported.task['list-style-type'], 'none');
    await app.screenshot('html-export-looks');
  } finally {
    await app.quit();
  }
});

const SHOWCASE = readFileSync(join(REAL_DOCUMENTS, 'showcase.md'), 'utf8');

// The Word document's paragraphs as python-docx reads them: style, list level and text.
const READ_DOCX_PARAGRAPHS = `
import docx, json, sys
from docx.oxml.ns import qn
document = docx.Document(sys.argv[1])
def level(p):
    found = p._p.find(qn("w:pPr") + "/" + qn("w:numPr") + "/" + qn("w:ilvl"))
    return None if found is None else int(found.get(qn("w:val")))
notes = [part for part in document.part.package.parts if str(part.partname) == "/word/footnotes.xml"]
print(json.dumps({
  "paragraphs": [[p.style.name, level(p), p.text] for p in document.paragraphs],
  "pictures": len(document.inline_shapes),
  "footnotes": len(notes),
}))
`;

// A picture laid on a white page: the share of its pixels that are light and that are dark.
const INK_OF_PICTURE = `
  const image = new Image();
  image.src = 'data:image/png;base64,' + arguments[0];
  await image.decode();
  const canvas = document.createElement('canvas');
  canvas.width = image.naturalWidth;
  canvas.height = image.naturalHeight;
  const context = canvas.getContext('2d');
  context.fillStyle = '#ffffff';
  context.fillRect(0, 0, canvas.width, canvas.height);
  context.drawImage(image, 0, 0);
  const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
  // The top quarter of a sequence diagram holds only the boxes with the names of its actors.
  const topEnd = Math.floor(canvas.height / 4) * canvas.width * 4;
  let light = 0, dark = 0, darkOnTop = 0;
  for (let i = 0; i < pixels.length; i += 4) {
    const luminance = 0.2126 * pixels[i] + 0.7152 * pixels[i + 1] + 0.0722 * pixels[i + 2];
    if (luminance > 200) light++;
    else if (luminance < 90) {
      dark++;
      if (i < topEnd) darkOnTop++;
    }
  }
  const count = pixels.length / 4;
  return { light: light / count, dark: dark / count, darkOnTop: darkOnTop / (topEnd / 4) };
`;

for (const theme of ['light', 'dark']) {
test(`Word export of the showcase (alerts, footnotes, lists, a sequence diagram) from the window, ${theme} theme`, async () => {
  const document = `${SHOWCASE}\n\n\`\`\`mermaid\nsequenceDiagram\n  Alice->>Bob: Hello Bob\n  Bob-->>Alice: Hi Alice\n\`\`\`\n`;
  const folder = makeWorkspace({ 'showcase.md': document });
  const out = outputPath('showcase.docx');
  const { app, dialogLog } = await startWith({ folder, openFile: join(folder, 'showcase.md'), viewMode: 'split', answers: [out], theme });
  try {
    await chooseMenu(app, 'export-docx');
    assert.equal(await statusIs(app, '^Export'), 'Exported to showcase.docx');
    assert.equal(dialogLog(), 'save\tWord Document\tshowcase.docx\n');
    const read = JSON.parse(execFileSync(PYTHON, ['-c', READ_DOCX_PARAGRAPHS, out], { encoding: 'utf8' }));
    const styled = (name) => read.paragraphs.filter(([style]) => style === name).map(([, , text]) => text);
    assert.deepEqual(styled('Alert Title'), ['Note', 'Tip', 'Important', 'Warning', 'Caution']);
    assert.deepEqual(styled('Code Block'), ['const first = 1;', 'second = 2', 'third block']);
    const items = read.paragraphs.filter(([, level]) => level !== null).map(([, level, text]) => [level, text]);
    assert.deepEqual(items.slice(9), [[0, '\u2610 open task'], [1, '\u2610 nested open task'], [0, '\u2612 finished task']]);
    assert.equal(read.footnotes, 1, 'a footnotes part');
    assert.equal(read.pictures, 2, 'the sequence diagram, and again where the showcase refers to picture 0');
    // The diagram as drawn for the light page, in either theme: its actor names dark on light boxes.
    const media = execFileSync('unzip', ['-Z1', out], { encoding: 'utf8' }).split('\n').find((name) => name.startsWith('word/media/'));
    const png = execFileSync('unzip', ['-p', out, media]);
    mkdirSync(artifactsDir, { recursive: true });
    writeFileSync(join(artifactsDir, `showcase-sequence-diagram-${theme}.png`), png);
    const ink = await app.evaluate(INK_OF_PICTURE, [png.toString('base64')]);
    assert.ok(ink.light > 0.5 && ink.darkOnTop > 0.002, `dark names on light boxes: ${JSON.stringify(ink)}`);
  } finally {
    await app.quit();
  }
});
}

test('importing a Word document writes it as Markdown and opens it in a new tab', async () => {
  const folder = makeWorkspace({ 'existing.md': '# Existing\n' });
  const picked = join(SOURCE_DIR, 'tovrel/tests/fixtures/libreoffice-cv.docx');
  const { app, dialogLog } = await startWith({ folder, openFile: join(folder, 'existing.md'), answers: [picked] });
  try {
    const started = await chooseMenu(app, 'import-docx');
    assert.equal(await statusIs(app, '^Imported|failed'), 'Imported libreoffice-cv.md');
    const finished = await app.execute('return Date.now()');
    console.log(`menu event to "Imported": ${finished - started} ms for ${statSync(picked).size} bytes of DOCX`);
    assert.equal(dialogLog(), 'open\tWord Document\tdocx\n');
    const tab = await app.evaluate(`return document.querySelector('.tab.active .tab-name')?.textContent`);
    assert.equal(tab, 'libreoffice-cv.md');
    const written = readFileSync(join(folder, 'libreoffice-cv.md'), 'utf8');
    assert.ok(written.length > 100);
    const shown = await app.evaluate(`return document.querySelector('#editor-pane .cm-content')?.textContent ?? ''`);
    assert.ok(shown.includes(written.split('\n').find((line) => line.trim().length > 3).slice(0, 20)));
  } finally {
    await app.quit();
  }
});

test('importing a Word document with a picture shows the picture in the preview', async () => {
  const folder = makeWorkspace({ 'existing.md': '# Existing\n' });
  const picked = join(outputPath('picked'), '..', 'Site plan.docx');
  copyFileSync(join(SOURCE_DIR, 'tovrel/tests/fixtures/python-docx-picture.docx'), picked);
  const { app } = await startWith({ folder, openFile: join(folder, 'existing.md'), viewMode: 'split', answers: [picked] });
  try {
    await chooseMenu(app, 'import-docx');
    assert.equal(await statusIs(app, '^Imported|failed'), 'Imported Site plan.md');
    assert.ok(readFileSync(join(folder, 'Site plan.md'), 'utf8').includes('![](Site%20plan/image1.png)'));
    assert.ok(existsSync(join(folder, 'Site plan', 'image1.png')));
    // The picture python-docx placed is 48 x 32 pixels: loaded, not a broken image.
    const size = await app.waitFor(
      `const image = document.querySelector('#preview-pane .preview-content img');
       return image && image.complete && image.naturalWidth > 0 ? image.naturalWidth + 'x' + image.naturalHeight : null;`,
      { timeout: 20_000 },
    );
    assert.equal(size, '48x32');
    const text = await app.evaluate(`return document.querySelector('#preview-pane .preview-content')?.textContent ?? ''`);
    assert.ok(text.includes('Visitors use the east gate.'));
  } finally {
    await app.quit();
  }
});

// A Word document of about `megabytes` MB: the fixture's package with a body of many paragraphs
// of varied words, so it compresses like real prose rather than to nothing.
const MAKE_LARGE_DOCX = `
import random, sys, zipfile
source, target, megabytes = sys.argv[1], sys.argv[2], float(sys.argv[3])
random.seed(7)
words = ["".join(random.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(random.randint(2, 11))) for _ in range(20000)]
paragraphs, size = [], 0
while size < megabytes * 1_700_000:
    text = " ".join(random.choice(words) for _ in range(60))
    paragraphs.append('<w:p><w:r><w:t xml:space="preserve">' + text + '</w:t></w:r></w:p>')
    size += len(text)
body = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
        + "".join(paragraphs) + '</w:body></w:document>')
with zipfile.ZipFile(source) as old, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as new:
    for item in old.infolist():
        new.writestr(item.filename, body if item.filename == "word/document.xml" else old.read(item.filename))
`;

test('Word import speed: a 10 MB document (figure printed)', async () => {
  const picked = outputPath('large.docx');
  execFileSync(PYTHON, ['-c', MAKE_LARGE_DOCX, join(SOURCE_DIR, 'tovrel/tests/fixtures/libreoffice-cv.docx'), picked, '10']);
  const converter = join(resolve(process.env.TESSOLY_BIN ?? 'build/tessoly', '..'), 'tovrel-convert');
  if (existsSync(converter)) {
    const started = Date.now();
    execFileSync(converter, [picked], { stdio: 'ignore', maxBuffer: 1 << 30 });
    console.log(`tovrel-convert: ${Date.now() - started} ms for ${statSync(picked).size} bytes`);
  }
  const folder = makeWorkspace({ 'existing.md': '# Existing\n' });
  const { app } = await startWith({ folder, openFile: join(folder, 'existing.md'), answers: [picked] });
  try {
    const started = await chooseMenu(app, 'import-docx');
    assert.equal(await statusIs(app, '^Imported|failed', 60_000), 'Imported large.md');
    const finished = await app.execute('return Date.now()');
    console.log(`menu event to "Imported": ${finished - started} ms for ${statSync(picked).size} bytes of DOCX`);
  } finally {
    await app.quit();
  }
});

// What the page had when the import's answer came: when, and what the editor held then.
const WATCH_THE_IMPORT = `
  const seen = (window.__importSeen = {});
  const importDocx = window.api.importDocx;
  window.api.importDocx = () =>
    importDocx().then((path) => {
      seen.answeredAt = Date.now();
      seen.editorThen = document.querySelector('#editor-pane .cm-content')?.textContent ?? '';
      return path;
    });
  return true;`;

test('a slow Word import leaves the window answering: keys typed and a command asked meanwhile are taken while it converts', async () => {
  const picked = outputPath('slow.docx');
  execFileSync(PYTHON, ['-c', MAKE_LARGE_DOCX, join(SOURCE_DIR, 'tovrel/tests/fixtures/libreoffice-cv.docx'), picked, '20']);
  const folder = makeWorkspace({ 'existing.md': '# Existing\n' });
  const { app } = await startWith({ folder, openFile: join(folder, 'existing.md'), answers: [picked] });
  try {
    const content = await app.findElement('#editor-pane .cm-content');
    await app.sendKeys(content, '\uE009\uE010\uE000'); // Ctrl+End: the caret after the text
    await app.execute(WATCH_THE_IMPORT);
    const started = await chooseMenu(app, 'import-docx');
    assert.equal(await statusIs(app, '^Importing|^Imported|failed'), 'Importing\u2026');
    const settingsAnsweredAt = await app.evaluate(`return window.api.getSettings().then(() => Date.now());`);
    typeText(' typed meanwhile');
    const typedAt = await app.waitFor(
      `return (document.querySelector('#editor-pane .cm-content')?.textContent ?? '').includes('typed meanwhile') ? Date.now() : null;`,
      { timeout: 60_000 },
    );
    assert.equal(await statusIs(app, '^Imported|failed', 60_000), 'Imported slow.md');
    const seen = await app.evaluate('return window.__importSeen;');
    console.log(
      `import of ${statSync(picked).size} bytes of DOCX: answered ${seen.answeredAt - started} ms after the menu event; ` +
        `meanwhile a command answered after ${settingsAnsweredAt - started} ms and the typed keys were in the editor after ${typedAt - started} ms`,
    );
    assert.ok(settingsAnsweredAt < seen.answeredAt, 'a command asked during the conversion was answered during it');
    assert.ok(seen.editorThen.includes('typed meanwhile'), 'the keys reached the editor while the conversion ran');
  } finally {
    await app.quit();
  }
});

test('importing with no folder open says so and shows no dialog', async () => {
  const { app, script, dialogLog } = await startWith({ answers: ['/tmp/never-used.md'] });
  try {
    await chooseMenu(app, 'import-markdown');
    assert.equal(await statusIs(app, 'folder'), 'Open a folder first');
    assert.equal(dialogLog(), '');
    assert.equal(readFileSync(script, 'utf8'), '/tmp/never-used.md\n', 'the answer was not taken');
  } finally {
    await app.quit();
  }
});
