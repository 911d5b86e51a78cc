// Start-up, tree and search figures of the real window, each beside its floor:
//   node scripts/bench-startup.mjs [--start-only | --restore-only | --bridge-only]   (under a display: make bench runs it in xvfb-run)
// - start to the first frame after the page is ready, beside a bare WebKitGTK window of our own
//   (build/startup_floor), and where that time goes; timed from the driver's start (WebKitWebDriver
//   starts the program) and from the program's own exec;
// - PSS of the application and its web processes with one 50 KB document in split view,
//   beside the bare window's, with its anonymous part (PSS of shared libraries depends on what
//   else runs on the machine; the anonymous part does not);
// - a restored 20,000-file workspace (every folder expanded) to its first frame, beside the empty
//   start (each pair of programs compared is started in turn, run by run);
// - restoreFolder through the bridge beside `find -name '*.md'`: the start-up's own call (the first
//   of a started app, which the back end prepares while the page loads) and repeated calls (the
//   refresh and filter changes, built afresh each time); searchFolder beside `rg -iF`, for a
//   common word (its 500-hit cap ends the search early) and a rare one (every file read), each
//   split into the back end's part (arguments, search, answer) and the bridge's.
// Figures are medians; a ratio below 1 means faster than the program beside it.
import { execFileSync, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

import { BRIDGE_HEADERS, TEST_SETTINGS, makeConfigHome, startApp } from '../e2e/driver.mjs';
import { memoryMegabytes } from './process-memory.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const APP = process.env.TESSOLY_BIN ? resolve(process.env.TESSOLY_BIN) : join(repo, 'build/tessoly');
const FLOOR = join(repo, 'build/startup_floor');

const START_RUNS = 5;
const CALL_RUNS = 5;
const TOP_FOLDERS = 40;
const SUBFOLDERS_EACH = 50;
const FILES_EACH = 10;
const LINES_EACH = 125; // about 10 KB a file
const HIT_EVERY_LINES = 100;
const WORD = 'needle';
// A word in one file of a thousand: the search reads every file, where the common word's hit
// cap ends it early.
const RARE_WORD = 'quetzalcoatlus';
const RARE_EVERY_FILES = 1000;
const DOCUMENT_BYTES = 50 * 1024;
const SETTLE_MS = 2000;

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const range = (values) => `${Math.min(...values).toFixed(0)}–${Math.max(...values).toFixed(0)}`;
const CLOCK_TICKS_PER_SECOND = 100;
const START_ONLY = process.argv.includes('--start-only');
const RESTORE_ONLY = process.argv.includes('--restore-only');
// The bridge's calls alone (restoreFolder repeated, searchFolder), in one started window.
const BRIDGE_ONLY = process.argv.includes('--bridge-only');
const ms = (value) => `${value.toFixed(1).padStart(8)} ms`;
const ratio = (ours, theirs, target) => `ratio ${(ours / theirs).toFixed(2)}  (target <= ${target})`;

const VOCABULARY = ['markdown', 'workspace', 'folder', 'editor', 'preview', 'table', 'heading', 'list',
  'quote', 'emphasis', 'code', 'image', 'Résumé', 'naïve', 'über', 'link', 'note', 'draft'];

function makeBulkWorkspace() {
  const root = mkdtempSync(join(tmpdir(), 'tessoly-bench-tree-'));
  let seed = 20240601;
  const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648);
  let lineNumber = 0;
  let fileNumber = 0;
  for (let top = 0; top < TOP_FOLDERS; top += 1) {
    for (let sub = 0; sub < SUBFOLDERS_EACH; sub += 1) {
      const folder = join(root, `part-${top}`, `chapter-${sub}`);
      mkdirSync(folder, { recursive: true });
      for (let file = 0; file < FILES_EACH; file += 1) {
        let text = `# Note ${file}\n\n`;
        for (let line = 0; line < LINES_EACH; line += 1) {
          const withWord = ++lineNumber % HIT_EVERY_LINES === 0;
          const words = [];
          for (let word = 0; words.join(' ').length < 76; word += 1) {
            words.push(withWord && word === 3 ? (random() % 2 ? 'Needle' : 'NEEDLE') : VOCABULARY[random() % VOCABULARY.length]);
          }
          text += `${words.join(' ')}\n`;
        }
        if (fileNumber++ % RARE_EVERY_FILES === 0) text += `A line that names the ${RARE_WORD.toUpperCase()} once.\n`;
        writeFileSync(join(folder, `note-${file}.md`), text);
      }
    }
  }
  return root;
}

