// Export and import in the real window, with scripted dialogs: the user picks File > Export or
// Import, the scripted dialog answers with a path, and what lands on disk is read back with
// other programs (pdftotext, python3-docx).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, realpathSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { gunzipSync } from 'node:zlib';
import { test } from 'node:test';

import { makeConfigHome, startApp, workspaceSession } from './driver.mjs';
import { typeText } from './keys.mjs';

const SOURCE_DIR = resolve(import.meta.dirname, '..');
// Copies of READMEs shipped by Debian packages (see that folder's README).
const REAL_DOCUMENTS = join(SOURCE_DIR, 'src/commands/import_export/tests/real_documents');
// A 1 x 1 red PNG.
const PIXEL_PNG = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==',
  'base64',
);

// Debian's own interpreter, which has python3-docx.
const PYTHON = '/usr/bin/python3';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A fresh folder outside the workspace for what the dialogs save.
function outputPath(name) {
  return join(realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-out-'))), name);
}

function makeWorkspace(files) {
  const folder = realpathSync(mkdtempSync(join(tmpdir(), 'tessoly-e2e-impexp-')));
  for (const [name, content] of Object.entries(files)) writeFileSync(join(folder, name), content);
  return folder;
}

// Starts the app on a seeded session with a dialog script of `answers`, one line each.
async function startWith({ folder, openFile, viewMode, answers }) {
  const script = outputPath('dialogs.txt');
  writeFileSync(script, answers.map((answer) => `${answer}\n`).join(''));
  const seed = folder
    ? { 'session.json': workspaceSession(folder, { openFiles: openFile ? [openFile] : [], viewMode: viewMode ?? 'edit' }) }
    : {};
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
    assert.equal(dialogLog(), 'print\n');
    const text = execFileSync('pdftotext', ['-layout', pdf, '-'], { encoding: 'utf8' });
    assert.match(text, /Building Node\.js/);
    assert.match(text, /NODE_MODULE_VERSION/, 'the last paragraph is there');
    assert.match(text, /Python versions|abi_version_registry/);
    assert.doesNotMatch(text, /sidebar-only-entry/);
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
