// The preview benchmark as a page, run in the real web view by
// run-preview-page.mjs. Reports through console lines starting "BENCH ".
import { Editor } from "../src/editor";
import { Preview } from "../src/preview";
import { convertMarkdown } from "../src/preview/markdown-renderer";
import { buildDocument, ONE_MB, SPLIT_DOC_BYTES } from "./bench-documents";
import { measure as measureRuns, report } from "./page-timing";

const FULL_RENDER_RUNS = 3;
const KEYSTROKE_RUNS = 20;

function progress(text: string): void {
  console.log(`BENCH-PROGRESS ${text}`);
}

const showRun = (run: number, milliseconds: number) => progress(`run ${run}: ${milliseconds.toFixed(1)} ms`);
const measure = (runs: number, work: (run: number) => void) => measureRuns(runs, work, undefined, showRun);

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
