// Long lines in the editor, in the real window: a paragraph written on one line, a word of
// thousands of characters and a line of 50,000 emphasis marks, opened in the edit view. Each
// wraps within the editor's width, with nothing to scroll sideways; the short lines are coloured
// as ever; the line too long to highlight is drawn plain, and a key typed into it is saved in its
// place, the rest of its text whole.
import assert from 'node:assert/strict';
import { readFileSync, rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { placeCaretAtLineEnd, startWithDocument } from './driver.mjs';
import { pressKeys } from './keys.mjs';

const PROSE = 'words of a paragraph written on one line, '.repeat(36).trim();
const WORD = 'x'.repeat(2_000);
const LONG = '*a'.repeat(50_000);
const DOCUMENT = ['# Long lines', '', 'Some *emphasis* here.', '', PROSE, '', WORD, '', LONG, '', 'After *the* line.', ''].join('\n');

let app;
let workspace;
after(async () => {
  await app?.quit();
  if (workspace) rmSync(workspace, { recursive: true, force: true });
});

test('long lines wrap within the editor, the longest drawn plain, and a key typed into it is saved in place', async () => {
  let file;
  ({ app, workspace, file } = await startWithDocument('long-lines.md', DOCUMENT, { viewMode: 'edit' }));
  const seen = await app.waitFor(
    `const lines = [...document.querySelectorAll('#editor-pane .cm-line')];
     const find = (start) => lines.find((line) => line.textContent.startsWith(start));
     const [short, prose, word, long] = [find('Some *emphasis*'), find(arguments[0]), find('xxxx'), find('*a*a*a')];
     if (!short || !prose || !word || !long) return null;
     const scroller = document.querySelector('#editor-pane .cm-scroller');
     const right = document.querySelector('#editor-pane .cm-content').getBoundingClientRect().right;
     const italic = (line) => [...line.querySelectorAll('span')].some((span) => getComputedStyle(span).fontStyle === 'italic');
     const height = (line) => line.getBoundingClientRect().height;
     return {
       sideways: scroller.scrollWidth - scroller.clientWidth,
       inside: lines.every((line) => line.getBoundingClientRect().right <= right + 1),
       wrapped: [prose, word, long].map((line) => Math.round(height(line) / height(short))),
       shortColoured: italic(short),
       longSpans: long.querySelectorAll('span').length,
     };`,
    { args: [PROSE.slice(0, 30)], timeout: 30_000 },
  );
  assert.ok(seen.sideways <= 1, `the scroller scrolls ${seen.sideways} px sideways`);
  assert.equal(seen.inside, true, 'every line ends within the content');
  for (const lines of seen.wrapped) assert.ok(lines > 3, `a long line wraps over ${lines} lines`);
  assert.equal(seen.shortColoured, true, 'a short line keeps its colours');
  assert.equal(seen.longSpans, 0, 'the line too long to highlight is plain');

  // The caret put at the end of that line's element, of which the editor draws only a part (the
  // rest is left out until scrolled to): the key typed lands in the line, in the text saved.
  const drawn = await app.evaluate(
    `const long = [...document.querySelectorAll('#editor-pane .cm-line')].find((line) => line.textContent.startsWith('*a*a*a'));
     return long.textContent.length;`,
  );
  const placed = await placeCaretAtLineEnd(app, "return lines.find((line) => line.textContent.startsWith('*a*a*a'));");
  assert.ok(placed, 'the caret is in the long line');
  await app.sendKeys(await app.findElement('#editor-pane .cm-content'), 'Z');
  pressKeys('ctrl+s');
  let saved = '';
  for (let waited = 0; !(saved = readFileSync(file, 'utf8')).includes('Z'); waited += 100) {
    assert.ok(waited < 30_000, 'the key typed is saved');
    await new Promise((r) => setTimeout(r, 100));
  }
  const at = saved.indexOf('Z');
  assert.equal(saved.slice(0, at) + saved.slice(at + 1), DOCUMENT, 'only the key typed was added');
  const offset = at - DOCUMENT.indexOf(LONG);
  assert.ok(offset > 0 && offset <= LONG.length, `typed at ${offset} of the long line`);
  assert.ok(drawn < LONG.length, `the editor drew ${drawn} of the line's ${LONG.length} characters`);
});
