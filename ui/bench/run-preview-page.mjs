// Runs bench/preview-page.ts in the system's web view (WebKitGTK MiniBrowser
// on a virtual display) with the real diagram library and prints the figures,
// with the memory (PSS) of the web view's processes when the page asks.
// Run: node bench/run-preview-page.mjs   (BENCH_ONLY="20 KB,200 KB" for some documents)
import { spawn } from "node:child_process";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "esbuild";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
/** Four documents up to 5 MB, each typed into in two views and three places; the whole run stays well below this. */
const RUN_TIMEOUT_MS = 30 * 60 * 1000;

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");

async function pageStyles() {
  const stylesDir = join(uiDir, "styles");
  const names = (await readdir(stylesDir)).filter((name) => name.endsWith(".css")).sort();
  const own = await Promise.all(names.map((name) => readFile(join(stylesDir, name), "utf8")));
  const katexCss = pathToFileURL(join(uiDir, "node_modules/katex/dist/katex.min.css")).href;
  const mermaidJs = pathToFileURL(join(uiDir, "node_modules/mermaid/dist/mermaid.min.js")).href;
  return { katexCss, mermaidJs, own: own.join("\n") };
}

async function writePage(outDir) {
  await build({
    entryPoints: [join(uiDir, "bench/preview-page.ts")],
    bundle: true,
    format: "esm",
    outfile: join(outDir, "bench.js"),
    logLevel: "warning",
  });
  const { katexCss, mermaidJs, own } = await pageStyles();
  const html = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="${katexCss}">
<style>${own}
html, body { height: 100%; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }
</style></head>
<body><div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>
<script>window.benchOnly = ${JSON.stringify(process.env.BENCH_ONLY ?? "")};</script>
<script src="${mermaidJs}"></script>
<script type="module" src="bench.js"></script></body></html>`;
  const page = join(outDir, "index.html");
  await writeFile(page, html);
  return pathToFileURL(page).href;
}

const POLL_MS = 500;

function shellQuote(text) {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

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

/** Reads the "BENCH" lines the page writes to its console (the browser's output, sent to `logFile`). */
function parseConsole(text) {
  const results = [];
  const memoryAsks = [];
  let outcome = null;
  for (const line of text.split("\n")) {
    const marker = line.indexOf("BENCH");
    if (marker < 0) continue;
    const message = line.slice(marker);
    if (message.startsWith("BENCH-DONE")) outcome = "done";
    else if (message.startsWith("BENCH-FAILED")) outcome = message;
    else if (message.startsWith("BENCH-PSS ")) memoryAsks.push(message.slice(10).trim());
    else if (message.startsWith("BENCH ")) results.push(JSON.parse(message.slice(6)));
  }
  return { results, memoryAsks, outcome };
}

function runBrowser(url, logFile) {
  // Output goes to a file: through a pipe the browser's console lines never arrived.
  const command = [
    "exec xvfb-run -a -s '-screen 0 1400x900x24' stdbuf -oL",
    MINIBROWSER,
    "--enable-write-console-messages-to-stdout=true",
    "--allow-file-access-from-file-urls=true",
    shellQuote(url),
    `> ${shellQuote(logFile)} 2>&1`,
  ].join(" ");
  const child = spawn("sh", ["-c", command], { detached: true, stdio: "ignore" });
  const started = Date.now();
  const memory = [];
  return new Promise((resolve, reject) => {
    const finish = (settle) => {
      clearInterval(poll);
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {
        // already gone
      }
      settle();
    };
    const poll = setInterval(async () => {
      const text = await readFile(logFile, "utf8").catch(() => "");
      const { results, memoryAsks, outcome } = parseConsole(text);
      for (const name of memoryAsks.slice(memory.length)) memory.push({ name, pss: await webViewPss(child.pid) });
      if (outcome === "done") finish(() => resolve({ results, memory }));
      else if (outcome) finish(() => reject(new Error(outcome)));
      else if (Date.now() - started > RUN_TIMEOUT_MS) finish(() => reject(new Error("benchmark page timed out")));
    }, POLL_MS);
  });
}

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-preview-bench-"));
try {
  const { results, memory } = await runBrowser(await writePage(outDir), join(outDir, "console.log"));
  console.log("Preview figures in the web view (WebKitGTK, real diagrams):");
  for (const { name, mean, median, max, runs } of results) {
    console.log(`  ${name.padEnd(72)} median ${median.toFixed(1).padStart(8)} ms  mean ${mean.toFixed(1).padStart(8)} ms  max ${max.toFixed(1).padStart(8)} ms  (${runs})`);
  }
  console.log("Memory of the web view's processes (PSS):");
  for (const { name, pss } of memory) console.log(`  ${name.padEnd(72)} ${pss.toFixed(0).padStart(6)} MB`);
  console.log("Targets: keystroke to paint in the split view 20 KB < 16 ms, 200 KB < 50 ms, 1 MB < 100 ms;");
  console.log("5 MB editor within 1.5x the edit view, preview shown within 1 s; PSS after 1,000 keys within 15%.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
