// Runs bench/hostile-preview-page.ts in the system's web view (WebKitGTK
// MiniBrowser on a virtual display), each document alone in a fresh web view,
// and prints per document: the render call, the first frame after it, the
// whole document shown, the longest time without a frame and the longest wait
// of a task standing for input meanwhile, and the web view's memory (PSS) at
// its peak while rendering and once shown.
// Run: node bench/run-hostile-preview.mjs   (BENCH_ONLY="name,name" for some documents)
import { mkdtemp, readdir, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { build } from "esbuild";

import { runBrowser, uiDir, writePage } from "./web-view-bench.mjs";

/** One document's render; a hostile one may take minutes where it is still slow. */
const RUN_TIMEOUT_MS = 15 * 60 * 1000;
/** How often memory is read while a document renders. */
const MEMORY_EVERY_MS = 200;

const PAGE = {
  css: `html, body { height: 100%; margin: 0; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }`,
  body: '<div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>',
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

/** Follows the memory between the page's "start" and "end" asks: the peak meanwhile and the last reading. */
function memoryFollower() {
  const memory = { peak: 0, last: 0 };
  let timer = null;
  const sample = async (pid) => {
    const pss = await webViewPss(pid);
    memory.peak = Math.max(memory.peak, pss);
    memory.last = pss;
  };
  const onMemoryAsk = async (ask, pid) => {
    if (ask.startsWith("start ")) {
      await sample(pid);
      timer = setInterval(() => void sample(pid), MEMORY_EVERY_MS);
    } else if (ask.startsWith("end ")) {
      clearInterval(timer);
      await sample(pid);
    }
  };
  return { memory, onMemoryAsk };
}

/** The documents' list, from the TypeScript the page shares (this Node runs no TypeScript itself). */
async function hostileDocuments() {
  const bundled = await build({ entryPoints: [join(uiDir, "bench/hostile-documents.ts")], bundle: true, format: "esm", write: false });
  const source = Buffer.from(bundled.outputFiles[0].text).toString("base64");
  return (await import(`data:text/javascript;base64,${source}`)).HOSTILE_DOCUMENTS;
}

const HOSTILE_DOCUMENTS = await hostileDocuments();
const wanted = (process.env.BENCH_ONLY ?? "").split(",").filter((name) => name !== "");

const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-hostile-bench-"));
const rows = [];
try {
  for (const { name } of HOSTILE_DOCUMENTS) {
    if (wanted.length > 0 && !wanted.some((part) => name.includes(part))) continue;
    const { memory, onMemoryAsk } = memoryFollower();
    const scripts = `<script>window.benchOnly = ${JSON.stringify(name)};</script>`;
    const url = await writePage(outDir, "bench/hostile-preview-page.ts", { ...PAGE, scripts });
    try {
      const [result] = await runBrowser(url, join(outDir, "console.log"), { timeoutMs: RUN_TIMEOUT_MS, onMemoryAsk });
      rows.push({ ...result, peak: memory.peak, after: memory.last });
    } catch (error) {
      rows.push({ name, failed: String(error), peak: memory.peak, after: memory.last });
    }
    const row = rows.at(-1);
    console.error(`  done: ${name} (${row.failed ?? `${Math.round(row.whole)} ms`})`);
  }
} finally {
  await rm(outDir, { recursive: true, force: true });
}

const ms = (value) => (value === undefined ? "-" : Math.round(value).toLocaleString("en")).padStart(9);
console.log("Hostile documents rendered alone in a split view, in the web view (WebKitGTK); times in ms, memory in MB:");
const columns = ["render", "1st frame", "whole", "no frame", "input", "PSS peak", "PSS after", "lexing"];
console.log(`  ${"document".padEnd(38)} ${columns.map((column) => column.padStart(9)).join(" ")}`);
for (const row of rows) {
  const tail = row.failed ? `  ${row.failed}` : row.finished === "no" ? "  (not finished)" : "";
  const lexing = typeof row.lexing === "number" ? ms(row.lexing) : "   failed";
  const figures = [row.renderCall, row.firstFrame, row.whole, row.longestGap, row.longestInput, row.peak, row.after].map(ms);
  console.log(`  ${row.name.padEnd(38)} ${figures.join(" ")} ${lexing}${tail}`);
}
console.log("render: the render call; 1st frame: until the first frame after it is drawn; whole: until the whole");
console.log("document is shown; no frame: the longest time without a frame meanwhile; input: the longest wait of a");
console.log("task posted every 50 ms (what input would have waited); lexing: the converter's lexing of the text alone,");
console.log("timed after the render (the lexer's own share of it). The machine's cores are shared: figures vary by a");
console.log("quarter from run to run. Targets: input < 1,000, no frame < 100, PSS < 1,024.");
