// The preview benchmark as a page, run in the real web view by
// run-preview-page.mjs with the real diagram library. Reports through console
// lines starting "BENCH "; "BENCH-PSS name" asks the runner to read the
// memory of the web view's processes while the page waits.
import { CodeEditor as Editor } from "../src/editor/code-editor";
import { loadAllLibraries } from "../src/common/library-loader";
import { Preview } from "../src/preview";
import { MathPrePass, preRenderMathSpans } from "../src/preview/math";
import { markdownRenderer } from "../src/preview/markdown-renderer";
import { postTask } from "../src/common/tasks";
import { buildDocument, TYPING_DOCUMENTS, withHandWrittenHtml } from "./bench-documents";

const KEYSTROKE_RUNS = 20;
const WARM_UP_RUNS = 2;
/** Keystrokes typed before memory is read again. */
const MEMORY_KEYSTROKES = 1000;
/** How long the page waits for the runner to read memory (it polls twice a second). */
const PSS_WAIT_MS = 2500;
/** Documents whose memory is followed over many keystrokes (larger ones would take too long). */
const MEMORY_DOCUMENTS = new Set(["20 KB", "200 KB"]);
const FOLDER = "/workspace/docs";

function frame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

/** Resolves in the frame after the next one has been drawn. */
async function nextPaint(): Promise<void> {
  await frame();
  await frame();
}

/**
 * Resolves with the time the next frame's work (its callbacks, style, layout and paint) is
 * done: a task posted from a frame callback runs after that frame. Called before a keystroke,
 * its callback runs first among that frame's.
 */
function frameDone(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(() => postTask(() => resolve(performance.now()))));
}

