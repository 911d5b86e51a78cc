// Coupled scrolling in the real window on documents large enough to be shown piece by piece:
// the editor scrolled to a heading far down puts that heading at the top of the preview, and the
// preview scrolled to one far down in a document of wrapped lines puts its line at the top of
// the editor, and stays where it was put.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { previewConverted, startWithDocument } from './driver.mjs';
import { clickPointer, pressKeys } from './keys.mjs';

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

const wholeDocumentShown = previewConverted('h2');

// Where a heading of the preview sits against the top of the preview's scrolling pane, in pixels.
const headingOffset = `
  const pane = document.querySelector('#preview-pane .preview-pane');
  const heading = Array.from(pane.querySelectorAll('.preview-content > h2')).find((h) => h.textContent === arguments[0]);
  return heading.getBoundingClientRect().top - pane.getBoundingClientRect().top;`;

// Paragraphs that wrap over several editor lines: the editor places lines far from those drawn
// by estimated heights, which differ from the drawn ones.
function wrappedSection(k) {
  const paragraph = `Paragraph of section ${k}, long enough to wrap over several lines of the editor in the split ` +
    'view, where each pane has half of the window, so that the heights the editor estimates for lines it has not drawn differ.';
  return [`## Section ${k}`, '', paragraph, '', `- item ${k}`, ''];
}
const WRAPPED_SECTIONS = 1500;
const WRAPPED = ['# Wrapped', '', ...Array.from({ length: WRAPPED_SECTIONS }, (_, k) => wrappedSection(k)).flat()].join('\n');
const FROM_PREVIEW = Math.floor(WRAPPED_SECTIONS * 0.85);

// Where the editor's line of a heading sits against the top of the editor's scroller, in pixels.
const editorHeadingOffset = `
  const scroller = document.querySelector('#editor-pane .cm-scroller');
  const line = Array.from(scroller.querySelectorAll('.cm-line')).find((l) => l.textContent === '## ' + arguments[0]);
  return line ? line.getBoundingClientRect().top - scroller.getBoundingClientRect().top : null;`;

// In the page: resolves once positions() has read the same over ten frames (or after 600 frames).
const untilStill = `
  async function untilStill(positions) {
    let last = positions();
    for (let still = 0, frames = 0; still < 10 && frames < 600; frames++) {
      await new Promise((r) => requestAnimationFrame(r));
      const now = positions();
      still = now === last ? still + 1 : 0;
      last = now;
    }
  }`;

let app;
let workspace;

async function quitApp() {
  if (app) await app.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
  app = workspace = undefined;
}

// One window at a time: the keys pressed go to the window named Tessoly.
async function startAlone(name, text) {
  await quitApp();
  ({ app, workspace } = await startWithDocument(name, text));
}

after(quitApp);

test('the editor scrolled to a heading far down a large document puts it at the top of the preview', async () => {
  assert.ok(DOCUMENT.length > 300 * 1024, 'the document is shown piece by piece');
  await startAlone('long.md', DOCUMENT);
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
    { args: [`Section ${FROM_EDITOR}`], timeout: 30_000 },
  );
  assert.ok(Math.abs(landed.offset) <= 2, `section ${FROM_EDITOR} is at the top of the preview (${landed.offset} px off)`);
});

test('Page Down, End, Page Up and Home pressed in the preview of a large document move it as far as they say', async () => {
  // The window of the previous test. The pane draws only what is in view, and measures what it
  // draws: a jump to its end drew the last blocks with the spacers of the first ones, so the pane
  // grew short of where it was scrolled to and the page pulled the scroll back to near the start;
  // and the scroll position moved to keep a block in place as those above it were measured
  // stopped the page's own scroll of a key, so Page Up moved a few lines.
  const pane = await app.evaluate(`
    const r = document.querySelector('#preview-pane .preview-pane').getBoundingClientRect();
    return { x: r.left + r.width / 2, y: r.top + r.height / 2, viewport: innerHeight };`);
  clickPointer([{ x: pane.x, y: pane.y }], pane.viewport);
  const after = async (key, heading = '') => {
    pressKeys(key);
    return app.evaluate(
      `${untilStill}
       const pane = document.querySelector('#preview-pane .preview-pane');
       await untilStill(() => pane.scrollTop);
       const box = pane.getBoundingClientRect();
       const seen = Array.from(pane.querySelectorAll('.preview-content > h1, .preview-content > h2'))
         .filter((h) => h.getBoundingClientRect().bottom > box.top && h.getBoundingClientRect().top < box.bottom);
       return { found: seen.some((h) => h.textContent === arguments[0]), top: pane.scrollTop, end: pane.scrollHeight - pane.clientHeight, page: pane.clientHeight };`,
      [heading],
    );
  };
  const pages = async (key, count, from) => {
    let top = from.top;
    for (let k = 0; k < count; k++) {
      const now = await after(key);
      assert.ok(Math.abs(now.top - top) >= now.page / 2, `${key} moved the preview ${now.top - top} px, not most of its ${now.page} px`);
      top = now.top;
    }
  };
  await pages('Next', 3, await after('Home', 'Scrolling'));
  const atEnd = await after('End', 'The end');
  assert.ok(atEnd.found, `the last heading is in view after End (scrolled to ${atEnd.top} of ${atEnd.end} px)`);
  await pages('Prior', 3, atEnd);
  const atStart = await after('Home', 'Scrolling');
  assert.ok(atStart.found, `the first heading is in view after Home (scrolled to ${atStart.top} px)`);
});

