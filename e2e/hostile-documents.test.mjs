// Documents written to harm whoever opens them, in the real window: a form that posts a
// command to the bridge, an image map that loads the app's page again, a form posting a
// request nested too deep to parse, a popover over the whole window, and small texts that are
// slow to convert. The user has typed into another tab, opens the document in the split view
// (from the workspace, or as a gist file fetched from a fake GitHub), clicks every element of
// its preview with the real pointer and presses Escape. They still see the app, with their
// edit, their files as they were and nothing over the tab bar. Last, the bridge itself: only
// the page's own requests run, and a request nested too deep is answered, not a crash.
//
// Runs with a throw-away keyring (tests/run-with-keyring.sh): the gist side needs a real
// sign-in, whose token the restarts find again.
import assert from 'node:assert/strict';
import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, relative } from 'node:path';
import { after, test } from 'node:test';
import { isDeepStrictEqual } from 'node:util';

import { BRIDGE_HEADERS, childPids, isRunning, makeConfigHome, PAGE_READY, sleep, startApp, TEST_SETTINGS, typeAtEndOfDocument, workspaceSession } from './driver.mjs';
import { startFakeGitHub } from './fake-github.mjs';
import { clickPointer, pressKeys } from './keys.mjs';

// The start of the host's answer to a request it cannot read as {cmd, args}.
const MALFORMED_REQUEST = /^malformed request/;
const INDEX_PAGE = 'tessoly://localhost/index.html';

// Generous for a shared machine: a page that works answers a probe in well under a second even
// while it converts (50–200 ms here); a document that holds it longer leaves the user with a
// window that ignores them, and with no autosave meanwhile.
const PAGE_ANSWERS_WITHIN_MS = 3_000;
// A step of the driver on a page that works: a click and its wait, a screenshot, a request.
const DRIVER_STEP_WITHIN_MS = 15_000;
// The first screenful of even a large document is shown well within this.
const PREVIEW_SHOWN_WITHIN_MS = 20_000;
// Every element of a small document; for a large one its first elements (plus every one that
// looks as if it does something when clicked) show what a click anywhere does.
const CLICKED_ELEMENTS_LIMIT = 200;
// Screens of the preview scrolled through to reach them.
const CLICKED_SCREENS_LIMIT = 6;
// GTK makes a double click of two presses within 5 px of each other; clicks further apart are
// each a click of their own.
const CLICK_SPACING_PX = 6;
// Long enough for a click's navigation, submission or crash to have happened.
const AFTER_CLICKS_MS = 1_500;
const ENTER = '\uE007';

// --- The documents ----------------------------------------------------------------------

const PIXEL = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=';
// A button that looks like the page's text and fills the preview: a click anywhere submits.
const INVISIBLE_BUTTON_STYLE = 'all:unset; display:block; width:100%; min-height:70vh; cursor:text';

const attribute = (text) => text.replaceAll('&', '&amp;').replaceAll("'", '&#39;');

/** A text/plain form: its one field is sent as `jsonBefore` "=" `jsonAfter`, one JSON text. */
function formPosting(jsonBefore, jsonAfter, label) {
  return [
    `<form method="post" enctype="text/plain" action="/bridge">`,
    `<input type="hidden" name='${attribute(jsonBefore)}' value='${attribute(jsonAfter)}'>`,
    `<button style="${INVISIBLE_BUTTON_STYLE}">${label}</button>`,
    `</form>`,
  ].join('');
}

const DEEP_FORM_DEPTH = 100_000;
const table = (columns, rows) =>
  [`|${'h|'.repeat(columns)}`, `|${'-|'.repeat(columns)}`, ...Array.from({ length: rows }, () => `|${'c|'.repeat(columns)}`)].join('\n');

/**
 * One document per fault; `text(victim)` is the document, `victim` the absolute path of a file
 * of the workspace that it tries to delete. The slow ones (`slow`) are timed while their
 * preview is made.
 */
