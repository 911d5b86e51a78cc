// Runs bench/hostile-page.ts in the system's web view (WebKitGTK MiniBrowser on a virtual
// display) and prints, per document, how the page fared while the preview converted it.
// Run: node bench/run-hostile-page.mjs   (BENCH_ONLY="emphasis,quotes" for some documents)
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";

import { runBrowser, writePage } from "./web-view-bench.mjs";

/** Six documents, each settling within seconds; a page that hangs is stopped well before this. */
const RUN_TIMEOUT_MS = 15 * 60 * 1000;

const PAGE = {
  css: "html, body { height: 100%; } #preview-pane { height: 100vh; width: 700px; overflow: hidden; }",
  body: '<div id="preview-pane"></div>',
  scripts: `<script>window.benchOnly = ${JSON.stringify(process.env.BENCH_ONLY ?? "")};</script>`,
};

const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-hostile-bench-"));
try {
  const results = await runBrowser(await writePage(outDir, "bench/hostile-page.ts", PAGE), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
  });
  console.log("Hostile documents in the web view (WebKitGTK, the real conversion worker):");
  for (const row of results) {
    if (row.name === "worker start") {
      console.log(`  Starting the worker takes the page ${row.startCallMs} ms; it answers a small text after ${row.answeredMs} ms.`);
      continue;
    }
    console.log(`  ${row.name}`);
    console.log(
      `    render call ${row.renderCallMs} ms, first frame after ${row.firstFrameMs} ms, longest without a frame ${row.longestGapMs} ms,` +
        ` input probe late by ${row.longestInputDelayMs} ms at most, settled after ${row.settledMs} ms: ${row.shows}`,
    );
  }
  console.log("The input probe asks for a turn every 50 ms until the preview settles; its lateness is how long a key would wait.");
  console.log("Targets: no frame gap over 100 ms, input answered within 1 s, for every document.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