test('the preview scrolled to a heading far down a document of wrapped lines puts its line at the top of the editor', async () => {
  assert.ok(WRAPPED.length > 300 * 1024, 'the document is shown piece by piece');
  await startAlone('wrapped.md', WRAPPED);
  await app.waitFor(wholeDocumentShown, { timeout: 60_000 });

  // The preview's scroll bar dragged to about the heading, then moved by what is drawn until the
  // heading is at the top (the preview draws only what is in view), then both panes left to
  // settle: neither moves over ten frames.
  const heading = `Section ${FROM_PREVIEW}`;
  const settled = await app.evaluate(
    `const [, wanted, sections] = arguments;
     const pane = document.querySelector('#preview-pane .preview-pane');
     const headings = () => Array.from(pane.querySelectorAll('.preview-content > h2'));
     const offsetOf = (h) => h.getBoundingClientRect().top - pane.getBoundingClientRect().top;
     pane.scrollTop = pane.scrollHeight * (wanted / sections);
     for (let step = 0; step < 30; step++) {
       await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
       const target = headings().find((h) => h.textContent === 'Section ' + wanted);
       if (target && Math.abs(offsetOf(target)) < 1) break;
       if (target) {
         pane.scrollTop += offsetOf(target);
         continue;
       }
       const drawn = headings().map((h) => [Number(/\d+$/.exec(h.textContent)?.[0]), offsetOf(h)]).filter(([n]) => !isNaN(n));
       const [[n1, o1], [n2, o2]] = [drawn[0], drawn.at(-1)];
       const perSection = n2 > n1 ? (o2 - o1) / (n2 - n1) : pane.clientHeight;
       pane.scrollTop += o1 + (wanted - n1) * perSection;
     }
     const scroller = document.querySelector('#editor-pane .cm-scroller');
     ${untilStill}
     await untilStill(() => pane.scrollTop + ',' + scroller.scrollTop);
     // The steps above came faster than the coupling follows a pane; the last move is one jump,
     // from a little below, with both panes left to settle before it.
     pane.scrollTop += pane.clientHeight / 4;
     await untilStill(() => pane.scrollTop + ',' + scroller.scrollTop);
     const drawnTarget = () => headings().find((h) => h.textContent === 'Section ' + wanted);
     pane.scrollTop += offsetOf(drawnTarget());
     await untilStill(() => pane.scrollTop + ',' + scroller.scrollTop);
     const target = drawnTarget();
     const previewOffset = target ? offsetOf(target) : null;
     const editorOffset = (() => { ${editorHeadingOffset} })();
     return { previewOffset, editorOffset };`,
    [heading, FROM_PREVIEW, WRAPPED_SECTIONS],
  );
  assert.ok(settled.previewOffset !== null && Math.abs(settled.previewOffset) <= 2, `the preview stays with ${heading} at its top (${settled.previewOffset} px off)`);
  assert.ok(
    settled.editorOffset !== null && Math.abs(settled.editorOffset) <= 2,
    `the editor shows ${heading} at its top (${settled.editorOffset} px off)`,
  );
});

test('the outline jumps to a heading far down a document of wrapped lines and puts its line at the top of the editor', async () => {
  // The window of the previous test, on the document of wrapped lines.
  pressKeys('ctrl+shift+l');
  await app.waitFor(`return document.querySelectorAll('.outline-list .outline-item').length > ${WRAPPED_SECTIONS};`);
  const heading = `Section ${Math.floor(WRAPPED_SECTIONS * 0.3)}`;
  await app.evaluate(
    `[...document.querySelectorAll('.outline-list .outline-item')].find((item) => item.textContent === arguments[0]).click();`,
    [heading],
  );
  // Read once the editor has stopped moving.
  const offset = await app.evaluate(
    `${untilStill}
     await untilStill(() => document.querySelector('#editor-pane .cm-scroller').scrollTop);
     ${editorHeadingOffset}`,
    [heading],
  );
  assert.ok(offset !== null && Math.abs(offset) <= 2, `the editor shows ${heading} at its top (${offset} px off)`);
});