function makeDocumentWorkspace() {
  const root = mkdtempSync(join(tmpdir(), 'tessoly-bench-doc-'));
  const paragraph = 'Lorem ipsum dolor sit amet, **consectetur** adipiscing elit, sed do *eiusmod* tempor ' +
    '`incididunt` ut labore et dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation.\n\n';
  let text = '# One document\n\n';
  for (let section = 1; text.length < DOCUMENT_BYTES; section += 1) text += `## Section ${section}\n\n${paragraph.repeat(6)}`;
  writeFileSync(join(root, 'document.md'), text);
  return root;
}

function session(folder, { openFile = null, expandedDirs = [] } = {}) {
  return {
    lastFolder: folder, lastFile: openFile, viewMode: 'split', expandedDirs, sidebarMode: 'tree', flatSortOrder: 'name',
    openTabs: openFile ? [{ filePath: openFile, scrollTop: 0 }] : [], activeTabIndex: 0, sidebarSource: 'local',
    gistExpandedIds: [], openGistTabs: [], activeGistTabIndex: 0, showEmptyFolders: true,
  };
}

function configHome(sessionState) {
  const seed = { 'settings.json': TEST_SETTINGS };
  if (sessionState) seed['session.json'] = sessionState;
  return makeConfigHome(seed);
}

/** When `pid` was exec'd, in epoch milliseconds (to a clock tick, 10 ms). */
function execEpochMs(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const startTicks = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[19]);
  const uptimeSeconds = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - uptimeSeconds * 1000 + (startTicks / CLOCK_TICKS_PER_SECOND) * 1000;
}

/**
 * One start: the page's marks in milliseconds after the driver's start, and the first frame
 * after the program's exec. The floor's page sets only the ready and first-frame marks.
 */
async function timedStart(binary, home, afterStart, env = {}) {
  const started = Date.now();
  const app = await startApp({ binary, configHome: home, env });
  try {
    const exec = execEpochMs(app.pid);
    const marks = await app.waitFor(
      `const mark = (name) => performance.getEntriesByName(name)[0]?.startTime;
       if (mark('tessoly-first-frame') === undefined) return null;
       const navigation = performance.getEntriesByType('navigation')[0];
       return { origin: performance.timeOrigin, parsed: navigation?.domInteractive ?? 0,
                domContentLoaded: navigation?.domContentLoadedEventEnd ?? 0,
                script: mark('tessoly-script'), restore: mark('tessoly-restore'),
                ready: mark('tessoly-ready'), frame: mark('tessoly-first-frame') };`,
      { timeout: 120_000 },
    );
    const navigation = marks.origin - started;
    const after = (offset) => (offset == null ? undefined : navigation + offset);
    const figures = {
      exec: exec - started,
      navigation,
      parsed: navigation + marks.parsed,
      script: after(marks.script),
      domContentLoaded: navigation + marks.domContentLoaded,
      restore: after(marks.restore),
      ready: navigation + marks.ready,
      frame: navigation + marks.frame,
      frameAfterExec: marks.origin + marks.frame - exec,
    };
    if (afterStart) Object.assign(figures, await afterStart(app));
    return figures;
  } finally {
    await app.quit();
  }
}

// The starts of several programs or sessions taken in turn, so that a slow spell of the
// machine falls on all of them alike; one result for each.
async function interleavedStarts(configs) {
  const runs = configs.map(() => []);
  for (let run = 0; run < START_RUNS; run += 1) {
    for (const [index, { binary, makeHome, afterStart, env = {} }] of configs.entries()) {
      runs[index].push(await timedStart(binary, makeHome(), afterStart, env));
    }
  }
  return configs.map(({ label }, index) => {
    const figure = (key) => median(runs[index].map((r) => r[key]));
    const spread = (key) => range(runs[index].map((r) => r[key]));
    return { label, runs: runs[index], figure, spread };
  });
}

