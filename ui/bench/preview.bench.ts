// @vitest-environment happy-dom
// Preview speed: one full render of a large document, and one keystroke in
// the split view carried through the editor into the preview.
// Run: npx vitest bench --run bench/preview.bench.ts
import { afterAll, beforeAll, bench, describe } from "vitest";
import { CodeEditor as Editor } from "../src/editor/code-editor";
import { Preview } from "../src/preview";
import { convertMarkdown } from "../src/preview/markdown-renderer";
import { buildDocument, ONE_MB, SPLIT_DOC_BYTES } from "./bench-documents";

function pane(): HTMLElement {
  const element = document.createElement("div");
  document.body.appendChild(element);
  return element;
}

const samples = new Map<string, number[]>();
const warmUpRuns = new Map<string, number>();

function timed(name: string, warmUp: number, work: () => void): void {
  warmUpRuns.set(name, warmUp);
  const start = performance.now();
  work();
  const list = samples.get(name) ?? [];
  list.push(performance.now() - start);
  samples.set(name, list);
}

function summary(name: string, values: number[]): string {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  const median = sorted[sorted.length >> 1];
  return `${name.padEnd(58)} mean ${mean.toFixed(1).padStart(8)} ms   median ${median.toFixed(1).padStart(8)} ms   (${sorted.length} runs)`;
}

beforeAll(() => {
  // Diagrams are not part of the measurement: the stand-in never finishes drawing.
  window.mermaid = { initialize: () => undefined, render: () => new Promise(() => undefined) };
});

afterAll(() => {
  console.log("\nPreview figures (the DOM stages run on the test DOM, far slower than the web view):");
  for (const [name, values] of samples) console.log(summary(name, values.slice(warmUpRuns.get(name) ?? 0)));
  console.log("Target: keystroke to preview on 200 KB under 50 ms.");
});

// Few iterations and no minimum time: one 1 MB render on the test DOM takes seconds.
const LARGE = { iterations: 3, warmupIterations: 1, time: 0, warmupTime: 0 };
const SMALL = { iterations: 15, warmupIterations: 3, time: 0, warmupTime: 0 };

describe("1 MB document: 200 code blocks, 100 math expressions, 10 diagrams (not drawn)", () => {
  const largeDocument = buildDocument(ONE_MB, 200, 100, 10);
  const preview = new Preview(pane());
  const size = `${(largeDocument.length / 1024).toFixed(0)} KiB`;

  bench(`conversion only (math, Markdown, highlighting), ${size}`, () => {
    timed(`1 MB conversion only (${size})`, LARGE.warmupIterations, () => convertMarkdown(largeDocument));
  }, LARGE);

  bench(`full render, ${size}`, () => {
    timed(`1 MB full render (${size})`, LARGE.warmupIterations, () => preview.render(largeDocument, "/workspace/docs"));
  }, LARGE);

  afterAll(() => preview.clear());
});

describe("200 KB document in the split view", () => {
  const splitDocument = buildDocument(SPLIT_DOC_BYTES, 40, 20, 2);
  const size = `${(splitDocument.length / 1024).toFixed(0)} KiB`;
  const splitPreview = new Preview(pane());
  const editor = new Editor(pane(), { editorFont: "Consolas", fontSize: 14, ligatures: false });
  editor.setContent(splitDocument);
  editor.onContentChange((text) => splitPreview.render(text, "/workspace/docs"));
  const typingAt = Math.floor(splitDocument.length / 2);
  let typed = 0;

  bench(`conversion only, ${size}`, () => {
    timed(`200 KB conversion only (${size})`, SMALL.warmupIterations, () => convertMarkdown(editor.getContent()));
  }, SMALL);

  bench(`keystroke to preview, ${size}`, () => {
    timed(`200 KB keystroke to preview (${size})`, SMALL.warmupIterations, () => {
      editor.view.dispatch({ changes: { from: typingAt + typed, insert: "x" }, userEvent: "input.type" });
    });
    typed++;
  }, SMALL);
});
