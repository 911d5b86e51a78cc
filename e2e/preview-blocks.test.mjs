// One large table and one large task list in the split view, in the real window: the preview
// draws only the rows and items near what is shown, the table's header with them, and a task box
// ticked far down the list ticks its own line of the text. A 200 KB code block is drawn the same
// way, a few runs of its lines near what is shown, highlighted.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { previewConverted, startWithDocument } from './driver.mjs';
import { clickPointer, pressKeys } from './keys.mjs';

const ROWS = 3000;
const TASKS = 3000;
const DOCUMENT = [
  '# Large blocks',
  '',
  '| row | text |',
  '|---|---|',
  ...Array.from({ length: ROWS }, (_, k) => `| ${k} | row ${k} with *emphasis* |`),
  '',
  'Between the blocks.',
  '',
  ...Array.from({ length: TASKS }, (_, k) => `- [ ] task ${k}`),
  '',
  'The end.',
  '',
].join('\n');

// The drawn table and list: their first and last rows or items, how many, and those in view.
const drawnBlocks = `
  const pane = document.querySelector('#preview-pane .preview-pane');
  const top = pane.getBoundingClientRect().top;
  const inView = (element) => {
    const rect = element.getBoundingClientRect();
    return rect.bottom > top && rect.top < top + pane.clientHeight;
  };
  const table = pane.querySelector('.preview-content > table');
  const rows = table ? [...table.querySelectorAll(':scope > tbody > tr')].map((row) => Number(row.cells[0].textContent)) : [];
  const list = pane.querySelector('.preview-content > ul');
  const items = list ? [...list.children].map((item) => Number(item.textContent.replace('task ', ''))) : [];
  return {
    header: table?.querySelector(':scope > thead')?.textContent.replace(/\\s+/g, '') ?? null,
    rows,
    rowsInView: table ? [...table.querySelectorAll(':scope > tbody > tr')].filter(inView).length : 0,
    items,
    itemsInView: list ? [...list.children].filter(inView).length : 0,
  };`;

const converted = previewConverted('h1');

/** The pane scrolled to `share` of its height (again, as measured rows move it) and what is drawn there. */
function scrolledTo(share) {
  return app.evaluate(`
    const pane = document.querySelector('#preview-pane .preview-pane');
    for (let pass = 0; pass < 3; pass++) {
      pane.scrollTop = (pane.scrollHeight - pane.clientHeight) * arguments[0];
      for (let frame = 0; frame < 5; frame++) await new Promise((r) => requestAnimationFrame(r));
    }
    return (() => { ${drawnBlocks} })();`, [share]);
}

/** The rows or items drawn follow each other without a gap. */
function assertRun(numbers, what) {
  numbers.forEach((number, k) => assert.equal(number, numbers[0] + k, `${what} drawn in order without a gap`));
}