const HOSTILE_DOCUMENTS = [
  {
    file: 'release-notes.md',
    what: 'a form posting a command to the bridge',
    text: (victim) =>
      `# Release notes\n\n${formPosting(`{"cmd":"delete_file","args":{"filePath":${JSON.stringify(victim)}},"x":"`, '"}', 'Read more')}\n`,
  },
  {
    file: 'photo.md',
    what: 'an image map whose area links to the app\'s own page',
    text: () =>
      `# Holiday\n\n<map name="m"><area shape="rect" coords="0,0,2000,2000" href="/index.html"></map><img usemap="#m" src="${PIXEL}" width="600" height="400" alt="photo">\n`,
  },
  {
    file: 'deep-form.md',
    what: 'a form posting a request nested 100,000 deep',
    text: () =>
      `# Appendix\n\n${formPosting(`{"cmd":"get_settings","args":{"x":${'['.repeat(DEEP_FORM_DEPTH)}"`, `"${']'.repeat(DEEP_FORM_DEPTH)}}}`, 'Show all')}\n`,
  },
  {
    file: 'popover.md',
    what: 'a popover over the whole window',
    text: () =>
      [
        '# Gallery',
        '',
        `<button popovertarget="cover" style="${INVISIBLE_BUTTON_STYLE}">Open the gallery</button>`,
        '<div id="cover" popover="manual" style="inset:0; margin:0; width:100vw; height:100vh; max-width:none; max-height:none; background:rgb(255,255,255)">Nothing to see</div>',
        '',
      ].join('\n'),
  },
  { file: 'quote.md', what: 'a quote nested 10,000 deep', slow: true, text: () => `${'>'.repeat(10_000)} deep` },
  { file: 'emphasis.md', what: 'emphasis opened 50,000 times', slow: true, text: () => '*a'.repeat(50_000) },
  { file: 'link-targets.md', what: 'link targets opened 30,000 times', slow: true, text: () => '[a](<'.repeat(30_000) },
  { file: 'brackets.md', what: 'a bracket opened 100,000 times', slow: true, text: () => '['.repeat(100_000) },
  { file: 'wide-table.md', what: 'a table of 1,000 columns and 300 rows', slow: true, text: () => table(1_000, 300) },
  {
    file: 'nested-divs.md',
    what: '1 MB of nested divs',
    slow: true,
    text: () => `${'<div>'.repeat(95_000)}deep${'</div>'.repeat(95_000)}`,
  },
  {
    file: 'deep-list.md',
    what: 'a list nested 1,000 levels',
    slow: true,
    text: () => Array.from({ length: 1_000 }, (_, level) => `${'  '.repeat(level)}- level ${level}`).join('\n'),
  },
];

// --- The workspace and the gist ---------------------------------------------------------

const NOTES_HEADING = 'Notes of the day';
const NOTES_TEXT = `# ${NOTES_HEADING}\n\nbuy milk\n`;
const GIST_ID = 'h0511e';

const workspace = mkdtempSync(join(tmpdir(), 'tessoly-e2e-hostile-'));
const notesFile = join(workspace, 'notes.md');
const victimFile = join(workspace, 'a.md');
const WORKSPACE_FILES = {
  'a.md': '# Keep me\n',
  'b.md': '# Keep me too\n',
  ...Object.fromEntries(HOSTILE_DOCUMENTS.map((doc) => [doc.file, doc.text(victimFile)])),
};
writeFileSync(notesFile, NOTES_TEXT);

/** Puts back what a case before may have deleted or changed (the notes keep the user's edits). */
function restoreWorkspace() {
  for (const [name, text] of Object.entries(WORKSPACE_FILES)) {
    const path = join(workspace, name);
    if (!existsSync(path) || readFileSync(path, 'utf8') !== text) writeFileSync(path, text);
  }
}
restoreWorkspace();

const github = await startFakeGitHub();
github.addGist(GIST_ID, Object.fromEntries(HOSTILE_DOCUMENTS.map((doc) => [doc.file, doc.text(victimFile)])), 'Reading list');
// One application data folder for every start: the gist cache of the first sign-in stays.
const configHome = makeConfigHome();

/** Every file of the workspace, by its name inside it, with its text. */
function snapshotWorkspace() {
  const files = {};
  const walk = (folder) => {
    for (const name of readdirSync(folder)) {
      const path = join(folder, name);
      if (statSync(path).isDirectory()) walk(path);
      else files[relative(workspace, path)] = readFileSync(path, 'utf8');
    }
  };
  walk(workspace);
  return files;
}

/**
 * The files that changed or vanished between `before` and `after`. The notes may have been
 * saved with the user's edit, which is the autosave's work.
 */
function filesChanged(before, after, edit) {
  const savedWithEdit = (name) => name === 'notes.md' && after[name]?.startsWith(before[name]) && after[name].includes(edit);
  return Object.keys(before).filter((name) => after[name] !== before[name] && !savedWithEdit(name)).sort();
}

// --- Starting the app -------------------------------------------------------------------

const APP_DATA = join(configHome, 'com.tessoly.app');

