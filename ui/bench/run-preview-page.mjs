// Runs bench/preview-page.ts in the system's web view (WebKitGTK MiniBrowser
// on a virtual display) with the real diagram library and prints the figures,
// with the memory (PSS) of the web view's processes when the page asks.
// Run: node bench/run-preview-page.mjs   (BENCH_ONLY="20 KB,200 KB" for some documents)
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { runBrowser, uiDir, writePage } from "./web-view-bench.mjs";

/** Four documents up to 5 MB, each typed into in two views and three places; the whole run stays well below this. */
const RUN_TIMEOUT_MS = 30 * 60 * 1000;

const PAGE = {
  css: `html, body { height: 100%; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }`,
  body: '<div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>',
  scripts: `<script>window.benchOnly = ${JSON.stringify(process.env.BENCH_ONLY ?? "")};</script>
<script src="${pathToFileURL(join(uiDir, "node_modules/mermaid/dist/mermaid.min.js")).href}"></script>`,
};

/** The process ids below `root` (the browser and its web, network and GPU processes). */
async function descendants(root) {
  const children = new Map();
  for (const entry of await readdir("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const stat = await readFile(`/proc/${entry}/stat`, "utf8").catch(() => "");
    const parent = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
    if (!children.has(parent)) children.set(parent, []);
    children.get(parent).push(Number(entry));
  }
  const found = [];
  const queue = [root];
  while (queue.length > 0) {
    const pid = queue.shift();
    for (const child of children.get(pid) ?? []) {
      found.push(child);
      queue.push(child);
    }
  }
  return found;
}

/** Summed PSS in MB of the web view's processes (the virtual display excluded). */
async function webViewPss(root) {
  let kilobytes = 0;
  for (const pid of await descendants(root)) {
    const name = (await readFile(`/proc/${pid}/comm`, "utf8").catch(() => "")).trim();
    if (!/MiniBrowser|WebKit/.test(name)) continue;
    const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
    const match = /^Pss:\s+(\d+) kB/m.exec(rollup);
    if (match) kilobytes += Number(match[1]);
  }
  return kilobytes / 1024;
}

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-preview-bench-"));
try {
  const memory = [];
  const results = await runBrowser(await writePage(outDir, "bench/preview-page.ts", PAGE), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
    onMemoryAsk: async (name, browserPid) => memory.push({ name, pss: await webViewPss(browserPid) }),
  });
  console.log("Preview figures in the web view (WebKitGTK, real diagrams):");
  for (const { name, mean, median, max, runs } of results) {
    console.log(`  ${name.padEnd(72)} median ${median.toFixed(1).padStart(8)} ms  mean ${mean.toFixed(1).padStart(8)} ms  max ${max.toFixed(1).padStart(8)} ms  (${runs})`);
  }
  console.log("Memory of the web view's processes (PSS):");
  for (const { name, pss } of memory) console.log(`  ${name.padEnd(72)} ${pss.toFixed(0).padStart(6)} MB`);
  console.log("Keystrokes come at spread moments within a frame; each figure ends where the frame drawing it has done");
  console.log("its work (callbacks, layout, paint), which the display shows at its next refresh.");
  console.log("Targets: keystroke to the editor drawn in the split view 20 KB < 16 ms, 200 KB < 50 ms, 1 MB < 100 ms;");
  console.log("5 MB editor within 1.5x the edit view, preview shown within 1 s; PSS after 1,000 keys within 15%.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
