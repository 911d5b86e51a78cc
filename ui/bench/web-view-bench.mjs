// Runs a benchmark page in the system's web view (WebKitGTK MiniBrowser on a virtual
// display): the page reports through console lines "BENCH {json}", "BENCH-DONE" or
// "BENCH-FAILED …".
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import { readdir, readFile, writeFile } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "esbuild";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
/** A 1 MB render in a web view takes seconds; the whole run stays well below this. */
const RUN_TIMEOUT_MS = 10 * 60 * 1000;

export const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");

async function pageStyles() {
  const stylesDir = join(uiDir, "styles");
  const names = (await readdir(stylesDir)).filter((name) => name.endsWith(".css")).sort();
  const own = await Promise.all(names.map((name) => readFile(join(stylesDir, name), "utf8")));
  const katexCss = pathToFileURL(join(uiDir, "node_modules/katex/dist/katex.min.css")).href;
  return { katexCss, own: own.join("\n") };
}

/**
 * Bundles `entry` (below ui/) into a page with the page's styles, `css` and `body`, and `scripts`
 * (HTML) before the bundle; answers its URL. The conversion worker is bundled beside it, where
 * the preview looks for it.
 */
export async function writePage(outDir, entry, { css = "", body = "", scripts = "" }) {
  await build({
    entryPoints: { bench: join(uiDir, entry), "conversion-worker": join(uiDir, "src/preview/conversion-worker-main.ts") },
    bundle: true,
    format: "esm",
    outdir: outDir,
    logLevel: "warning",
  });
  const { katexCss, own } = await pageStyles();
  const html = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="${katexCss}">
<style>${own}
${css}
</style></head>
<body>${body}
${scripts}
<script type="module" src="bench.js"></script></body></html>`;
  const page = join(outDir, "index.html");
  await writeFile(page, html);
  return pathToFileURL(page).href;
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
export async function webViewPss(root) {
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

const POLL_MS = 500;

function shellQuote(text) {
  return `'${text.replace(/'/g, "'\\''")}'`;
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

/** The environment with the painting the app itself chooses: CPU painting where no GPU render node is. */
function appPaintingEnv() {
  let hasRenderNode = false;
  try {
    hasRenderNode = readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));
  } catch {
    // No /dev/dri at all.
  }
  return hasRenderNode ? process.env : { WEBKIT_SKIA_ENABLE_CPU_RENDERING: "1", ...process.env };
}

/**
 * Opens `url` in the web view and answers the reported figures once the page says it is done.
 * Each "BENCH-PSS name" line the page writes calls `onMemoryAsk(name, browserPid)` once.
 */
export function runBrowser(url, logFile, { timeoutMs = RUN_TIMEOUT_MS, onMemoryAsk = async () => {} } = {}) {
  // Output goes to a file: through a pipe the browser's console lines never arrived.
  const command = [
    "exec xvfb-run -a -s '-screen 0 1400x900x24' stdbuf -oL",
    MINIBROWSER,
    "--enable-write-console-messages-to-stdout=true",
    "--allow-file-access-from-file-urls=true",
    shellQuote(url),
    `> ${shellQuote(logFile)} 2>&1`,
  ].join(" ");
  const child = spawn("sh", ["-c", command], { detached: true, stdio: "ignore", env: appPaintingEnv() });
  const started = Date.now();
  let memoryAsksAnswered = 0;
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
      for (const name of memoryAsks.slice(memoryAsksAnswered)) {
        memoryAsksAnswered += 1;
        await onMemoryAsk(name, child.pid);
      }
      if (outcome === "done") finish(() => resolve(results));
      else if (outcome) finish(() => reject(new Error(outcome)));
      else if (Date.now() - started > timeoutMs) finish(() => reject(new Error("benchmark page timed out")));
    }, POLL_MS);
  });
}


/** Prints the figures of one run, one line each. */
export function printFigures(title, results) {
  console.log(title);
  for (const { name, mean, median, max, runs } of results) {
    console.log(`  ${name.padEnd(58)} mean ${mean.toFixed(1).padStart(8)} ms  median ${median.toFixed(1).padStart(8)} ms  max ${max.toFixed(1).padStart(8)} ms  (${runs} runs)`);
  }
}