function printStart(result) {
  const { label, figure, spread } = result;
  console.log(`${label.padEnd(44)} first frame ${ms(figure('frame'))}  (${spread('frame')})   ` +
    `after its exec ${ms(figure('frameAfterExec'))}  (${spread('frameAfterExec')})`);
}

/** Where one program's start goes: for each step, the median over the runs of its time since the step before. */
function printStartParts(result) {
  const steps = [
    ['driver start to exec', 'exec'],
    ['exec to navigation start', 'navigation'],
    ['to the page parsed (its stylesheet in)', 'parsed'],
    ['to every module evaluated', 'script'],
    ['to DOMContentLoaded', 'domContentLoaded'],
    ['to the session restore (settings, session, fonts, components)', 'restore'],
    ['to ready (the restore)', 'ready'],
    ['to the first frame', 'frame'],
  ].filter(([, key]) => result.runs.every((run) => run[key] !== undefined));
  const parts = steps.map(([name, key], index) => {
    const before = index === 0 ? null : steps[index - 1][1];
    const part = median(result.runs.map((run) => run[key] - (before ? run[before] : 0)));
    return `${name} ${part.toFixed(0)}`;
  });
  console.log(`  where it goes (ms): ${parts.join(', ')}`);
}

/** The font files the page has loaded when its first frame is drawn, and those it preloads. */
async function firstFrameFonts(app) {
  return app.evaluate(
    `const file = (url) => url.replace(/^.*\\//, '');
     const faces = [...document.fonts].filter((face) => face.status === 'loaded')
       .map((face) => face.family.replaceAll('"', '') + ' ' + face.weight);
     const preloaded = [...document.querySelectorAll('link[rel="preload"][as="font"]')].map((link) => file(link.href));
     return { fontFaces: faces, preloadedFonts: preloaded };`,
  );
}

function printFirstFrameFonts(run) {
  const slug = (face) => face.toLowerCase().replace(/ (\d+)$/, '-latin-$1-normal.woff2').replaceAll(' ', '-');
  const shown = run.fontFaces.map(slug);
  const unused = run.preloadedFonts.filter((file) => !shown.includes(file));
  const late = shown.filter((file) => !run.preloadedFonts.includes(file));
  console.log(`  faces in use after the first frame: ${run.fontFaces.join(', ') || 'none'}; ` +
    `preloaded but not in use: ${unused.join(', ') || 'none'}; in use but not preloaded: ${late.join(', ') || 'none'}`);
}

function printMemory(label, result, floor) {
  const { figure, spread } = result;
  const line = `${label.padEnd(44)} ${figure('pss').toFixed(0).padStart(8)} MB  (${spread('pss')})   ` +
    `anonymous ${figure('anon').toFixed(0)} MB; web process ${figure('webPss').toFixed(0)} MB, ` +
    `anonymous ${figure('webAnon').toFixed(0)} MB`;
  console.log(floor ? `${line}\n${''.padEnd(44)} ${ratio(figure('pss'), floor.figure('pss'), '1.5')}; anonymous part ` +
    `${(figure('anon') / floor.figure('anon')).toFixed(2)}` : line);
}

