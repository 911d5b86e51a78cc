// The hostile documents of the preview's benchmark marked for the window (ui/bench/hostile-documents.ts),
// each opened from the tree in a fresh real window, in the split view and then in the edit view
// (the editor's share):
//   node scripts/bench-hostile-window.mjs   (under a display: make bench runs it in xvfb-run; BENCH_ONLY picks documents,
//   BENCH_VIEWS=edit one view)
// Per document: the longest time without a frame, the longest a task asked for every 50 ms had to
// wait, and the highest PSS of the program and its web processes, from the click for OBSERVED_MS.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { makeConfigHome, PAGE_READY, startApp, TEST_SETTINGS, workspaceSession } from '../e2e/driver.mjs';
import { memoryMegabytes } from './process-memory.mjs';

const repo = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const APP = process.env.TESSOLY_BIN ? resolve(process.env.TESSOLY_BIN) : join(repo, 'build/tessoly');
/** Every document settles within seconds of the click (the worker's deadline for a block is 3 s). */
const OBSERVED_MS = 10_000;
const MEMORY_SAMPLE_MS = 200;
/** The window's own start-up is over before the click. */
const BEFORE_CLICK_MS = 1_500;
const PROBE_INTERVAL_MS = 50;
/** BENCH_VIEWS=edit (or split) opens each document in that view alone. */
const VIEWS = (process.env.BENCH_VIEWS ?? 'split,edit').split(',').filter(Boolean);
const TARGETS = 'Targets: no frame gap over 100 ms, input answered within 1 s, under 1 GB, for every document.';

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** The benchmark's documents, from the page's own list. */
async function hostileDocuments(outDir) {
  const { build } = await import(pathToFileURL(join(repo, 'ui/node_modules/esbuild/lib/main.js')).href);
  const outfile = join(outDir, 'hostile-documents.mjs');
  await build({ entryPoints: [join(repo, 'ui/bench/hostile-documents.ts')], bundle: true, format: 'esm', platform: 'node', outfile, logLevel: 'warning' });
  const { HOSTILE_DOCUMENTS } = await import(pathToFileURL(outfile).href);
  const only = (process.env.BENCH_ONLY ?? '').split(',').filter(Boolean);
  return HOSTILE_DOCUMENTS.filter((doc) => doc.inWindow && (only.length === 0 || only.some((wanted) => doc.name.includes(wanted))));
}

// Frames and input turns in the page from now on.
const WATCH = `
  const [probeMs] = arguments;
  const w = (window.__hostileWatch = { gap: 0, delay: 0, last: performance.now(), running: true });
  const onFrame = () => {
    const now = performance.now();
    w.gap = Math.max(w.gap, now - w.last);
    w.last = now;
    if (w.running) requestAnimationFrame(onFrame);
  };
  requestAnimationFrame(onFrame);
  const probe = (due) => setTimeout(() => {
    const now = performance.now();
    w.delay = Math.max(w.delay, now - due);
    if (w.running) probe(now + probeMs);
  }, Math.max(0, due - performance.now()));
  probe(performance.now() + probeMs);
  return true;`;
const STOP_WATCH = `window.__hostileWatch.running = false; return { gap: window.__hostileWatch.gap, delay: window.__hostileWatch.delay };`;

async function openInWindow(doc, view, outDir) {
  const workspace = mkdtempSync(join(outDir, 'workspace-'));
  const notes = join(workspace, 'notes.md');
  const file = join(workspace, 'hostile.md');
  writeFileSync(notes, '# Notes\n\nbuy milk\n');
  writeFileSync(file, doc.build());
  const configHome = makeConfigHome({ 'session.json': workspaceSession(workspace, { openFiles: [notes], viewMode: view }), 'settings.json': TEST_SETTINGS });
  const app = await startApp({ configHome, binary: APP });
  try {
    await app.waitFor(PAGE_READY, { timeout: 20_000 });
    await sleep(BEFORE_CLICK_MS);
    const before = memoryMegabytes(app.pid).pss;
    await app.evaluate(WATCH, [PROBE_INTERVAL_MS]);
    const row = await app.findElement(`.tree-item[data-path="${file}"]`);
    await app.execute('setTimeout(() => arguments[0].click(), 0); return true;', [row]);
    let peak = before;
    for (const until = Date.now() + OBSERVED_MS; Date.now() < until; await sleep(MEMORY_SAMPLE_MS)) peak = Math.max(peak, memoryMegabytes(app.pid).pss);
    const { gap, delay } = await app.evaluate(STOP_WATCH);
    return { gap, delay, before, peak };
  } finally {
    await app.quit();
    rmSync(configHome, { recursive: true, force: true });
  }
}

const outDir = mkdtempSync(join(process.env.BENCH_TMPDIR ?? tmpdir(), 'tessoly-hostile-window-'));
try {
  const documents = await hostileDocuments(outDir);
  console.log(`Hostile documents opened from the tree in the real window (load ${readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ')}):`);
  for (const doc of documents) {
    console.log(`  ${doc.name}`);
    for (const view of VIEWS) {
      const { gap, delay, before, peak } = await openInWindow(doc, view, outDir);
      console.log(
        `    ${`${view} view:`.padEnd(12)} longest without a frame ${gap.toFixed(0).padStart(5)} ms, input late by ${delay.toFixed(0).padStart(5)} ms at most,` +
          ` PSS at most ${peak.toFixed(0)} MB (${before.toFixed(0)} MB before the click)`,
      );
    }
  }
  console.log(`Observed for ${OBSERVED_MS / 1000} s from the click; the input probe asks for a turn every ${PROBE_INTERVAL_MS} ms.`);
  console.log(TARGETS);
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
