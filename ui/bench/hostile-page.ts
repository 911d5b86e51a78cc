// Documents that make the converter run away, rendered in the real web view
// with the real conversion worker: whatever the converter does with them, the
// page must keep drawing frames and answering input. Run by
// run-hostile-page.mjs; reports through console lines "BENCH {json}".
import { loadAllLibraries } from "../src/library-loader";
import { Preview } from "../src/preview";
import { AS_TEXT_CLASS, PENDING_CLASS } from "../src/preview/as-text";
import { startConversionWorker } from "../src/preview/conversion-worker";
import { buildDocument } from "./bench-documents";

/** How often the input probe asks for a turn, as a key repeat or a timer of the page would. */
const PROBE_INTERVAL_MS = 50;
/** A preview that has not settled by then counts as hung (the worker's deadlines are seconds). */
const SETTLE_LIMIT_MS = 120_000;
const FOLDER = "/workspace/docs";

/** A nested list of this many levels, each item two spaces further in. */
const LIST_LEVELS = 1000;

/** An ordinary document with `hostile` as a paragraph of its own in the middle. */
function withOrdinaryAround(hostile: string): string {
  const ordinary = buildDocument(20 * 1024, 2, 2, 0);
  const middle = ordinary.indexOf("\n\n", ordinary.length >> 1) + 2;
  return `${ordinary.slice(0, middle)}${hostile}\n\n${ordinary.slice(middle)}`;
}

const DOCUMENTS: { name: string; make: () => string }[] = [
  { name: "emphasis '*a' x 50,000", make: () => "*a".repeat(50_000) },
  { name: "link destinations '[a](<' x 30,000", make: () => "[a](<".repeat(30_000) },
  { name: "brackets '[' x 100,000", make: () => "[".repeat(100_000) },
  { name: "quotes '>' x 10,000 deep", make: () => ">".repeat(10_000) + " deep" },
  { name: `a list ${LIST_LEVELS} levels deep`, make: () => Array.from({ length: LIST_LEVELS }, (_, i) => " ".repeat(2 * i) + "- x").join("\n") },
  // Others of the kind, each seconds or more for the converter at this size.
  { name: "escapes 'a\\' x 50,000", make: () => "a\\".repeat(50_000) },
  { name: "code spans '`a' x 50,000", make: () => "`a".repeat(50_000) },
  { name: "footnote references '[^a' x 30,000", make: () => "[^a".repeat(30_000) },
  { name: "autolinks '<http://a ' x 20,000", make: () => "<http://a ".repeat(20_000) },
  // First the ordinary document alone, for the share of a first render's ordinary costs (the
  // first formula and code block in the page, their faces); then with the run.
  { name: "20 KB document alone", make: () => withOrdinaryAround("") },
  { name: "20 KB document with the emphasis run in the middle", make: () => withOrdinaryAround("*a".repeat(50_000)) },
];

function frame(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(resolve));
}

/** Frames and input turns from `start` until `stop` is called. */
class Watch {
  private running = true;
  private lastFrame: number;
  firstFrame = -1;
  longestGap = 0;
  longestInputDelay = 0;

  constructor(private readonly start: number) {
    this.lastFrame = start;
    requestAnimationFrame(() => this.onFrame());
    this.probe(start + PROBE_INTERVAL_MS);
  }

  private onFrame(): void {
    const now = performance.now();
    if (this.firstFrame < 0) this.firstFrame = now - this.start;
    this.longestGap = Math.max(this.longestGap, now - this.lastFrame);
    this.lastFrame = now;
    if (this.running) requestAnimationFrame(() => this.onFrame());
  }

  private probe(due: number): void {
    setTimeout(() => {
      const now = performance.now();
      this.longestInputDelay = Math.max(this.longestInputDelay, now - due);
      if (this.running) this.probe(now + PROBE_INTERVAL_MS);
    }, Math.max(0, due - performance.now()));
  }

  stop(): void {
    this.running = false;
  }
}

/** What the preview shows: converted, or how many parts as text. */
function shows(preview: Preview): string {
  if (preview.content.querySelector(`.${PENDING_CLASS}`)) return "still the text, unconverted";
  const parts = preview.content.querySelectorAll(`.${AS_TEXT_CLASS}`).length;
  if (parts === 0) return "converted";
  const others = Array.from(preview.content.children).filter((child) => !child.classList.contains(AS_TEXT_CLASS)).length;
  return `${parts} part(s) shown as text, ${others} converted block(s) beside`;
}

/** Renders `text` (a first render, or an edit of what `preview` shows) and reports how the page fared until the preview settled. */
async function measure(preview: Preview, name: string, text: string): Promise<void> {
  await frame();
  const start = performance.now();
  const watch = new Watch(start);
  preview.render(text, FOLDER);
  const renderCall = performance.now() - start;
  while (preview.rendering && performance.now() - start < SETTLE_LIMIT_MS) await frame();
  // The frame that draws the settled preview.
  await frame();
  const settled = performance.now() - start;
  watch.stop();
  const figures = {
    name,
    renderCallMs: Math.round(renderCall),
    firstFrameMs: Math.round(watch.firstFrame),
    longestGapMs: Math.round(watch.longestGap),
    longestInputDelayMs: Math.round(watch.longestInputDelay),
    settledMs: Math.round(settled),
    shows: preview.rendering ? "not settled" : shows(preview),
  };
  console.log(`BENCH ${JSON.stringify(figures)}`);
}

/** An edit inside the part that ran away, then one far from it. */
async function edits(preview: Preview, name: string, text: string): Promise<void> {
  const runaway = text.indexOf("*a*a");
  if (runaway < 0) return;
  const inside = `${text.slice(0, runaway + 1)}x${text.slice(runaway + 1)}`;
  await measure(preview, `${name}, a key typed inside the part shown as text`, inside);
  await measure(preview, `${name}, a key typed at the end`, `${inside}x`);
}

/** What starting a worker costs the page, and how soon it answers a small text. */
async function workerStart(): Promise<void> {
  const start = performance.now();
  const worker = startConversionWorker();
  const started = performance.now() - start;
  const answered = await new Promise<number>((resolve) => {
    worker.onmessage = (event) => {
      if (event.data.kind === "done") resolve(performance.now() - start);
    };
    worker.postMessage({ id: 1, request: { text: "# a\n\nb\n", known: [], emoji: false } });
  });
  worker.terminate();
  console.log(`BENCH ${JSON.stringify({ name: "worker start", startCallMs: Math.round(started), answeredMs: Math.round(answered) })}`);
}

async function main(): Promise<void> {
  await loadAllLibraries();
  await workerStart();
  const pane = document.getElementById("preview-pane")!;
  const only = (window as { benchOnly?: string }).benchOnly ?? "";
  for (const { name, make } of DOCUMENTS) {
    if (only && !only.split(",").some((wanted) => name.includes(wanted))) continue;
    const preview = new Preview(pane);
    const text = make();
    await measure(preview, name, text);
    if (text.length > 100_000 && text.includes("\n\n")) await edits(preview, name, text);
    preview.root.remove();
  }
  console.log("BENCH-DONE");
}

window.addEventListener("error", (event) => console.log(`BENCH-FAILED ${event.message}`));
main().catch((error: unknown) => console.log(`BENCH-FAILED ${String(error)}`));
