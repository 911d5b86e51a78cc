// Documents that make the converter run away, rendered in the real web view
// with the real conversion worker: whatever the converter does with them, the
// page must keep drawing frames and answering input. Run by
// run-hostile-page.mjs; reports through console lines "BENCH {json}".
import { loadAllLibraries } from "../src/common/library-loader";
import { Preview } from "../src/preview";
import { AS_TEXT_CLASS, PENDING_CLASS } from "../src/preview/as-text";
import { startConversionWorker } from "../src/preview/conversion-worker";
import { HOSTILE_DOCUMENTS } from "./hostile-documents";

/** How often the input probe asks for a turn, as a key repeat or a timer of the page would. */
const PROBE_INTERVAL_MS = 50;
/** A preview that has not settled by then counts as hung (the worker's deadlines are seconds). */
const SETTLE_LIMIT_MS = 120_000;
const FOLDER = "/workspace/docs";
/** Longer than the runner takes to look at the page's console again. */
const RUNNER_POLL_MS = 700;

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
  // The runner reads the web view's highest memory since the last ask, at its next look at the console.
  console.log(`BENCH-PSS ${name}`);
  await new Promise((resolve) => setTimeout(resolve, RUNNER_POLL_MS));
}

/** A key typed in the middle of the document (inside what costs the converter), then one at its end. */
async function edits(preview: Preview, name: string, text: string): Promise<void> {
  const middle = text.length >> 1;
  const inside = `${text.slice(0, middle)}x${text.slice(middle)}`;
  await measure(preview, `${name}, a key typed in the middle`, inside);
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
  console.log("BENCH-PSS start");
  const pane = document.getElementById("preview-pane")!;
  const only = (window as { benchOnly?: string }).benchOnly ?? "";
  for (const { name, build, edits: typedInto } of HOSTILE_DOCUMENTS) {
    if (only && !only.split(",").some((wanted) => name.includes(wanted))) continue;
    const preview = new Preview(pane);
    const text = build();
    await measure(preview, name, text);
    if (typedInto) await edits(preview, name, text);
    preview.root.remove();
  }
  console.log("BENCH-DONE");
}

window.addEventListener("error", (event) => console.log(`BENCH-FAILED ${event.message}`));
main().catch((error: unknown) => console.log(`BENCH-FAILED ${String(error)}`));
