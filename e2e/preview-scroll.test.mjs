// Coupled scrolling in the real window on a document large enough to be shown piece by piece:
// the editor scrolled to a heading far down puts that heading at the top of the preview.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { startWithDocument } from './driver.mjs';

// Short lines only, so no line wraps and every editor line has the same height.
function section(k) {
  const lines = [`## Section ${k}`, '', `A short line of section ${k}.`, '', `- item ${k}`, `- another ${k}`, ''];
  if (k % 7 === 0) lines.push('```js', `const k = ${k};`, '```', '');
  if (k % 11 === 0) lines.push('| a | b |', '|---|---|', `| ${k} | x |`, '');
  return lines;
}
const SECTIONS = 4500;
const LINES = ['# Scrolling', ''];
for (let k = 0; k < SECTIONS; k++) LINES.push(...section(k));
LINES.push('## The end', '');
const DOCUMENT = LINES.join('\n');
// The line of each section's heading, and of the last heading after them.
const HEADING_LINES = [...Array.from({ length: SECTIONS }, (_, k) => LINES.indexOf(`## Section ${k}`) + 1), LINES.length - 1];
const FROM_EDITOR = Math.floor(SECTIONS * 0.8);

const wholeDocumentShown = `
  const last = document.querySelector('#preview-pane .preview-content > h2:last-of-type');
  return last !== null && last.textContent === 'The end';`;

// Where a heading of the preview sits against the top of the preview's scrolling pane, in pixels.
const headingOffset = `
  const pane = document.querySelector('#preview-pane .preview-pane');
  const heading = Array.from(pane.querySelectorAll('.preview-content > h2')).find((h) => h.textContent === arguments[0]);
  return heading.getBoundingClientRect().top - pane.getBoundingClientRect().top;`;

let app;
let workspace;

after(async () => {
  if (app) await app.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

test('the editor scrolled to a heading far down a large document puts it at the top of the preview', async () => {
  assert.ok(DOCUMENT.length > 300 * 1024, 'the document is shown piece by piece');
  ({ app, workspace } = await startWithDocument('long.md', DOCUMENT));
  await app.waitFor(wholeDocumentShown, { timeout: 60_000 });

  // The editor scrolled so the heading's line is at its top. Its lines are drawn only near what
  // is shown, so the scroll is found from the headings drawn, step by step.
  await app.evaluate(
    `const [wanted, headingLines] = arguments;
     const scroller = document.querySelector('#editor-pane .cm-scroller');
     const lineHeight = document.querySelector('#editor-pane .cm-line').getBoundingClientRect().height;
     scroller.scrollTop = scroller.scrollHeight * (headingLines[wanted] / headingLines.at(-1));
     for (let step = 0; step < 30; step++) {
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       const top = scroller.getBoundingClientRect().top;
       const drawn = Array.from(scroller.querySelectorAll('.cm-line'))
         .map((line) => [/^## Section (\\d+)$/.exec(line.textContent)?.[1], line.getBoundingClientRect().top - top])
         .filter(([number]) => number !== undefined);
       const exact = drawn.find(([number]) => Number(number) === wanted);
       if (exact && Math.abs(exact[1]) < 1) break;
       const [number, offset] = exact ?? drawn[0];
       scroller.scrollTop += offset + (headingLines[wanted] - headingLines[Number(number)]) * lineHeight;
     }
     await new Promise((r) => setTimeout(r, 50));`,
    [FROM_EDITOR, HEADING_LINES],
  );
  const landed = await app.waitFor(
    `await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 50)));
     const offset = (() => { ${headingOffset} })();
     return Math.abs(offset) < 100 ? { offset } : null;`,
    { args: [`Section ${FROM_EDITOR}`], timeout: 10_000 },
  );
  assert.ok(Math.abs(landed.offset) <= 2, `section ${FROM_EDITOR} is at the top of the preview (${landed.offset} px off)`);
});
