// A document whose conversion runs away in the converter leaves the window working: keys typed
// meanwhile reach the editor, and the preview settles with the rest of the document converted,
// each runaway part converted after all or shown as its text with a note, by the conversion
// worker the page loads from its own origin.
import assert from 'node:assert/strict';
import { rmSync } from 'node:fs';
import { after, test } from 'node:test';

import { startWithDocument, typeAtEndOfDocument } from './driver.mjs';

// Paragraphs the converter takes seconds to minutes over (its rules try each start again).
const RUNAWAYS = ['*a'.repeat(50_000), 'a\\'.repeat(50_000), '`a'.repeat(50_000)];
const DOCUMENT = ['# Before', 'A paragraph.', ...RUNAWAYS, '## After', 'The end.', ''].join('\n\n');

const SLOW_NOTE = 'This part is shown as text: it took too long to convert.';

test('typing goes on while the preview converts a runaway document, which then shows the rest converted', async () => {
  const { app, workspace } = await startWithDocument('runaway.md', DOCUMENT);
  after(async () => {
    await app.quit();
    rmSync(workspace, { recursive: true, force: true });
  });

  await typeAtEndOfDocument(app, 'typed');
  await app.waitFor(`return document.querySelector('#editor-pane .cm-content').textContent.includes('typed')`);

  // Each runaway part needs the worker's few seconds; texts typed meanwhile are converted after.
  // Settled: the ordinary paragraphs (the typed one last) and each runaway, converted or as text.
  // The preview draws only what is in view; it is read drawn whole, as a printout draws it.
  const shown = await app.waitFor(
    `const read = () => {
       const pane = document.querySelector('#preview-pane .preview-content');
       if (!pane || pane.querySelector('.preview-pending')) return null;
       const notes = Array.from(pane.querySelectorAll('.preview-as-text-note'), (note) => note.textContent);
       // A paragraph too long to lay out at once is shown as parts that go on one from another.
       const paragraphs = pane.querySelectorAll(':scope > p:not(.paragraph-continued)').length;
       const last = pane.lastElementChild?.textContent.trim();
       if (last !== 'typed' || paragraphs + notes.length !== 3 + ${RUNAWAYS.length}) return null;
       return { headings: Array.from(pane.querySelectorAll('h1, h2'), (h) => h.textContent), notes };
     };
     window.dispatchEvent(new Event('beforeprint'));
     try {
       return read();
     } finally {
       window.dispatchEvent(new Event('afterprint'));
     }`,
    { timeout: 60_000 },
  );
  assert.deepEqual(shown.headings, ['Before', 'After']);
  for (const note of shown.notes) assert.equal(note, SLOW_NOTE);
  await app.screenshot('preview-runaway.png');
});
