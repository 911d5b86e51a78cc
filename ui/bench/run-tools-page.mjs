// Runs bench/tools-page.ts (outline, picker, search results, split and merge) in the system's
// web view and prints the figures beside their targets.
// Run: node bench/run-tools-page.mjs
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { printFigures, runBrowser, writePage } from "./web-view-bench.mjs";

const PAGE = {
  css: `html, body { height: 100%; }
#bench-main { display: flex; height: 100vh; }
#sidebar { width: 260px; display: flex; flex-direction: column; overflow: hidden; }
#editor-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }`,
  body: `<div id="bench-main"><div id="sidebar"></div><div id="editor-pane"></div><div id="outline-pane"></div></div>
<div id="quick-picker"></div>`,
};

const TARGETS = [
  "outline share of an edit changing no heading (1 MB, 2,000 headings): under 16 ms",
  "outline share of an edit adding a heading: under 50 ms",
  "picker keystroke over 20,000 files: under 16 ms",
  "drawing 500 search results: under 50 ms",
  "splitOnHeading of 8 MB with 5,000 sections, and the merge back: under 100 ms each",
];

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-tools-bench-"));
try {
  const results = await runBrowser(await writePage(outDir, "bench/tools-page.ts", PAGE), join(outDir, "console.log"));
  printFigures("Page tool figures in the web view (WebKitGTK):", results);
  console.log(`Targets:\n${TARGETS.map((target) => `  ${target}`).join("\n")}`);
} finally {
  await rm(outDir, { recursive: true, force: true });
}
