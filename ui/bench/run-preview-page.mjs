// Runs bench/preview-page.ts in the system's web view (WebKitGTK MiniBrowser
// on a virtual display) with the real diagram library and prints the figures,
// with the memory (PSS) of the web view's processes when the page asks.
// Run: node bench/run-preview-page.mjs   (BENCH_ONLY="20 KB,200 KB" for some documents)
import { mkdtemp, readdir, readFile, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

import { runBrowser, uiDir, webViewPss, writePage } from "./web-view-bench.mjs";

/** Four documents up to 5 MB, each typed into in two views and three places; the whole run stays well below this. */
const RUN_TIMEOUT_MS = 30 * 60 * 1000;

/** Where installed packages keep their documentation; its Markdown files make the real documents. */
const PACKAGE_DOCS = "/usr/share/doc";
/** The real documents' sizes, by the names the page gives them. */
const REAL_DOCUMENTS = { "50 KB real": 50 * 1024, "1 MB real": 1024 * 1024, "5 MB real": 5 * 1024 * 1024 };

/** Every Markdown file below `dir`, in a fixed order (so runs on one machine type the same text). */
async function markdownFiles(dir) {
  const found = [];
  for (const entry of (await readdir(dir, { withFileTypes: true })).sort((a, b) => (a.name < b.name ? -1 : 1))) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) found.push(...(await markdownFiles(path)));
    else if (entry.isFile() && entry.name.endsWith(".md")) found.push(path);
  }
  return found;
}

/**
 * The installed packages' READMEs and manuals joined into a document of at least `bytes`, whole
 * files from the first on (read over again when they hold less): a file cut short could end
 * inside a comment or a fence, which no real document does. Line breaks are the editor's, which
 * gives the preview its text with line feeds only.
 */
async function realDocument(files, texts, bytes) {
  const parts = [];
  let size = 0;
  for (let i = 0; size < bytes; i++) {
    const text = texts[i % texts.length];
    parts.push(text);
    size += text.length + 2;
  }
  return { text: parts.join("\n\n"), files: Math.min(parts.length, files.length) };
}

/** Writes the real documents where the page loads them; answers a line saying what they are made of. */
async function writeRealDocuments(outDir) {
  const files = await markdownFiles(PACKAGE_DOCS);
  if (files.length === 0) throw new Error(`no Markdown under ${PACKAGE_DOCS} to make the real documents of`);
  const texts = await Promise.all(files.map(async (file) => (await readFile(file, "utf8")).replace(/\r\n?/g, "\n")));
  const documents = {};
  const made = [];
  for (const [name, bytes] of Object.entries(REAL_DOCUMENTS)) {
    const { text, files: used } = await realDocument(files, texts, bytes);
    documents[name] = text;
    made.push(`${name}: ${used} files`);
  }
  await writeFile(join(outDir, "real-documents.js"), `window.benchRealDocuments = ${JSON.stringify(documents)};\n`);
  return `Real documents: the Markdown of installed packages under ${PACKAGE_DOCS} joined in name order (${made.join(", ")}).`;
}

const PAGE = {
  css: `html, body { height: 100%; }
#bench-panes { display: flex; height: 100vh; }
#editor-pane, #preview-pane { flex: 1 1 0; min-width: 0; overflow: hidden; }`,
  body: '<div id="bench-panes"><div id="editor-pane"></div><div id="preview-pane"></div></div>',
  scripts: `<script>window.benchOnly = ${JSON.stringify(process.env.BENCH_ONLY ?? "")};</script>
<script src="${pathToFileURL(join(uiDir, "node_modules/mermaid/dist/mermaid.min.js")).href}"></script>
<script src="real-documents.js"></script>`,
};

/** The large documents' targets for a keystroke, keystroke to preview shown, in ms. */
const PREVIEW_SHOWN_TARGET_MS = { "1 MB": 50, "1 MB real": 50, "5 MB": 100, "5 MB real": 100 };
/** The editor in the split view within this many times its edit-view figure. */
const EDITOR_SHARE_TARGET = 1.2;
const FIRST_SCREENFUL_TARGET_MS = 150;
const FRAME_GAP_TARGET_MS = 50;
/** PSS after closing a document's tab within this share of where it was before opening it. */
const CLOSED_PSS_TARGET = 0.15;
/** PSS with the 5 MB document open within this many times that with the 50 KB one. */
const OPEN_PSS_TARGET = 1.5;

function fixed(value) {
  return value === undefined ? "-" : value.toFixed(1);
}