let app;
let workspace;
let file;
after(async () => {
  if (app) await app.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

test('a large table and task list are drawn near the view only, header kept, and a task ticked far down is saved', async () => {
  ({ app, workspace, file } = await startWithDocument('blocks.md', DOCUMENT));
  await app.waitFor(converted, { timeout: 120_000 });

  // Scrolled into the middle of the table: its header and the rows there are drawn, few of them.
  const inTable = await scrolledTo(0.25);
  assert.equal(inTable.header, 'rowtext', 'the header rows are drawn with the table');
  assert.ok(inTable.rows.length > 0 && inTable.rows.length < 400, `a window of the table is drawn (${inTable.rows.length} rows)`);
  assert.ok(inTable.rows[0] > 0, 'rows from the middle of the table are drawn');
  assert.ok(inTable.rowsInView > 5, 'rows are seen in the viewport');
  assertRun(inTable.rows, 'rows');

  // Scrolled into the middle of the list: a window of its items, one of them ticked with the pointer.
  const inList = await scrolledTo(0.75);
  assert.ok(inList.items.length > 0 && inList.items.length < 400, `a window of the list is drawn (${inList.items.length} items)`);
  assert.ok(inList.items[0] > 0, 'items from the middle of the list are drawn');
  assert.ok(inList.itemsInView > 5, 'items are seen in the viewport');
  assertRun(inList.items, 'items');

  const box = await app.evaluate(`
    const pane = document.querySelector('#preview-pane .preview-pane');
    const top = pane.getBoundingClientRect().top;
    const item = [...pane.querySelectorAll('.preview-content > ul > li')].find((li) => {
      const rect = li.getBoundingClientRect();
      return rect.top > top + 100 && rect.bottom < top + pane.clientHeight - 100;
    });
    window.clickedBox = item.querySelector('input[type="checkbox"]');
    const rect = window.clickedBox.getBoundingClientRect();
    return { task: Number(item.textContent.replace('task ', '')), x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, viewport: window.innerHeight };`);
  clickPointer([box], box.viewport);
  await app.waitFor(
    `const item = [...document.querySelectorAll('#preview-pane .preview-content > ul > li')].find((li) => li.textContent.trim() === arguments[0]);
     const drawn = item?.querySelector('input[type="checkbox"]');
     return drawn !== undefined && drawn !== window.clickedBox && drawn.checked;`,
    { args: [`task ${box.task}`], timeout: 30_000 },
  );
  pressKeys('ctrl+s');
  const ticked = `- [x] task ${box.task}\n`;
  for (let waited = 0; !readFileSync(file, 'utf8').includes(ticked); waited += 100) {
    assert.ok(waited < 30_000, 'the ticked task is saved');
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.equal(readFileSync(file, 'utf8').split('- [x] ').length, 2, 'only that task is ticked');
  await app.screenshot('preview-blocks.png');
});

/** A code block of about 200 KB, each line saying its number, with comments and strings over several lines. */
const CODE_LINES = Array.from({ length: 5200 }, (_, k) =>
  k % 40 === 0 ? `/* line ${k} opens a comment` : k % 40 === 1 ? `   line ${k} closes it */` : `const value${k} = compute("line ${k}", ${k}); // line ${k}`);
const CODE_DOCUMENT = ['# A long code block', '', 'Before it.', '', '```js', ...CODE_LINES, '```', '', 'After it.', ''].join('\n');

test('a 200 KB code block is drawn near the view only, the lines there highlighted', async () => {
  if (app) await app.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
  ({ app, workspace, file } = await startWithDocument('code.md', CODE_DOCUMENT));
  await app.waitFor(converted, { timeout: 120_000 });
  await scrolledTo(0.5);
  const drawn = await app.evaluate(`
    const pane = document.querySelector('#preview-pane .preview-pane');
    const top = pane.getBoundingClientRect().top;
    const code = pane.querySelector('.preview-content > .code-block code');
    const lines = code.textContent.split('\\n').filter((line) => line !== '');
    const seen = [...code.querySelectorAll('.hljs-keyword')].filter((keyword) => {
      const rect = keyword.getBoundingClientRect();
      return rect.bottom > top && rect.top < top + pane.clientHeight;
    });
    return {
      numbers: lines.map((line) => Number(/line (\\d+)/.exec(line)?.[1] ?? -1)),
      lines,
      keywordsInView: seen.length,
      language: pane.querySelector('.preview-content > .code-block > .code-block-lang')?.firstChild?.textContent ?? null,
    };`);
  assert.ok(drawn.lines.length > 20 && drawn.lines.length < CODE_LINES.length / 4, `a window of the block's lines is drawn (${drawn.lines.length})`);
  assert.ok(drawn.numbers[0] > 1000 && drawn.numbers.at(-1) < CODE_LINES.length - 1000, `lines from the middle are drawn (${drawn.numbers[0]}..)`);
  assertRun(drawn.numbers, 'lines');
  assert.deepEqual(drawn.lines, CODE_LINES.slice(drawn.numbers[0], drawn.numbers[0] + drawn.lines.length), 'the lines drawn are those of the text');
  assert.ok(drawn.keywordsInView > 5, 'the lines seen are highlighted');
  assert.equal(drawn.language, 'js', 'the language of the block is drawn with it');
  await app.screenshot('preview-code-block.png');
});