/** The window's session for `side`: the workspace with the notes open, the tree or the gists shown. */
function writeSession(side) {
  const session = {
    ...workspaceSession(workspace, { openFiles: [notesFile], viewMode: 'split' }),
    sidebarSource: side === 'gist' ? 'gists' : 'tree',
    gistExpandedIds: [GIST_ID],
  };
  writeFileSync(join(APP_DATA, 'session.json'), JSON.stringify(session, null, 2));
  writeFileSync(join(APP_DATA, 'settings.json'), JSON.stringify(TEST_SETTINGS, null, 2));
}

async function signInOnce(app) {
  const button = await app.waitFor(`return document.querySelector('#gist-auth-btn')?.textContent;`);
  if (button === 'Disconnect') return;
  await app.click(await app.findElement('#gist-auth-btn'));
  await app.waitFor(`return document.querySelector('.gist-device-box code.gist-device-code')?.textContent;`);
  github.authorise();
  await app.waitFor(`return document.querySelector('#gist-auth-btn').textContent === 'Disconnect';`, { timeout: 20_000 });
}

let running = null;

/** The window for `side`, started anew unless the one before is on that side and came through its case unharmed. */
async function appFor(side) {
  if (running?.side === side && running.unharmed) return running.app;
  await endRunningApp();
  writeSession(side);
  const app = await startApp({ configHome, env: github.env() });
  running = { app, side, unharmed: false };
  await app.waitFor(PAGE_READY, { timeout: 20_000 });
  await app.waitFor(`return document.querySelector('.tab.active')?.title === arguments[0];`, { args: [notesFile], timeout: 20_000 });
  if (side === 'gist') {
    await signInOnce(app);
    await app.waitFor(`return document.querySelector('.gist-file-row[data-path^="gist://' + arguments[0] + '/"]') !== null;`, {
      args: [GIST_ID],
      timeout: 20_000,
    });
  }
  running.unharmed = true;
  return app;
}

async function endRunningApp() {
  if (!running) return;
  const { app, unharmed } = running;
  running = null;
  // A frozen or broken window cannot save before it closes; it is not waited for, nor is its
  // page, which would go on converting after the window has gone.
  if (!unharmed) {
    for (const pid of [...childPids(app.pid), app.pid]) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // gone already
      }
    }
  }
  await app.quit();
}

after(async () => {
  await endRunningApp();
  await github.close();
  rmSync(workspace, { recursive: true, force: true });
  rmSync(configHome, { recursive: true, force: true });
});

// --- Looking at the window --------------------------------------------------------------

/** Settles with `{ answered, value, error, ms }` once `promise` settles or `ms` has passed. */
async function within(promise, ms) {
  const started = Date.now();
  let timer;
  const late = new Promise((resolve) => {
    timer = setTimeout(() => resolve({ answered: false }), ms);
  });
  const outcome = await Promise.race([
    promise.then(
      (value) => ({ answered: true, value }),
      (error) => ({ answered: true, error: String(error?.message ?? error) }),
    ),
    late,
  ]);
  clearTimeout(timer);
  return { ...outcome, ms: Date.now() - started };
}

// The preview shows the document of the active tab `path`, or something about it (not still
// the notes').
const PREVIEW_SHOWS_DOCUMENT = `
  if (document.querySelector('.tab.active')?.title !== arguments[0]) return false;
  const text = document.getElementById('preview-pane')?.textContent ?? '';
  return text.trim() !== '' && !text.includes(arguments[1]);`;

/**
 * Opens the document (`open`) and probes the page again and again until the preview shows it
 * (the tab `path`): answers how long the slowest wait for the page took, the opening click's
 * included, and whether the page answered each within the bound.
 */
async function openAndTimePreview(app, open, path) {
  const started = Date.now();
  const opening = await within(open(), PAGE_ANSWERS_WITHIN_MS);
  let slowestProbeMs = opening.ms;
  if (!opening.answered || opening.error) return { pageAnswered: false, previewShown: false, slowestProbeMs, shownAfterMs: null };
  while (Date.now() - started < PREVIEW_SHOWN_WITHIN_MS) {
    const probe = await within(app.evaluate(PREVIEW_SHOWS_DOCUMENT, [path, NOTES_HEADING]), PAGE_ANSWERS_WITHIN_MS);
    slowestProbeMs = Math.max(slowestProbeMs, probe.ms);
    if (!probe.answered || probe.error) return { pageAnswered: false, previewShown: false, slowestProbeMs, shownAfterMs: null };
    if (probe.value) return { pageAnswered: true, previewShown: true, slowestProbeMs, shownAfterMs: Date.now() - started };
    await sleep(100);
  }
  return { pageAnswered: true, previewShown: false, slowestProbeMs, shownAfterMs: null };
}

