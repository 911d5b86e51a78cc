// Runs bench/preview-page.ts in the system's web view (WebKitGTK MiniBrowser
// on a virtual display) and prints the figures.
// Run: node bench/run-preview-page.mjs
import { spawn } from "node:child_process";
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { build } from "esbuild";

const MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser";
/** A 1 MB render in a web view takes seconds; the whole run stays well below this. */
const RUN_TIMEOUT_MS = 10 * 60 * 1000;

const uiDir = join(dirname(fileURLToPath(import.meta.url)), "..");

async function pageStyles() {
  const stylesDir = join(uiDir, "styles");
  const names = (await readdir(stylesDir)).filter((name) => name.endsWith(".css")).sort();
  const own = await Promise.all(names.map((name) => readFile(join(stylesDir, name), "utf8")));
  const katexCss = pathToFileURL(join(uiDir, "node_modules/katex/dist/katex.min.css")).href;
  return { katexCss, own: own.join("\n") };
}

async function writePage(outDir) {
  await build({
    entryPoints: [join(uiDir, "bench/preview-page.ts")],
    bundle: true,
    format: "esm",
    outfile: join(outDir, "bench.js"),
    logLevel: "warning",
  });
  const { katexCss, own } = await pageStyles();
  const html = `<!doctype html>
<html><head><meta charset="utf-8">
<link rel="stylesheet" href="${katexCss}">
<style>${own}
html, body { height: 100%; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }
</style></head>
<body><div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>
<script type="module" src="bench.js"></script></body></html>`;
  const page = join(outDir, "index.html");
  await writeFile(page, html);
  return pathToFileURL(page).href;
}

const POLL_MS = 500;

function shellQuote(text) {
  return `'${text.replace(/'/g, "'\\''")}'`;
}

/** Reads the "BENCH" lines the page writes to its console (the browser's output, sent to `logFile`). */
function parseConsole(text) {
  const results = [];
  let outcome = null;
  for (const line of text.split("\n")) {
    const marker = line.indexOf("BENCH");
    if (marker < 0) continue;
    const message = line.slice(marker);
    if (message.startsWith("BENCH-DONE")) outcome = "done";
    else if (message.startsWith("BENCH-FAILED")) outcome = message;
    else if (message.startsWith("BENCH ")) results.push(JSON.parse(message.slice(6)));
  }
  return { results, outcome };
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
      const { results, outcome } = parseConsole(text);
      if (outcome === "done") finish(() => resolve(results));
      else if (outcome) finish(() => reject(new Error(outcome)));
      else if (Date.now() - started > RUN_TIMEOUT_MS) finish(() => reject(new Error("benchmark page timed out")));
    }, POLL_MS);
  });
}

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-preview-bench-"));
try {
  const results = await runBrowser(await writePage(outDir), join(outDir, "console.log"));
  console.log("Preview figures in the web view (WebKitGTK):");
  for (const { name, mean, median, max, runs } of results) {
    console.log(`  ${name.padEnd(44)} mean ${mean.toFixed(1).padStart(8)} ms  median ${median.toFixed(1).padStart(8)} ms  max ${max.toFixed(1).padStart(8)} ms  (${runs} runs)`);
  }
  console.log("Target: 200 KB keystroke to preview under 50 ms.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