function commandMs(command) {
  const times = [];
  for (let run = 0; run < CALL_RUNS; run += 1) {
    const start = process.hrtime.bigint();
    spawnSync('sh', ['-c', command], { stdio: 'ignore' });
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(times);
}

// A search figure beside rg's search for the same word over the same tree.
function printBesideRg(label, searchMs, word, folder) {
  const line = `${label.padEnd(44)} ${ms(searchMs)}`;
  if (!hasProgram('rg')) {
    console.log(`${line}   rg not installed`);
    return;
  }
  const rg = commandMs(`rg -iF ${word} '${folder}' > /dev/null`);
  console.log(`${line}   rg -iF ${ms(rg)}   ${ratio(searchMs, rg, '1')}`);
}

function hasProgram(name) {
  return spawnSync('sh', ['-c', `command -v ${name}`], { stdio: 'ignore' }).status === 0;
}

// The bridge calls timed in the page, split into the answer's arrival and its parsing.
async function bridgeFigures(app, folder) {
  return app.evaluate(
    `const [folder, word, runs, headers, rareWord] = arguments;
     const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
     const post = async (cmd, args) => {
       const start = performance.now();
       const response = await fetch('/bridge', { method: 'POST', headers, body: JSON.stringify({ cmd, args }) });
       const headed = performance.now();
       const text = await response.text();
       const answered = performance.now();
       const value = JSON.parse(text).value;
       return { answer: answered - start, headers: headed - start, body: answered - headed,
                parse: performance.now() - answered, bytes: text.length, value };
     };
     const postRuns = async (cmd, args) => {
       const taken = [];
       for (let i = 0; i < runs; i += 1) taken.push(await post(cmd, args));
       const figure = (key) => median(taken.map((r) => r[key]));
       return { answer: figure('answer'), headers: figure('headers'), body: figure('body'), parse: figure('parse'),
                bytes: taken[0].bytes, value: taken[0].value };
     };
     const timed = async (call) => {
       const times = [];
       for (let i = 0; i < runs; i += 1) {
         const start = performance.now();
         await call();
         times.push(performance.now() - start);
       }
       return median(times);
     };
     // A large answer reaches the page through the host hooks' receive before its call resolves.
     const hooks = window.__tessolyHost;
     const receive = hooks.receive;
     let arrival = null;
     hooks.receive = (id, text) => { arrival = { at: performance.now(), bytes: text.length }; receive(id, text); };
     const calls = [];
     for (let i = 0; i < runs; i += 1) {
       arrival = null;
       const start = performance.now();
       const value = await window.api.restoreFolder(folder);
       const end = performance.now();
       calls.push({ total: end - start, arrived: arrival ? arrival.at - start : NaN, rest: arrival ? end - arrival.at : NaN,
                    bytes: arrival?.bytes ?? 0, value });
     }
     hooks.receive = receive;
     const callFigure = (key) => median(calls.map((call) => call[key]));
     const restore = callFigure('total');
     const restoreParts = await postRuns('restore_folder', { folderPath: folder });
     const paths = [];
     const walk = (nodes) => nodes.forEach((n) => (n.type === 'file' ? paths.push(n.path) : walk(n.children ?? [])));
     walk(calls[0].value.tree);
     const search = await timed(() => window.api.searchFolder(paths, word));
     const searchParts = await post('search_folder', { filePaths: paths, query: word });
     const rareSearch = await timed(() => window.api.searchFolder(paths, rareWord));
     const rareParts = await post('search_folder', { filePaths: paths, query: rareWord });
     // The bridge's part of a search: the request written, and a call that carries the same
     // paths to a command that reads none of them, beside one that carries nothing.
     // As the page gathers them (flattenFiles, then each file's path) before each search.
     const gather = await timed(async () => {
       const files = [];
       const flatten = (nodes) => nodes.forEach((n) => { if (n.type === 'file') files.push(n); if (n.children) flatten(n.children); });
       flatten(calls[0].value.tree);
       return files.map((file) => file.path);
     });
     // The request as the page's bridge writes it, taken from its fetch.
     const sent = [];
     const pageFetch = window.fetch;
     window.fetch = (url, init) => { sent.push(init.body); return pageFetch(url, init); };
     await window.api.searchFolder(paths, rareWord);
     window.fetch = pageFetch;
     const request = JSON.parse(sent[0]);
     const stringify = await timed(async () => JSON.stringify(request));
     const pathsCall = (await postRuns('get_current_folder', request.args)).answer;
     const emptyCall = (await postRuns('get_current_folder', {})).answer;
     return { restore, restoreArrived: callFigure('arrived'), restoreRest: callFigure('rest'),
              restoreHandedOver: calls[0].bytes, restoreAnswer: restoreParts.answer, restoreHeaders: restoreParts.headers,
              restoreBody: restoreParts.body, restoreParse: restoreParts.parse, restoreBytes: restoreParts.bytes,
              files: paths.length, search, searchAnswer: searchParts.answer, searchParse: searchParts.parse,
              hits: searchParts.value.length, rareSearch, rareAnswer: rareParts.answer, rareHits: rareParts.value.length,
              gather, stringify, pathsCall, emptyCall,
              requestBytes: sent[0].length };`,
    [folder, WORD, CALL_RUNS, BRIDGE_HEADERS, RARE_WORD],
  );
}

// The back end's line of a restore it built when asked: old watcher stopped, tree and watch, answer text.
const BUILT_RESTORE_LINE = /Opened .*: old watcher stopped in ([\d.]+) ms, tree and watch ([\d.]+) ms, answer text ([\d.]+) ms/g;

// The back end's own figures of each restore, from its debug lines.
function backEndFigures(log) {
  const runs = [...log.matchAll(BUILT_RESTORE_LINE)].map((m) => m.slice(1).map(Number));
  if (runs.length === 0) return null;
  const figure = (index) => median(runs.map((run) => run[index]));
  return { runs: runs.length, stop: figure(0), tree: figure(1), text: figure(2) };
}

// The back end's line of each search: reading the arguments, the search, the answer's JSON.
const SEARCH_LINE = /Searched (\d+) files: arguments ([\d.]+) ms, search ([\d.]+) ms, answer ([\d.]+) ms \((\d+) hits\)/g;

// The back end's own figures of the searches that found `hits` hits, from its debug lines.
function searchBackEndFigures(log) {
  const runs = [...log.matchAll(SEARCH_LINE)].map((m) => m.slice(1).map(Number));
  return (hits) => {
    const taken = runs.filter((run) => run[4] === hits);
    if (taken.length === 0) return null;
    const figure = (index) => median(taken.map((run) => run[index]));
    return { runs: taken.length, args: figure(1), search: figure(2), answer: figure(3) };
  };
}

// The host's line of each request it read: its body taken from WebKit, then parsed.
const REQUEST_LINE = /Read request search_folder: (\d+) bytes, body ([\d.]+) ms, parse ([\d.]+) ms/g;

function requestFigures(log) {
  const runs = [...log.matchAll(REQUEST_LINE)].map((m) => m.slice(1).map(Number));
  if (runs.length === 0) return null;
  const figure = (index) => median(runs.map((run) => run[index]));
  return { runs: runs.length, bytes: figure(0), body: figure(1), parse: figure(2) };
}

// Where the bridge's part of a search goes: the page writing the request, the request's trip
// (a call carrying the same paths to a command that reads none, beside an empty call), and the
// host reading and parsing it.
function printBridgeParts(bridge) {
  console.log(`  the bridge's part: the page gathers the paths ${ms(bridge.gather)}, JSON.stringify of the request ${ms(bridge.stringify)}; a call carrying the paths ` +
    `${ms(bridge.pathsCall)} beside an empty call ${ms(bridge.emptyCall)}`);
  const request = bridge.requests;
  if (request) {
    console.log(`  the host (median of ${request.runs}): body read ${ms(request.body)}, parsed ${ms(request.parse)} ` +
      `(${(request.bytes / 1e6).toFixed(2)} MB)`);
  } else {
    console.log('  the host: it logged no line of these requests');
  }
}

// Where a search's time goes: the back end's part, and the bridge's (the request's 20,000 paths
// on their way in and parsed, the answer on its way out) as the rest of the page's wait.
function printSearchParts(backEnd, pageMs) {
  if (!backEnd) {
    console.log('  in the back end: it logged no line of these calls');
    return;
  }
  const total = backEnd.args + backEnd.search + backEnd.answer;
  console.log(`  in the back end (median of ${backEnd.runs}): arguments ${ms(backEnd.args)}, search ${ms(backEnd.search)}, ` +
    `answer ${ms(backEnd.answer)}; the bridge the rest, ${ms(Math.max(0, pageMs - total))}`);
}

// The back end's line of the start-up's own restore: taken as prepared (built while the page
// loaded), or built when the page asked, as on a busy machine when the preparation was not ready.
function startupBackEndFigures(log) {
  const prepared = /Opened .* as prepared: tree and watch ([\d.]+) ms, answer text ([\d.]+) ms while the page loaded; taken in ([\d.]+) ms/.exec(log);
  if (prepared) {
    return { prepared: true, preparedTree: Number(prepared[1]), preparedText: Number(prepared[2]), taken: Number(prepared[3]) };
  }
  const built = [...log.matchAll(BUILT_RESTORE_LINE)][0];
  if (!built) return {};
  const [stop, tree, text] = built.slice(1).map(Number);
  return { prepared: false, builtTree: tree, builtText: text, taken: stop + tree + text };
}

// Where the start-up's own call went, for the starts that took it one way (as prepared, or built
// when asked): the back end's part, and the rest, the envelope's way to the page and JSON.parse.
function printStartupRestoreParts(runs, prepared) {
  const taken = runs.filter((run) => run.prepared === prepared && run.taken !== undefined);
  if (taken.length === 0) return;
  const figure = (key) => median(taken.map((run) => run[key]));
  const rest = median(taken.map((run) => run.startupRestore - run.taken));
  const backEnd = prepared
    ? `answered as prepared: the back end answers in ${ms(figure('taken'))} (prepared while the page loaded: tree and ` +
      `watch ${ms(figure('preparedTree'))}, answer text ${ms(figure('preparedText'))})`
    : `built when the page asked: the back end answers in ${ms(figure('taken'))} (tree and watch ` +
      `${ms(figure('builtTree'))}, answer text ${ms(figure('builtText'))})`;
  console.log(`  where it goes, ${taken.length} of ${runs.length} starts ${backEnd}; the envelope's way to the page ` +
    `and JSON.parse ${ms(rest)}`);
}

// The start-up's own restoreFolder call as the page saw it, between the session restore's marks.
async function startupRestoreFigures(app) {
  const call = await app.evaluate(
    `const at = (name) => performance.getEntriesByName(name)[0]?.startTime;
     const asked = at('tessoly-restore-folder-asked');
     const answered = at('tessoly-restore-folder-answered');
     return asked === undefined || answered === undefined ? null : answered - asked;`,
  );
  return { startupRestore: call ?? undefined, ...startupBackEndFigures(app.driverLog.join('')) };
}

// Folding the whole expanded tree and opening it again, and a long scroll, each from the
// event to the frame after it.
async function treeFigures(app) {
  return app.evaluate(
    `const [runs] = arguments;
     const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
     const nextFrame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
     const timed = async (action) => {
       const start = performance.now();
       action();
       await nextFrame();
       return performance.now() - start;
     };
     const list = document.querySelector('.tree-list');
     const toggles = [];
     const scrolls = [];
     for (let i = 0; i < runs; i += 1) {
       for (const label of ['Collapse All', 'Expand All']) {
         document.querySelector('.tree-options-btn').click();
         const item = [...document.querySelectorAll('.tree-options-item')].find((el) => el.textContent === label);
         toggles.push(await timed(() => item.click()));
       }
       scrolls.push(await timed(() => { list.scrollTop = list.scrollHeight / 2 + i * 1000; }));
       scrolls.push(await timed(() => { list.scrollTop = 0; }));
     }
     return { toggle: median(toggles), scroll: median(scrolls) };`,
    [CALL_RUNS],
  );
}

async function main() {
  for (const binary of [APP, FLOOR]) {
    try {
      readFileSync(binary);
    } catch {
      throw new Error(`${binary} is missing: build the tessoly and startup_floor targets first`);
    }
  }
  console.log('Building the workspaces ...');
  const bulk = makeBulkWorkspace();
  const documents = makeDocumentWorkspace();
  const document = join(documents, 'document.md');
  execFileSync('sh', ['-c', `cat $(find '${bulk}' -name '*.md') > /dev/null`]); // a warm page cache
  try {
    console.log(`workspace: ${TOP_FOLDERS * SUBFOLDERS_EACH * FILES_EACH} files in ${TOP_FOLDERS * (SUBFOLDERS_EACH + 1)} folders; ` +
      `one ${DOCUMENT_BYTES / 1024} KB document; median of ${START_RUNS} starts\n`);

    console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
    if (!RESTORE_ONLY && !BRIDGE_ONLY) await startStartFigures();
    if (START_ONLY) return;
    await restoreFigures(bulk);
  } finally {
    rmSync(bulk, { recursive: true, force: true });
    rmSync(documents, { recursive: true, force: true });
  }

  // Start-up and memory beside the floor.
  async function startStartFigures() {
    const [floor, empty] = await interleavedStarts([
      { label: 'bare WebKitGTK window (the floor)', binary: FLOOR, makeHome: () => configHome(null) },
      { label: 'tessoly, no folder', binary: APP, makeHome: () => configHome(null), afterStart: firstFrameFonts },
    ]);
    printStart(floor);
    printStartParts(floor);
    printStart(empty);
    printStartParts(empty);
    printFirstFrameFonts(empty.runs[0]);
    console.log(`${'start-up beside the floor'.padEnd(44)} ${ratio(empty.figure('frame'), floor.figure('frame'), '1.3')}; ` +
      `after the exec ${(empty.figure('frameAfterExec') / floor.figure('frameAfterExec')).toFixed(2)}\n`);

    const pssAfter = async (app) => {
      await sleep(SETTLE_MS);
      return memoryMegabytes(app.pid);
    };
    const [floorMemory, oneDocument] = await interleavedStarts([
      { label: 'bare window', binary: FLOOR, makeHome: () => configHome(null), afterStart: pssAfter },
      { label: 'tessoly, one document in split view', binary: APP,
        makeHome: () => configHome(session(documents, { openFile: document })), afterStart: async (app) => {
          await app.waitFor(`return (document.querySelector('#preview-pane .preview-content')?.textContent ?? '').includes('Section 20');`,
            { timeout: 60_000 });
          return pssAfter(app);
        } },
    ]);
    printMemory('PSS, bare window', floorMemory);
    printMemory('PSS, tessoly with one 50 KB document', oneDocument, floorMemory);
    console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}\n`);
  }
}

async function restoreFigures(bulk) {
  const restored = BRIDGE_ONLY ? null : await restoreStartFigures(bulk);
  await bridgeCallFigures(bulk, restored);
}

// Starts with the workspace restored, each in turn with an empty start; answers the restored ones.
async function restoreStartFigures(bulk) {
  // An empty expanded list in the session opens every folder: 22,041 rows. The empty start is
  // taken in turn with it.
  const [restored, empty] = await interleavedStarts([
    { label: 'tessoly, 20,000-file workspace restored', binary: APP, makeHome: () => configHome(session(bulk)),
      afterStart: async (app) => ({
        rows: await app.evaluate('return document.querySelectorAll(".tree-item[data-path]").length;'),
        ...(await startupRestoreFigures(app)),
      }), env: { TESSOLY_LOG: 'info,tessoly::commands::folder=debug' } },
    { label: 'tessoly, no folder, in turn with it', binary: APP, makeHome: () => configHome(null) },
  ]);
  printStart(restored);
  printStartParts(restored);
  printStart(empty);
  printStartParts(empty);
  // The page's part starts at navigation: before it, both starts do the same (the process and
  // WebKit's launch), and that part alone varies by 100 ms and more from start to start here.
  const pagePart = (result) => median(result.runs.map((run) => run.frame - run.navigation));
  console.log(`${'20,000 files beside the empty start'.padEnd(44)} ` +
    `+${(restored.figure('frame') - empty.figure('frame')).toFixed(1)} ms to the first frame, ` +
    `+${(pagePart(restored) - pagePart(empty)).toFixed(1)} ms from navigation to it   (target <= 100 ms); ` +
    `${restored.figure('rows')} tree rows in the document\n`);
  return restored;
}

// The bridge's calls in one started window, and the tree's frames; `restored` (the starts, when
// they were taken) adds the start-up's own restore beside them.
async function bridgeCallFigures(bulk, restored) {
  // The folder commands log where the back end's time goes (tree and watch, answer text).
  const app = await startApp({ binary: APP, configHome: configHome(session(bulk)),
                               env: { TESSOLY_LOG: 'info,tessoly::commands::folder=debug,tessoly::commands::search=debug,tessoly::host::bridge=debug' } });
  let bridge;
  let treeTimes;
  try {
    await app.waitFor('return document.getElementById("app").classList.contains("ready")', { timeout: 120_000 });
    const logged = app.driverLog.join('').length;
    bridge = await bridgeFigures(app, bulk);
    bridge.backEnd = backEndFigures(app.driverLog.join('').slice(logged));
    bridge.searchBackEnd = searchBackEndFigures(app.driverLog.join('').slice(logged));
    bridge.requests = requestFigures(app.driverLog.join('').slice(logged));
    treeTimes = await treeFigures(app);
  } finally {
    await app.quit();
  }
  console.log(`${'tree: fold and unfold the 22,000-row tree'.padEnd(44)} ${ms(treeTimes.toggle)} to the next frame (target: one frame)`);
  console.log(`${'tree: scroll to the middle'.padEnd(44)} ${ms(treeTimes.scroll)} to the next frame (target: one frame)\n`);
  const find = commandMs(`find '${bulk}' -name '*.md' > /dev/null`);
  const known = (key) => restored !== null && restored.runs.every((run) => run[key] !== undefined);
  if (restored === null) {
    // Taken with the starts alone.
  } else if (known('startupRestore')) {
    console.log(`${'restoreFolder, the start-up\'s own call'.padEnd(44)} ${ms(restored.figure('startupRestore'))}   ` +
      `find -name '*.md' ${ms(find)}   ${ratio(restored.figure('startupRestore'), find, '1')}   ` +
      `(${restored.spread('startupRestore')} over ${START_RUNS} starts)`);
    printStartupRestoreParts(restored.runs, true);
    printStartupRestoreParts(restored.runs, false);
    const unlogged = restored.runs.filter((run) => run.taken === undefined).length;
    if (unlogged > 0) console.log(`  where it goes: the back end logged no line of it in ${unlogged} of ${START_RUNS} starts`);
  } else {
    console.log(`${'restoreFolder, the start-up\'s own call'.padEnd(44)} not marked by this build's page`);
  }
  console.log(`${'restoreFolder, repeated (refresh, filters)'.padEnd(44)} ${ms(bridge.restore)}   find -name '*.md' ${ms(find)}   ` +
    ratio(bridge.restore, find, '1'));
  if (bridge.restoreHandedOver > 0) {
    console.log(`  where it goes: the envelope (${(bridge.restoreHandedOver / 1e6).toFixed(2)} MB) handed to the page ` +
      `${ms(bridge.restoreArrived)} after the call, then JSON.parse and the call's return ${ms(bridge.restoreRest)}`);
  } else {
    console.log('  where it goes: this build answers as a response body (see the line below)');
  }
  console.log(`  the same answer as a response body: arrives ${ms(bridge.restoreAnswer)} ` +
    `(${(bridge.restoreBytes / 1e6).toFixed(2)} MB): headers ${ms(bridge.restoreHeaders)}, then the body ` +
    `${ms(bridge.restoreBody)}; JSON.parse ${ms(bridge.restoreParse)}`);
  const { backEnd } = bridge;
  if (backEnd) {
    console.log(`  in the back end (median of ${backEnd.runs}): tree and watch ${ms(backEnd.tree)}, answer text ` +
      `${ms(backEnd.text)}, old watcher stopped ${ms(backEnd.stop)}; the rest of the headers' time is the bridge`);
  } else {
    console.log('  in the back end: it logged no line of these calls');
  }
  console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
  printBesideRg('searchFolder through the bridge', bridge.search, WORD, bulk);
  console.log(`  where it goes: request ${(bridge.requestBytes / 1e6).toFixed(2)} MB of ${bridge.files} paths, ` +
    `answer arrives ${ms(bridge.searchAnswer)}, JSON.parse ${ms(bridge.searchParse)}, ${bridge.hits} hits (capped)`);
  printSearchParts(bridge.searchBackEnd(bridge.hits), bridge.search);
  printBesideRg('searchFolder for a rare word (every file read)', bridge.rareSearch, RARE_WORD, bulk);
  console.log(`  where it goes: answer arrives ${ms(bridge.rareAnswer)}, ${bridge.rareHits} hits`);
  printSearchParts(bridge.searchBackEnd(bridge.rareHits), bridge.rareSearch);
  printBridgeParts(bridge);
  console.log(`load average ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}`);
}

main().catch((error) => {
  console.error(error);
  process.exit(1);
});
