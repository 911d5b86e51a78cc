// A 5 MB document in the split view, in the real window: the preview draws the part in view, and
// shows the right content at each step of a user's session with it: opening it, scrolling to its
// middle, jumping from the outline to a heading near its end, typing there and ticking a task box
// in the preview.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { placeCaretAtLineEnd, previewConverted, startWithDocument } from './driver.mjs';
import { clickPointer, pressKeys } from './keys.mjs';

function section(k) {
  return [
    `## Part ${k}`,
    '',
    `Paragraph of part ${k}: ` + 'words of a longer text that wraps over several lines of the preview pane. '.repeat(16).trim(),
    '',
    `- [ ] first task of part ${k}`,
    `- [ ] second task of part ${k}`,
    '',
    '```js',
    `const part = ${k};`,
    '```',
    '',
  ];
}
const LINES = ['# A large document', ''];
for (let k = 0; LINES.join('\n').length < 5 * 1024 * 1024 && k < 10_000; k++) LINES.push(...section(k));
const PARTS = LINES.filter((line) => line.startsWith('## Part ')).length;
const DOCUMENT = LINES.join('\n');
const NEAR_END = PARTS - 20;

// The parts whose headings the preview has drawn, each with the paragraph drawn after it.
const drawnParts = `
  const pane = document.querySelector('#preview-pane .preview-pane');
  return Array.from(pane.querySelectorAll('.preview-content > h2')).map((heading) => {
    const next = heading.nextElementSibling;
    return {
      part: Number(heading.textContent.replace('Part ', '')),
      paragraph: next?.tagName === 'P' ? next.textContent : null,
      offset: heading.getBoundingClientRect().top - pane.getBoundingClientRect().top,
    };
  });`;

const converted = previewConverted('h1');

function assertParagraphs(parts) {
  for (const { part, paragraph } of parts) {
    if (paragraph !== null) assert.ok(paragraph.startsWith(`Paragraph of part ${part}:`), `part ${part} shows its own paragraph`);
  }
}

let app;
let workspace;
let file;
after(async () => {
  if (app) await app.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

test('a 5 MB document is opened, scrolled, jumped in from the outline, typed in and ticked, the preview right at each step', async () => {
  assert.ok(DOCUMENT.length >= 5 * 1024 * 1024);
  ({ app, workspace, file } = await startWithDocument('large.md', DOCUMENT));

  // Opened: its start is drawn, and only a window of it.
  const first = await app.waitFor(
    `return document.querySelector('#preview-pane .preview-content > h1')?.textContent === 'A large document';`,
    { timeout: 60_000 },
  );
  assert.ok(first);
  await app.waitFor(converted, { timeout: 180_000 });
  const opened = await app.evaluate(`
    const content = document.querySelector('#preview-pane .preview-content');
    return { drawn: content.children.length, parts: (() => { ${drawnParts} })() };`);
  assert.ok(opened.drawn < 400, `the preview draws a window of the document (${opened.drawn} blocks drawn)`);
  assert.equal(opened.parts[0].part, 0);
  assertParagraphs(opened.parts);

  // Scrolled to the middle with the scroll bar: the middle parts are drawn there.
  const middle = await app.evaluate(`
    const pane = document.querySelector('#preview-pane .preview-pane');
    pane.scrollTop = (pane.scrollHeight - pane.clientHeight) / 2;
    for (let frame = 0; frame < 10; frame++) await new Promise((r) => requestAnimationFrame(r));
    return (() => { ${drawnParts} })();`);
  const seen = middle.filter(({ offset }) => offset >= 0);
  assert.ok(seen.length > 0, 'headings are drawn in view in the middle');
  assert.ok(seen[0].part > PARTS * 0.25 && seen[0].part < PARTS * 0.75, `part ${seen[0].part} of ${PARTS} is shown in the middle`);
  assertParagraphs(middle);

  // The outline's entry for a part near the end: the preview shows that part at its top.
  pressKeys('ctrl+shift+l');
  await app.waitFor(`return document.querySelectorAll('.outline-list .outline-item').length > ${PARTS};`, { timeout: 30_000 });
  await app.evaluate(
    `[...document.querySelectorAll('.outline-list .outline-item')].find((item) => item.textContent === arguments[0]).click();`,
    [`Part ${NEAR_END}`],
  );
  const jumped = await app.waitFor(
    `await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
     const part = (() => { ${drawnParts} })().find(({ part }) => part === arguments[0]);
     return part && Math.abs(part.offset) < 30 ? part : null;`,
    { args: [NEAR_END], timeout: 30_000 },
  );
  assert.ok(jumped.paragraph.startsWith(`Paragraph of part ${NEAR_END}:`));

  // Typed at the end of that part's paragraph: the preview shows the words there.
  const placed = await placeCaretAtLineEnd(app, 'return lines.find((l) => l.textContent.startsWith(args[0]));', [`Paragraph of part ${NEAR_END}:`]);
  assert.ok(placed, 'the caret is at the end of the paragraph');
  await app.sendKeys(await app.findElement('#editor-pane .cm-content'), ' Typed here.');
  await app.waitFor(
    `const part = (() => { ${drawnParts} })().find(({ part }) => part === arguments[0]);
     return part?.paragraph?.endsWith('Typed here.');`,
    { args: [NEAR_END], timeout: 30_000 },
  );

  // The part's first task box ticked with the pointer: the preview draws the ticked text afresh,
  // and the saved text has that task ticked (the editor takes the ticked text whole, so its lines
  // far down are not drawn to read).
  const box = await app.evaluate(
    `const item = [...document.querySelectorAll('#preview-pane .preview-content li')].find((li) => li.textContent.includes(arguments[0]));
     window.clickedBox = item.querySelector('input[type="checkbox"]');
     const rect = window.clickedBox.getBoundingClientRect();
     return { x: rect.left + rect.width / 2, y: rect.top + rect.height / 2, viewport: window.innerHeight };`,
    [`first task of part ${NEAR_END}`],
  );
  clickPointer([box], box.viewport);
  // The preview draws the ticked text afresh: a new box, ticked.
  await app.waitFor(
    `const item = [...document.querySelectorAll('#preview-pane .preview-content li')].find((li) => li.textContent.includes(arguments[0]));
     const drawn = item?.querySelector('input[type="checkbox"]');
     return drawn !== undefined && drawn !== window.clickedBox && drawn.checked && drawn.hasAttribute('checked');`,
    { args: [`first task of part ${NEAR_END}`], timeout: 30_000 },
  );
  pressKeys('ctrl+s');
  const ticked = `- [x] first task of part ${NEAR_END}\n`;
  for (let waited = 0; !readFileSync(file, 'utf8').includes(ticked); waited += 100) {
    assert.ok(waited < 30_000, 'the ticked task is saved');
    await new Promise((r) => setTimeout(r, 100));
  }
  const saved = readFileSync(file, 'utf8');
  assert.equal(saved.split('- [x] ').length, 2, 'only that task is ticked');
  assert.ok(saved.includes(`Paragraph of part ${NEAR_END}: `) && saved.includes(' Typed here.\n'));
  await app.screenshot('preview-large.png');
});
