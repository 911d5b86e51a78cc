// Runs bench/hostile-page.ts in the system's web view (WebKitGTK MiniBrowser on a virtual
// display) and prints, per document, how the page fared while the preview converted it, with
// the web view's peak memory meanwhile.
// Run: node bench/run-hostile-page.mjs   (BENCH_ONLY="emphasis,quotes" for some documents)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { runBrowser, webViewPss, writePage } from "./web-view-bench.mjs";

/** Every document settles within seconds; a page that hangs is stopped well before this. */
const RUN_TIMEOUT_MS = 15 * 60 * 1000;
/** How often the web view's memory is read while a document is converted. */
const MEMORY_SAMPLE_MS = 100;
const TARGETS = "Targets: no frame gap over 100 ms, input answered within 1 s, the web view under 1 GB, for every document.";

const PAGE = {
  css: "html, body { height: 100%; } #preview-pane { height: 100vh; width: 700px; overflow: hidden; }",
  body: '<div id="preview-pane"></div>',
  scripts: `<script>window.benchOnly = ${JSON.stringify(process.env.BENCH_ONLY ?? "")};</script>`,
};

/** The highest PSS of the web view between two asks of the page ("BENCH-PSS name" after each document). */
function peakMemory() {
  const peaks = new Map();
  let browserPid = null;
  let peak = 0;
  let sampling = false;
  const timer = setInterval(async () => {
    if (browserPid === null || sampling) return;
    sampling = true;
    peak = Math.max(peak, await webViewPss(browserPid));
    sampling = false;
  }, MEMORY_SAMPLE_MS);
  return {
    peaks,
    onMemoryAsk: async (name, pid) => {
      browserPid = pid;
      peaks.set(name, Math.max(peak, await webViewPss(pid)));
      peak = 0;
    },
    stop: () => clearInterval(timer),
  };
}

const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-hostile-bench-"));
const memory = peakMemory();
try {
  const results = await runBrowser(await writePage(outDir, "bench/hostile-page.ts", PAGE), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
    onMemoryAsk: memory.onMemoryAsk,
  });
  console.log("Hostile documents in the web view (WebKitGTK, the real conversion worker):");
  for (const row of results) {
    if (row.name === "worker start") {
      console.log(`  Starting the worker takes the page ${row.startCallMs} ms; it answers a small text after ${row.answeredMs} ms.`);
      continue;
    }
    const pss = memory.peaks.get(row.name);
    console.log(`  ${row.name}`);
    console.log(
      `    render call ${row.renderCallMs} ms, first frame after ${row.firstFrameMs} ms, longest without a frame ${row.longestGapMs} ms,` +
        ` input probe late by ${row.longestInputDelayMs} ms at most, settled after ${row.settledMs} ms: ${row.shows};` +
        ` web view at most ${pss === undefined ? "-" : pss.toFixed(0)} MB`,
    );
  }
  console.log("The input probe asks for a turn every 50 ms until the preview settles; its lateness is how long a key would wait.");
  console.log(TARGETS);
} finally {
  memory.stop();
  await rm(outDir, { recursive: true, force: true });
}