/** The targets for large documents, each beside the same run's figure and its edit-view figure. */
function printTargets(results, memory) {
  const median = (name) => results.find((result) => result.name === name)?.median;
  console.log("Targets beside this run's figures (medians; the edit view's figure of the same run in brackets):");
  for (const [doc, target] of Object.entries(PREVIEW_SHOWN_TARGET_MS)) {
    const first = median(`${doc}: first full render, first screenful drawn`);
    if (first === undefined) continue;
    const gap = median(`${doc}: first full render, longest time without a frame meanwhile`);
    const opening = median(`${doc} edit view: opening, first frame drawn`);
    console.log(`  ${doc}, opening in the split view: first screenful drawn ${fixed(first)} ms (target < ${FIRST_SCREENFUL_TARGET_MS}; [${fixed(opening)}]), longest gap without a frame ${fixed(gap)} ms (target < ${FRAME_GAP_TARGET_MS})`);
    for (const where of ["start", "middle", "end"]) {
      const shown = median(`${doc} split view, typing at the ${where}: keystroke to preview shown`);
      const split = median(`${doc} split view, typing at the ${where}: keystroke to editor drawn`);
      const edit = median(`${doc} edit view, typing at the ${where}: keystroke to editor drawn`);
      const nodes = median(`${doc} split view, typing at the ${where}: preview nodes replaced per keystroke`);
      const share = split !== undefined && edit ? `${(split / edit).toFixed(2)}x` : "-";
      console.log(`  ${doc}, typing at the ${where}: preview shown ${fixed(shown)} ms (target < ${target}), editor drawn ${fixed(split)} ms = ${share} [${fixed(edit)}] (target <= ${EDITOR_SHARE_TARGET}x), ${fixed(nodes)} nodes replaced`);
    }
  }
  const pss = (name) => memory.find((entry) => entry.name === name)?.pss;
  for (const doc of Object.keys(REAL_DOCUMENTS)) {
    const before = pss(`${doc}: before opening`);
    const closed = pss(`${doc}: after closing`);
    if (before === undefined || closed === undefined) continue;
    const grown = ((closed - before) / before) * 100;
    console.log(`  ${doc}, closing its tab: PSS ${closed.toFixed(0)} MB against ${before.toFixed(0)} MB before opening, ${grown.toFixed(0)} % (target within ${CLOSED_PSS_TARGET * 100} %)`);
  }
  const large = pss("5 MB real: open in the split view");
  const small = pss("50 KB real: open in the split view");
  if (large !== undefined && small !== undefined) {
    console.log(`  5 MB real open in the split view: PSS ${large.toFixed(0)} MB = ${(large / small).toFixed(2)}x the 50 KB one's ${small.toFixed(0)} MB (target <= ${OPEN_PSS_TARGET}x)`);
  }
}

// BENCH_TMPDIR: a scratch folder other than the shared temporary folder, when that one is cleaned up under the run.
const outDir = await mkdtemp(join(process.env.BENCH_TMPDIR ?? tmpdir(), "tessoly-preview-bench-"));
try {
  const realNote = await writeRealDocuments(outDir);
  const memory = [];
  const results = await runBrowser(await writePage(outDir, "bench/preview-page.ts", PAGE), join(outDir, "console.log"), {
    timeoutMs: RUN_TIMEOUT_MS,
    onMemoryAsk: async (name, browserPid) => memory.push({ name, pss: await webViewPss(browserPid) }),
  });
  console.log("Preview figures in the web view (WebKitGTK, real diagrams):");
  for (const { name, mean, median, max, runs, unit = "ms" } of results) {
    const unitText = unit.padEnd(5);
    console.log(`  ${name.padEnd(72)} median ${median.toFixed(1).padStart(8)} ${unitText} mean ${mean.toFixed(1).padStart(8)} ${unitText} max ${max.toFixed(1).padStart(8)} ${unitText} (${runs})`);
  }
  console.log("Memory of the web view's processes (PSS):");
  for (const { name, pss } of memory) console.log(`  ${name.padEnd(72)} ${pss.toFixed(0).padStart(6)} MB`);
  printTargets(results, memory);
  console.log(realNote);
  console.log("Keystrokes come at spread moments within a frame; each figure ends where the frame drawing it has done");
  console.log("its work (callbacks, layout, paint), which the display shows at its next refresh.");
  console.log("Targets: keystroke to the editor drawn in the split view 20 KB < 16 ms, 200 KB < 50 ms, 1 MB < 100 ms;");
  console.log("5 MB editor within 1.5x the edit view, preview shown within 1 s; PSS after 1,000 keys within 15%.");
} finally {
  await rm(outDir, { recursive: true, force: true });
}
