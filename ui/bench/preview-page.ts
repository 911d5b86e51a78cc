// The preview benchmark as a page, run in the real web view by
// run-preview-page.mjs. Reports through console lines starting "BENCH ".
import { Editor } from "../src/editor";
import { Preview } from "../src/preview";
import { convertMarkdown } from "../src/preview/markdown-renderer";
import { buildDocument, ONE_MB, SPLIT_DOC_BYTES } from "./bench-documents";

const FULL_RENDER_RUNS = 3;
const KEYSTROKE_RUNS = 20;
const WARM_UP_RUNS = 1;

function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

function progress(text: string): void {
  console.log(`BENCH-PROGRESS ${text}`);
}

function report(name: string, values: number[]): void {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  console.log(`BENCH ${JSON.stringify({ name, mean, median: sorted[sorted.length >> 1], max: sorted.at(-1), runs: sorted.length })}`);
}

/** Times `work` synchronously and until the frame after it has painted. */
async function measure(runs: number, work: (run: number) => void): Promise<{ sync: number[]; painted: number[] }> {
  const sync: number[] = [];
  const painted: number[] = [];
  for (let run = 0; run < runs + WARM_UP_RUNS; run++) {
    await nextPaint();
    const start = performance.now();
    work(run);
    const afterWork = performance.now();
    await nextPaint();
    if (run < WARM_UP_RUNS) continue;
    progress(`run ${run}: ${(afterWork - start).toFixed(1)} ms`);
    sync.push(afterWork - start);
    painted.push(performance.now() - start);
  }
  return { sync, painted };
}

async function main(): Promise<void> {
  window.mermaid = { initialize: () => undefined, render: () => new Promise(() => undefined) };
  const editorPane = document.getElementById("editor-pane")!;
  const previewPane = document.getElementById("preview-pane")!;
  const editor = new Editor(editorPane, { editorFont: "JetBrains Mono", fontSize: 14, ligatures: false });
  const preview = new Preview(previewPane);

  progress("building documents");
  const large = buildDocument(ONE_MB, 200, 100, 10);
  const convertLarge = await measure(FULL_RENDER_RUNS, () => convertMarkdown(large));
  report("1 MB: conversion only", convertLarge.sync);
  const fullRender = await measure(FULL_RENDER_RUNS, () => preview.render(large, "/workspace/docs"));
  report("1 MB: full render (script)", fullRender.sync);
  report("1 MB: full render to next paint", fullRender.painted);
  preview.clear();

  progress("split view");
  const split = buildDocument(SPLIT_DOC_BYTES, 40, 20, 2);
  editor.setContent(split);
  editor.onContentChange((text) => preview.render(text, "/workspace/docs"));
  preview.render(split, "/workspace/docs");
  const typingAt = Math.floor(split.length / 2);
  const convertSplit = await measure(KEYSTROKE_RUNS, () => convertMarkdown(editor.getContent()));
  report("200 KB: conversion only", convertSplit.sync);
  const keystroke = await measure(KEYSTROKE_RUNS, (run) => {
    editor.view.dispatch({ changes: { from: typingAt + run, insert: "x" }, userEvent: "input.type" });
  });
  report("200 KB: keystroke to preview (script)", keystroke.sync);
  report("200 KB: keystroke to preview, next paint", keystroke.painted);
  console.log("BENCH-DONE");
}

window.addEventListener("error", (event) => console.log(`BENCH-FAILED ${event.message}`));
console.log("BENCH-STARTED");
main().catch((error: unknown) => {
  console.log(`BENCH-FAILED ${String(error)}`);
});
