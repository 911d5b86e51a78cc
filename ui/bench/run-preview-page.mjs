// Runs bench/preview-page.ts in the system's web view (WebKitGTK MiniBrowser
// on a virtual display) and prints the figures.
// Run: node bench/run-preview-page.mjs
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { printFigures, runBrowser, writePage } from "./web-view-bench.mjs";

const PAGE = {
  css: `html, body { height: 100%; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }`,
  body: '<div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>',
};

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-preview-bench-"));
try {
  const results = await runBrowser(await writePage(outDir, "bench/preview-page.ts", PAGE), join(outDir, "console.log"));
  printFigures("Preview figures in the web view (WebKitGTK):", results);
  console.log("Target: 200 KB keystroke to preview under 50 ms.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
