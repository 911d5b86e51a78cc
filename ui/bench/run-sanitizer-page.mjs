// Runs bench/sanitizer-page.ts (the sanitiser's hostile and kept cases, every hostile element
// clicked) in the system's web view and prints one line per case; exits with 1 when any case
// fails, so a document markup that survives is loud.
// Run: node bench/run-sanitizer-page.mjs
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runBrowser, writePage } from "./web-view-bench.mjs";

/** Some two hundred cases with a short wait after each one's clicks. */
const RUN_TIMEOUT_MS = 5 * 60 * 1000;

const PAGE = {
  css: `html, body { height: 100%; margin: 0; }
#preview-pane { height: 100vh; width: 800px; overflow: hidden; }`,
  body: '<div id="preview-pane"></div>',
};

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-sanitizer-page-"));
let failed = 0;
try {
  const results = await runBrowser(await writePage(outDir, "bench/sanitizer-page.ts", PAGE), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
  });
  for (const { name, outcome } of results) {
    const ok = outcome === "ok";
    if (!ok) failed += 1;
    console.log(ok ? `ok    ${name}` : `FAIL  ${name}: ${outcome}`);
  }
  console.log(`${results.length - failed} of ${results.length} cases passed in the web view (WebKitGTK).`);
  if (results.length === 0) failed = 1;
} catch (error) {
  console.log(`FAIL  the page did not finish: ${error instanceof Error ? error.message : String(error)}`);
  failed = 1;
} finally {
  await rm(outDir, { recursive: true, force: true });
}
process.exitCode = failed > 0 ? 1 : 0;