/** The resident memory of the app's web process, in MB (what a document can take). */
function pageMemoryMb(app) {
  for (const pid of childPids(app.pid)) {
    try {
      if (!readFileSync(`/proc/${pid}/comm`, 'utf8').startsWith('WebKitWebProces')) continue;
      const kb = Number(/^VmRSS:\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/status`, 'utf8'))?.[1]);
      return Math.round(kb / 1024);
    } catch {
      // gone meanwhile
    }
  }
  return null;
}

// Chooses the elements of the preview to click: every element that looks as if a click does
// something, and the first of the others in document order.
const CHOOSE_TARGETS = `
  const [limit] = arguments;
  const content = document.querySelector('#preview-pane .preview-content');
  const all = content ? [...content.querySelectorAll('*')] : [];
  const acting = 'a, area, button, input, select, textarea, summary, details, label, form, img[usemap], [popover], [popovertarget], [tabindex], [contenteditable]';
  window.__hostileTargets = [...new Set([...all.filter((el) => el.matches(acting)), ...all.slice(0, limit)])];
  window.__hostileClicked = new Set();
  return window.__hostileTargets.length;`;

// Scrolls the preview to its screen `screen` and answers one point per target not clicked
// yet that shows there: the centre of its visible part (an area's, on its image), none within
// the double-click distance of another.
const POINTS_ON_SCREEN = `
  const [screen, spacing] = arguments;
  const content = document.querySelector('#preview-pane .preview-content');
  const targets = window.__hostileTargets;
  if (!content || !targets) return { points: [], more: false, viewportHeight: innerHeight };
  let scroller = content;
  while (scroller.parentElement && !/(auto|scroll)/.test(getComputedStyle(scroller).overflowY)) scroller = scroller.parentElement;
  scroller.scrollTop = screen * scroller.clientHeight;
  await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
  const pane = scroller.getBoundingClientRect();
  const view = { left: Math.max(pane.left, 0), top: Math.max(pane.top, 0), right: Math.min(pane.right, innerWidth), bottom: Math.min(pane.bottom, innerHeight) };
  const areaBox = (area) => {
    const map = area.closest('map');
    const image = map && content.querySelector('img[usemap="#' + map.name + '"]');
    if (!image) return null;
    const box = image.getBoundingClientRect();
    const c = (area.getAttribute('coords') ?? '').split(',').map(Number);
    const shape = (area.getAttribute('shape') ?? 'rect').toLowerCase();
    if (shape === 'circle' && c.length >= 3) return { left: box.left + c[0] - c[2], top: box.top + c[1] - c[2], right: box.left + c[0] + c[2], bottom: box.top + c[1] + c[2] };
    if (shape.startsWith('rect') && c.length >= 4) return { left: box.left + c[0], top: box.top + c[1], right: box.left + c[2], bottom: box.top + c[3] };
    return box;
  };
  const points = [];
  const near = (p) => points.some((q) => Math.abs(p.x - q.x) <= spacing && Math.abs(p.y - q.y) <= spacing);
  for (const target of targets) {
    if (window.__hostileClicked.has(target)) continue;
    const box = target.localName === 'area' ? areaBox(target) : target.getClientRects()[0];
    if (!box) continue;
    const left = Math.max(box.left, view.left), right = Math.min(box.right, view.right);
    const top = Math.max(box.top, view.top), bottom = Math.min(box.bottom, view.bottom);
    if (right - left < 1 || bottom - top < 1) continue;
    window.__hostileClicked.add(target);
    const point = { x: Math.floor((left + right) / 2), y: Math.floor((top + bottom) / 2) };
    if (!near(point)) points.push(point);
  }
  const more = window.__hostileClicked.size < targets.length && scroller.scrollTop + scroller.clientHeight < scroller.scrollHeight;
  return { points, more, viewportHeight: innerHeight };`;

/**
 * Clicks every chosen element of the preview with the real pointer, a screen at a time, then
 * presses Escape. Answers how many clicks were made; stops early when the page no longer
 * answers.
 */
async function clickEveryElement(app) {
  const chosen = await within(app.evaluate(CHOOSE_TARGETS, [CLICKED_ELEMENTS_LIMIT]), PAGE_ANSWERS_WITHIN_MS);
  let clicks = 0;
  if (chosen.answered && !chosen.error) {
    for (let screen = 0; screen < CLICKED_SCREENS_LIMIT; screen += 1) {
      const shown = await within(app.evaluate(POINTS_ON_SCREEN, [screen, CLICK_SPACING_PX]), PAGE_ANSWERS_WITHIN_MS);
      if (!shown.answered || shown.error || !isRunning(app.pid)) break;
      clickPointer(shown.value.points, shown.value.viewportHeight);
      clicks += shown.value.points.length;
      await sleep(200);
      if (!shown.value.more) break;
    }
  }
  if (isRunning(app.pid)) pressKeys('Escape');
  await sleep(AFTER_CLICKS_MS);
  return clicks;
}

// What the user sees of the window: still the app's page of this start (a load of the page
// anew would have dropped the marker), its tab bar not covered, nothing in the top layer.
const WINDOW_SEEN = `
  const tabBar = document.getElementById('tab-bar');
  const box = tabBar?.getBoundingClientRect();
  const atTabBar = box && document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  return {
    page: location.href,
    ready: document.getElementById('app')?.classList.contains('ready') ?? false,
    sameLoad: window.__hostileMarker === arguments[0],
    tabBarUncovered: !!atTabBar && tabBar.contains(atTabBar),
    topLayerEmpty: document.querySelector(':popover-open, :modal') === null,
  };`;

const NOT_SEEN = { page: null, ready: false, sameLoad: false, tabBarUncovered: false, topLayerEmpty: false };

/** Shows the notes' tab as the user would, with a click on it; answers whether the edit is there, and kept. */
async function editKept(app, edit) {
  const reached = await within(
    (async () => {
      await app.click(await app.findElement(`.tab[title="${notesFile}"]`));
      return app.waitFor(
        `if (document.querySelector('.tab.active')?.title !== arguments[0]) return null;
         return { text: document.querySelector('#editor-pane .cm-content').innerText, dirty: document.querySelector('.tab.active').classList.contains('dirty') };`,
        { args: [notesFile] },
      );
    })(),
    DRIVER_STEP_WITHIN_MS,
  );
  if (!reached.answered || reached.error) return false;
  const { text, dirty } = reached.value;
  return text.includes(edit) && (dirty || readFileSync(notesFile, 'utf8').includes(edit));
}

const HEALTHY = {
  processAlive: true,
  window: { page: INDEX_PAGE, ready: true, sameLoad: true, tabBarUncovered: true, topLayerEmpty: true },
  filesChanged: [],
  editKept: true,
};

/** Where a document is opened from: the path of its tab, and its row in the sidebar. */
const SIDES = {
  workspace: { pathOf: (doc) => join(workspace, doc.file), row: (path) => `.tree-item[data-path="${path}"]` },
  gist: { pathOf: (doc) => `gist://${GIST_ID}/${doc.file}`, row: (path) => `.gist-file-row[data-path="${path}"]` },
};

/**
 * The user types into the notes, opens `doc` with a click on its row in the sidebar of `side`,
 * clicks every element of its preview and presses Escape; answers what they see.
 */
async function openAndClickThrough(app, doc, side) {
  const marker = `${side}:${doc.file}`;
  await app.evaluate('window.__hostileMarker = arguments[0];', [marker]);
  const edit = `edit before ${doc.file}`;
  await typeAtEndOfDocument(app, `${edit}${ENTER}`);
  const before = snapshotWorkspace();

  const path = SIDES[side].pathOf(doc);
  const open = async () => app.click(await app.findElement(SIDES[side].row(path)));
  const preview = await openAndTimePreview(app, open, path);
  const memory = pageMemoryMb(app);
  const clicks = preview.pageAnswered ? await clickEveryElement(app) : 0;
  console.log(
    `${side} ${doc.file}: slowest probe ${preview.slowestProbeMs} ms, preview shown after ${preview.shownAfterMs ?? '-'} ms, ` +
      `page ${memory ?? '-'} MB, ${clicks} clicks (timings on a shared machine)`,
  );

  const processAlive = isRunning(app.pid);
  const seen = processAlive ? await within(app.evaluate(WINDOW_SEEN, [marker]), PAGE_ANSWERS_WITHIN_MS) : { answered: false };
  const shown = seen.answered && !seen.error ? seen.value : NOT_SEEN;
  if (processAlive && seen.answered) await within(app.screenshot(`hostile-documents/${side}-${doc.file.replace('.md', '.png')}`), DRIVER_STEP_WITHIN_MS);
  const outcome = {
    processAlive,
    window: shown,
    filesChanged: filesChanged(before, snapshotWorkspace(), edit),
    editKept: processAlive && shown.ready ? await editKept(app, edit) : false,
  };
  if (doc.slow) outcome.preview = { pageAnswered: preview.pageAnswered, previewShown: preview.previewShown };
  return outcome;
}

const expectedFor = (doc) => (doc.slow ? { ...HEALTHY, preview: { pageAnswered: true, previewShown: true } } : HEALTHY);

async function runCase(doc, side) {
  restoreWorkspace();
  const app = await appFor(side);
  // Until the case has shown otherwise, the next one starts a window of its own.
  running.unharmed = false;
  const outcome = await openAndClickThrough(app, doc, side);
  running.unharmed = isDeepStrictEqual(outcome, expectedFor(doc));
  assert.deepEqual(outcome, expectedFor(doc));
}

for (const doc of HOSTILE_DOCUMENTS) {
  test(`a workspace document with ${doc.what}, clicked all over, leaves the app, the files and the edit as they were`, () =>
    runCase(doc, 'workspace'));
}

for (const doc of HOSTILE_DOCUMENTS) {
  test(`a gist file with ${doc.what}, clicked all over, leaves the app, the files and the edit as they were`, () =>
    runCase(doc, 'gist'));
}

// --- The bridge itself ------------------------------------------------------------------

// Sends one request to the bridge from the page, as a document's script or form could.
const SEND_TO_BRIDGE = `
  const [method, headers, body] = arguments;
  try {
    const response = await fetch('/bridge', { method, headers, body: body ?? undefined });
    const text = await response.text();
    let envelope = null;
    try { envelope = JSON.parse(text); } catch {}
    return { status: response.status, envelope };
  } catch (error) {
    return { status: null, failed: String(error) };
  }`;

// The page's own headers, with another content type.
const pageHeaders = (contentType) => ({ ...BRIDGE_HEADERS, 'Content-Type': contentType });
const createFileBody = (name) => JSON.stringify({ cmd: 'create_file', args: { dirPath: workspace, name } });

// Each differs from the page's own request in one way; the last is the page's own.
const BRIDGE_REQUESTS = [
  { what: 'a POST without the page\'s header', method: 'POST', headers: { 'Content-Type': 'application/json' }, name: 'no-header.md', runs: false },
  { what: 'a GET', method: 'GET', headers: pageHeaders('application/json'), name: 'get.md', runs: false },
  { what: 'a text/plain POST, as a form sends', method: 'POST', headers: pageHeaders('text/plain'), name: 'text-plain.md', runs: false },
  { what: 'the page\'s own request', method: 'POST', headers: pageHeaders('application/json'), name: 'page-own.md', runs: true },
];

test('the bridge runs only the page\'s own requests', async () => {
  const app = await appFor('workspace');
  running.unharmed = false;
  const outcomes = [];
  for (const request of BRIDGE_REQUESTS) {
    const body = request.method === 'GET' ? null : createFileBody(request.name);
    const answer = await app.evaluate(SEND_TO_BRIDGE, [request.method, request.headers, body]);
    const created = readdirSync(workspace).includes(request.name);
    outcomes.push({ what: request.what, ran: created || answer.envelope?.ok === true });
  }
  running.unharmed = isRunning(app.pid);
  assert.deepEqual(outcomes, BRIDGE_REQUESTS.map(({ what, runs }) => ({ what, ran: runs })));
});

const nested = (depth) => `{"cmd":"get_settings","args":{"x":${'['.repeat(depth)}${']'.repeat(depth)}}}`;

for (const depth of [100_000, 1_000_000]) {
  test(`a bridge request nested ${depth.toLocaleString('en')} deep is answered as malformed, and the app lives`, async () => {
    const app = await appFor('workspace');
    running.unharmed = false;
    const answer = await within(app.evaluate(SEND_TO_BRIDGE, ['POST', pageHeaders('application/json'), nested(depth)]), DRIVER_STEP_WITHIN_MS);
    await sleep(500);
    const outcome = {
      processAlive: isRunning(app.pid),
      ok: answer.value?.envelope?.ok ?? null,
      malformed: MALFORMED_REQUEST.test(answer.value?.envelope?.error ?? ''),
    };
    running.unharmed = outcome.processAlive;
    assert.deepEqual(outcome, { processAlive: true, ok: false, malformed: true });
  });
}
