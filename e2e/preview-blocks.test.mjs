// One large table and one large task list in the split view, in the real window: the preview
// draws only the rows and items near what is shown, the table's header with them, and a task box
// ticked far down the list ticks its own line of the text.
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
