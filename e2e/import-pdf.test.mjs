// PDF import in the real window, with scripted dialogs: the user picks File > Import > PDF, the
// scripted dialog answers with a path, and the new Markdown file is compared with what the
// command-line converter prints for the same PDF.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdtempSync, readdirSync, readFileSync, realpathSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { test } from 'node:test';

import { makeConfigHome, sleep, startApp, workspaceSession } from './driver.mjs';
import { pressKeys } from './keys.mjs';

const SOURCE_DIR = resolve(import.meta.dirname, '..');
const REAL_PDF = join(SOURCE_DIR, 'veltrane/tests/fixtures/groff-typesetting.pdf');
// A table without rules below a list, from another producer (see the fixtures' README).
const TABLE_PDF = join(SOURCE_DIR, 'veltrane/tests/fixtures/pdftex-sales-table.pdf');

function freshFolder(prefix) {
  return realpathSync(mkdtempSync(join(tmpdir(), prefix)));
}

// The Markdown the command-line tool prints, without the newline it ends its output with.
function cliMarkdown(pdf) {
  const converter = join(dirname(process.env.TESSOLY_BIN), 'veltrane-convert');
  return execFileSync(converter, [pdf], { encoding: 'utf8' }).replace(/\n$/, '');
}

function statusIs(app, pattern, timeout = 20_000) {
  return app.waitFor(
    `const text = document.getElementById('status-message').textContent;
     return new RegExp(arguments[0]).test(text) ? text : null;`,
    { args: [pattern], timeout },
  );
}

// What the native menu sends when the user picks File > Import > PDF... (the later imports, to
// keep the test quick).
function chooseImportPdf(app) {
  return app.execute(`window.__tessolyHost.dispatch('menu:import-pdf', 'null'); return true;`);
}

test('importing PDFs: the converter\'s text in a new tab, free names, a broken file and a cancel write nothing else', async () => {
  const folder = freshFolder('tessoly-e2e-pdf-');
  writeFileSync(join(folder, 'existing.md'), '# Existing\n');
  const outside = freshFolder('tessoly-e2e-pdf-in-');
  const broken = join(outside, 'broken.pdf');
  writeFileSync(broken, '%PDF-1.4\nthis is no PDF at all\n');
  const script = join(outside, 'dialogs.txt');
  // Two real imports, the broken file from the menu and from the bridge, then a cancel.
  writeFileSync(script, [REAL_PDF, REAL_PDF, broken, broken, ''].map((line) => `${line}\n`).join(''));
  const seed = { 'session.json': workspaceSession(folder, { openFiles: [join(folder, 'existing.md')], viewMode: 'edit' }) };
  const app = await startApp({ configHome: makeConfigHome(seed), env: { TESSOLY_DIALOG_SCRIPT: script } });
  try {
    await app.waitFor('return document.getElementById("app").classList.contains("ready")', { timeout: 20_000 });
    await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'existing.md'`);

    // File > Import > PDF... from the keyboard, through the native menu bar.
    for (const key of ['F10', 'Down', 'Down', 'Down', 'Down', 'Right', 'Down', 'Down', 'Return']) {
      pressKeys(key);
      await sleep(150);
    }
    assert.equal(await statusIs(app, '^Imported|failed'), 'Imported groff-typesetting.md');
    await app.waitFor(`return document.querySelector('.tab.active .tab-name')?.textContent === 'groff-typesetting.md'`);
    const expected = cliMarkdown(REAL_PDF);
    assert.ok(expected.includes('| VIN | ROBE | NEZ | BOUCHE | COMMENTAIRES |'));
    assert.equal(readFileSync(join(folder, 'groff-typesetting.md'), 'utf8'), expected);
    const shown = await app.evaluate(`return document.querySelector('#editor-pane .cm-content')?.textContent ?? ''`);
    assert.ok(shown.includes('Example 1: Tasting notes'), shown.slice(0, 200));

    await app.execute(`document.getElementById('status-message').textContent = ''; return true;`);
    await chooseImportPdf(app);
    assert.equal(await statusIs(app, '^Imported|failed'), 'Imported groff-typesetting-1.md');
    assert.equal(readFileSync(join(folder, 'groff-typesetting-1.md'), 'utf8'), expected);

    await chooseImportPdf(app);
    assert.equal(await statusIs(app, 'failed'), 'PDF import failed');
    const answer = await app.evaluate(`try { await window.api.importPdf(); return 'no error'; } catch (error) { return String(error); }`);
    assert.match(answer, /^PDF parsing failed: PDF parsing error: /);

    const cancelled = await app.evaluate(`return await window.api.importPdf();`);
    assert.equal(cancelled, null);

    assert.deepEqual(readdirSync(folder).sort(), ['existing.md', 'groff-typesetting-1.md', 'groff-typesetting.md']);
    const log = existsSync(`${script}.log`) ? readFileSync(`${script}.log`, 'utf8') : '';
    assert.equal(log, 'open\tPDF Document\tpdf\n'.repeat(5));
  } finally {
    await app.quit();
  }
});

test('importing a pdfTeX PDF with a table: the preview shows the table with its header row', async () => {
  const folder = freshFolder('tessoly-e2e-pdf-table-');
  writeFileSync(join(folder, 'existing.md'), '# Existing\n');
  const outside = freshFolder('tessoly-e2e-pdf-table-in-');
  const script = join(outside, 'dialogs.txt');
  writeFileSync(script, `${TABLE_PDF}\n`);
  const seed = { 'session.json': workspaceSession(folder, { openFiles: [join(folder, 'existing.md')], viewMode: 'split' }) };
  const app = await startApp({ configHome: makeConfigHome(seed), env: { TESSOLY_DIALOG_SCRIPT: script } });
  try {
    await app.waitFor('return document.getElementById("app").classList.contains("ready")', { timeout: 20_000 });
    await chooseImportPdf(app);
    assert.equal(await statusIs(app, '^Imported|failed'), 'Imported pdftex-sales-table.md');
    assert.equal(readFileSync(join(folder, 'pdftex-sales-table.md'), 'utf8'), cliMarkdown(TABLE_PDF));
    const table = await app.waitFor(
      `const table = document.querySelector('#preview-pane .preview-content table');
       if (!table) return null;
       const cells = (row) => [...row.querySelectorAll('th, td')].map((cell) => cell.textContent.trim());
       return { header: [...table.querySelectorAll('thead tr')].map(cells), body: [...table.querySelectorAll('tbody tr')].map(cells) };`,
      { timeout: 20_000 },
    );
    assert.deepEqual(table.header, [['Region', 'Units', 'Revenue']]);
    assert.deepEqual(table.body, [['North', '120', '4,300'], ['South', '85', '2,950'], ['East', '240', '8,125'], ['West', '60', '1,875']]);
  } finally {
    await app.quit();
  }
});