/** Where in its frame a keystroke arrives: spread over the frame, as a typist's keys are. */
function keyDelay(run: number): number {
  return (run * 7) % 16;
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function progress(text: string): void {
  console.log(`BENCH-PROGRESS ${text}`);
}

function median(values: readonly number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[sorted.length >> 1];
}

/** Reports `values` in milliseconds, or in the `unit` given. */
function report(name: string, values: number[], unit = "ms"): void {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  console.log(`BENCH ${JSON.stringify({ name, mean, median: median(sorted), max: sorted.at(-1), runs: sorted.length, unit })}`);
}

async function askForMemory(name: string): Promise<void> {
  console.log(`BENCH-PSS ${name}`);
  await sleep(PSS_WAIT_MS);
}

function timeOnce(work: () => void): number {
  const start = performance.now();
  work();
  return performance.now() - start;
}

/**
 * Preview renders with their duration and the time they were drawn, so a keystroke's share can be
 * read back, and the top-level nodes put into the preview since the log was emptied: a keystroke
 * that stays on the incremental path replaces a few, one that falls off it every one.
 */
class RenderLog {
  renders: { duration: number; drawn: Promise<number> }[] = [];
  private added = 0;

  constructor(preview: Preview) {
    new MutationObserver((records) => {
      for (const record of records) this.added += record.addedNodes.length;
    }).observe(preview.content, { childList: true });
    const render = preview.render.bind(preview);
    preview.render = (markdown: string, folder: string) => {
      const start = performance.now();
      render(markdown, folder);
      const duration = performance.now() - start;
      // Renders run in a task after the keystroke's frame, so the next frame draws them.
      const drawn = frameDone();
      this.renders.push({ duration, drawn });
    };
  }

  /** Empties the log. */
  clear(): void {
    this.renders = [];
    this.added = 0;
  }

  /** Top-level nodes put in since the log was emptied (the observer's records are taken first). */
  nodesAdded(): number {
    return this.added;
  }
}

interface Keystrokes {
  /** Keystroke to the end of the frame that draws it in the editor (its callbacks, layout and paint). */
  drawn: number[];
  /** The editor's own handling of the keystroke. */
  editor: number[];
  /** The preview's render of it. */
  preview: number[];
  /** Keystroke to the end of the frame that draws it in the preview. */
  caughtUp: number[];
  /** Top-level preview nodes the keystroke's render put in. */
  replaced: number[];
  /** 1 for each keystroke whose render left work for later (sent off the page), 0 for one shown at once. */
  later: number[];
}

/**
 * Types `runs` characters at `position` (moving on after each), one per drawn frame, each at
 * its own moment within the frame. A key's figures end where the frame drawing it has done
 * its work; the display shows that frame at its next refresh, as for any page.
 */
async function typeAt(editor: Editor, log: RenderLog | null, position: number, runs: number, preview?: Preview): Promise<Keystrokes> {
  const result: Keystrokes = { drawn: [], editor: [], preview: [], caughtUp: [], replaced: [], later: [] };
  for (let run = 0; run < runs + WARM_UP_RUNS; run++) {
    await nextPaint();
    await sleep(keyDelay(run));
    log?.clear();
    const drawnAt = frameDone();
    const start = performance.now();
    editor.view.dispatch({ changes: { from: position + run, insert: "x" }, userEvent: "input.type" });
    const afterEditor = performance.now();
    const drawn = (await drawnAt) - start;
    // A slower preview renders after the editor's frame; wait until it has been drawn.
    while (log && log.renders.length === 0) await frame();
    const render = log?.renders[0];
    let previewDrawn = render ? (await render.drawn) - start : 0;
    // A render that leaves work for later (its text sent off the page, say) is shown once that is done.
    const later = preview?.rendering ?? false;
    while (preview?.rendering) previewDrawn = (await frameDone()) - start;
    if (run < WARM_UP_RUNS) continue;
    result.drawn.push(drawn);
    result.editor.push(afterEditor - start);
    if (render) {
      result.preview.push(render.duration);
      result.caughtUp.push(previewDrawn);
      // Mutation records are delivered before the frame's drawing ends, which has been awaited.
      result.replaced.push(log!.nodesAdded());
      result.later.push(later ? 1 : 0);
    }
  }
  return result;
}

/** Where in a document typing happens, just after a line break. */
function typingPositions(text: string): [string, number][] {
  const lineAfter = (offset: number) => text.indexOf("\n", offset) + 1;
  return [
    ["start", 0],
    ["middle", lineAfter(Math.floor(text.length / 2))],
    ["end", text.length],
  ];
}

/**
 * The place named `where` in the editor's text as it is now: typing at one place moves the
 * others (after typing at the start, the first text's end lies inside its last line).
 */
function placeNow(editor: Editor, where: string): number {
  return new Map(typingPositions(editor.getContent())).get(where)!;
}

/** One-off costs of the document-wide steps, for reading the keystroke figures. */
function reportPasses(name: string, text: string): void {
  const pre = preRenderMathSpans(text).text;
  report(`${name}: math pre-pass, whole text`, [timeOnce(() => preRenderMathSpans(text))]);
  const pass = new MathPrePass();
  pass.render(text);
  const middle = typingPositions(text)[1][1];
  const typed = Array.from({ length: KEYSTROKE_RUNS }, (_, run) => {
    const edited = text.slice(0, middle) + "x".repeat(run + 1) + text.slice(middle);
    return timeOnce(() => pass.render(edited));
  });
  report(`${name}: math pre-pass after a keystroke in the middle`, typed);
  report(`${name}: block lexing, whole text`, [
    timeOnce(() => new markdownRenderer.Lexer({ ...markdownRenderer.defaults }).blockTokens(pre, [])),
  ]);
}

/** Keystrokes typed while a first render is still being shown. */
const KEYS_DURING_RENDER = 10;

/**
 * A render from scratch: its first screenful, the whole document, the longest
 * the page went without a frame meanwhile and how quickly keystrokes typed in
 * the meantime were drawn in the editor (the preview follows them as usual).
 */
async function firstRender(editor: Editor, preview: Preview, text: string, name: string): Promise<void> {
  const start = performance.now();
  preview.render(text, FOLDER);
  const firstShown = performance.now() - start;
  const firstDrawn = (await frameDone()) - start;
  let longestGap = firstDrawn;
  let last = performance.now();
  const keys: number[] = [];
  const end = text.length;
  while (preview.rendering) {
    const typedAt = performance.now();
    const typing = keys.length < KEYS_DURING_RENDER;
    if (typing) editor.view.dispatch({ changes: { from: end + keys.length, insert: "x" }, userEvent: "input.type" });
    await frame();
    const now = performance.now();
    if (typing) keys.push(now - typedAt);
    longestGap = Math.max(longestGap, now - last);
    last = now;
  }
  const whole = performance.now() - start;
  report(`${name}: first full render, first screenful shown (script)`, [firstShown]);
  report(`${name}: first full render, first screenful drawn`, [firstDrawn]);
  report(`${name}: first full render, whole document shown`, [whole]);
  report(`${name}: first full render, longest time without a frame meanwhile`, [longestGap]);
  if (keys.length > 0) report(`${name}: first full render, keystroke to editor drawn meanwhile`, keys);
  editor.setContent(text);
}

/** Steps a scroll from the preview's top to its bottom takes. */
const SCROLL_STEPS = 20;

/** The preview scrolled from top to bottom in even steps: each step's time to its frame drawn. */
async function scrollSteps(preview: Preview, name: string): Promise<void> {
  const pane = preview.root;
  pane.scrollTop = 0;
  await nextPaint();
  const steps: number[] = [];
  for (let step = 1; step <= SCROLL_STEPS; step++) {
    const start = performance.now();
    pane.scrollTop = ((pane.scrollHeight - pane.clientHeight) * step) / SCROLL_STEPS;
    steps.push((await frameDone()) - start);
  }
  report(`${name}: preview scrolled top to bottom, step to frame drawn`, steps);
  pane.scrollTop = 0;
  await nextPaint();
}

function generatedDocument(spec: (typeof TYPING_DOCUMENTS)[number]): string {
  if (spec.build) return spec.build();
  const built = buildDocument(spec.bytes, spec.code, spec.math, spec.diagrams);
  return spec.htmlEvery === undefined ? built : withHandWrittenHtml(built, spec.htmlEvery);
}

/** A document the runner made of installed packages' Markdown. */
function realDocument(name: string): string {
  const text = (window as { benchRealDocuments?: Record<string, string> }).benchRealDocuments?.[name];
  if (text === undefined) throw new Error(`the runner gave no real document "${name}"`);
  return text;
}

/** Memory before a document is opened in the split view, while it is shown whole, and after its tab is closed. */
async function openAndClose(editor: Editor, preview: Preview, text: string, name: string): Promise<void> {
  progress(`${name}: memory of opening and closing`);
  const close = () => {
    // What closing the last tab does to the two panes.
    preview.clear();
    editor.setContent("");
  };
  close();
  await askForMemory(`${name}: before opening`);
  editor.setContent(text);
  await nextPaint();
  await askForMemory(`${name}: the text in the editor alone`);
  preview.render(text, FOLDER);
  await nextPaint();
  // Read while the rest of the document is still being worked on, for the old way as the new.
  await askForMemory(`${name}: first screenful drawn (work on the rest goes on)`);
  await preview.whenConverted();
  await nextPaint();
  await askForMemory(`${name}: open in the split view`);
  close();
  await nextPaint();
  await askForMemory(`${name}: after closing`);
}

async function typingDocument(editor: Editor, preview: Preview, log: RenderLog, spec: (typeof TYPING_DOCUMENTS)[number]) {
  const { name } = spec;
  progress(`${name}: building`);
  const text = spec.real ? realDocument(name) : generatedDocument(spec);
  const positions = typingPositions(text);

  progress(`${name}: edit view`);
  editor.onContentChange(() => undefined);
  preview.clear();
  const opened = performance.now();
  editor.setContent(text);
  report(`${name} edit view: opening, first frame drawn`, [(await frameDone()) - opened]);
  for (const [where] of positions) {
    const typed = await typeAt(editor, null, placeNow(editor, where), KEYSTROKE_RUNS);
    report(`${name} edit view, typing at the ${where}: keystroke to editor drawn`, typed.drawn);
  }

  progress(`${name}: split view`);
  editor.setContent(text);
  editor.onContentChange((typed) => preview.scheduleRender(typed, FOLDER));
  await firstRender(editor, preview, text, name);
  reportPasses(name, text);
  await scrollSteps(preview, name);
  await sleep(1000);
  for (const [where] of positions) {
    const typed = await typeAt(editor, log, placeNow(editor, where), KEYSTROKE_RUNS, preview);
    report(`${name} split view, typing at the ${where}: keystroke to editor drawn`, typed.drawn);
    report(`${name} split view, typing at the ${where}: editor's share`, typed.editor);
    report(`${name} split view, typing at the ${where}: preview render`, typed.preview);
    report(`${name} split view, typing at the ${where}: keystroke to preview shown`, typed.caughtUp);
    report(`${name} split view, typing at the ${where}: preview nodes replaced per keystroke`, typed.replaced, "nodes");
    report(`${name} split view, typing at the ${where}: keystrokes left to later work (share)`, typed.later, "share");
  }

  if (spec.real) await openAndClose(editor, preview, text, name);
  if (!MEMORY_DOCUMENTS.has(name)) return;
  progress(`${name}: memory over ${MEMORY_KEYSTROKES} keystrokes`);
  editor.setContent(text);
  preview.render(text, FOLDER);
  await askForMemory(`${name}: before typing`);
  const middle = positions[1][1];
  await typeAt(editor, log, middle, MEMORY_KEYSTROKES);
  await askForMemory(`${name}: after ${MEMORY_KEYSTROKES} keystrokes`);
}

async function main(): Promise<void> {
  if (!window.mermaid) throw new Error("the diagram library did not load");
  // The documents' math, code and emoji libraries, there before anything is timed.
  await loadAllLibraries();
  const editorPane = document.getElementById("editor-pane")!;
  const previewPane = document.getElementById("preview-pane")!;
  const editor = new Editor(editorPane, { editorFont: "JetBrains Mono", fontSize: 14, ligatures: false });
  const preview = new Preview(previewPane);
  const log = new RenderLog(preview);
  // The runner writes the documents to run into the page (the browser drops a file URL's query and fragment).
  const only = (window as { benchOnly?: string }).benchOnly ?? "";
  for (const spec of TYPING_DOCUMENTS) {
    if (only && !only.split(",").includes(spec.name)) continue;
    await typingDocument(editor, preview, log, spec);
  }
  console.log("BENCH-DONE");
}

window.addEventListener("error", (event) => console.log(`BENCH-FAILED ${event.message}`));
console.log("BENCH-STARTED");
main().catch((error: unknown) => {
  console.log(`BENCH-FAILED ${String(error)}`);
});
