// Runs bench/hostile-lexing-page.ts in the system's web view (WebKitGTK MiniBrowser on a virtual
// display) and prints, per hostile document, the math pre-pass and lexing times at two sizes.
// Run: node bench/run-hostile-lexing.mjs
//   HOSTILE_ONLY="*a,[a](<"  some documents only (names as in bench/hostile-documents.ts)
//   HOSTILE_CONVERTERS=bounded,unbounded   also (or only) the converter with marked's own
//                            tokenizers ("marked"; the shared rule tuning applies to both), which
//                            takes an hour: some of its figures grow with the square of the size
//   HOSTILE_SIZES=50000,200000
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { runBrowser, writePage } from "./web-view-bench.mjs";

/** The unbounded converter needs up to a minute per document; the whole run stays below this. */
const RUN_TIMEOUT_MS = 3 * 60 * 60 * 1000;
const TARGET_MS = 100;

const options = {
  only: process.env.HOSTILE_ONLY ? process.env.HOSTILE_ONLY.split(",") : [],
  sizes: (process.env.HOSTILE_SIZES ?? "50000,200000").split(",").map(Number),
  converters: (process.env.HOSTILE_CONVERTERS ?? "bounded").split(","),
};

function cell(value) {
  if (value === undefined) return "".padStart(9);
  if (typeof value !== "number") return value.slice(0, 9).padStart(9);
  return `${value < 10 ? value.toFixed(1) : value.toFixed(0)}`.padStart(9);
}

function kilobytes(size) {
  return `${Math.round(size / 1000)} KB`;
}

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-hostile-lexing-"));
try {
  const page = { scripts: `<script>window.hostileLexing = ${JSON.stringify(options)};</script>` };
  const results = await runBrowser(await writePage(outDir, "bench/hostile-lexing-page.ts", page), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
  });
  const columns = [
    ...options.sizes.map((size) => [`math ${size}`, `math ${kilobytes(size)}`]),
    ...options.converters.flatMap((name) => options.sizes.map((size) => [`${name} ${size}`, `${name === "bounded" ? "lex" : "marked"} ${kilobytes(size)}`])),
  ];
  console.log("Lexing hostile documents in the web view (WebKitGTK), ms; 'marked' is the page's converter with marked's own tokenizers:");
  console.log(`  ${"document".padEnd(24)}${columns.map(([, title]) => title.padStart(11)).join("")}`);
  const over = [];
  for (const { name, figures } of results) {
    console.log(`  ${name.padEnd(24)}${columns.map(([key]) => `  ${cell(figures[key])}`).join("")}`);
    for (const size of options.sizes) {
      const lex = figures[`bounded ${size}`];
      if (lex !== undefined && (typeof lex !== "number" || lex >= TARGET_MS)) over.push(`${name} at ${kilobytes(size)}: ${cell(lex).trim()}`);
    }
  }
  if (options.converters.includes("bounded")) {
    console.log(`Target: lexing every document well under ${TARGET_MS} ms at 100 to 200 KB.`);
    console.log(over.length === 0 ? "Every document is within it." : `Over it: ${over.join("; ")}`);
  }
  console.log("Other work on the machine makes single figures noisy; run again before reading much into one.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
