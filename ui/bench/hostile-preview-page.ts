// Small hostile documents rendered from scratch in the preview of a split-view
// page, run in the real web view by run-hostile-preview.mjs, one document per
// page ("benchOnly" names it). Reports through console lines "BENCH {json}";
// "BENCH-PSS start|end name" asks the runner to follow the memory of the web
// view's processes between the two.
import { loadAllLibraries } from "../src/library-loader";
import { Preview } from "../src/preview";
import { markdownRenderer, preRenderMath } from "../src/preview/markdown-renderer";
import { HOSTILE_DOCUMENTS } from "./hostile-documents";

/** How often the page posts a task standing for an input event. */
const PROBE_EVERY_MS = 50;
/** Time given to the runner to start or stop following the memory (it polls twice a second). */
const RUNNER_WAIT_MS = 1500;
/** A render still going after this long is reported as such. */
const RENDER_LIMIT_MS = 10 * 60 * 1000;

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

function frame(): Promise<number> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve(performance.now())));
}

/** Resolves with the time the next frame's work is done: a task posted from a frame callback runs after its paint. */
function frameDone(): Promise<number> {
  return new Promise((resolve) =>
    requestAnimationFrame(() => {
      const channel = new MessageChannel();
      channel.port1.onmessage = () => resolve(performance.now());
      channel.port2.postMessage(null);
    }),
  );
}

/** The longest time between two frames while `running` says so. */
function watchFrames(running: () => boolean): Promise<number> {
  return new Promise((resolve) => {
    let longest = 0;
    let last = performance.now();
    const tick = (now: number) => {
      longest = Math.max(longest, now - last);
      last = now;
      if (running()) requestAnimationFrame(tick);
      else resolve(longest);
    };
    requestAnimationFrame(tick);
  });
}

/**
 * The longest wait of a task posted every PROBE_EVERY_MS while `running` says
 * so: what an input event arriving then would have waited for the page.
 */
function watchInput(running: () => boolean): Promise<number> {
  return new Promise((resolve) => {
    let longest = 0;
    const channel = new MessageChannel();
    let postedAt = 0;
    channel.port1.onmessage = () => {
      longest = Math.max(longest, performance.now() - postedAt);
      if (running()) setTimeout(post, PROBE_EVERY_MS);
      else resolve(longest);
    };
    const post = () => {
      postedAt = performance.now();
      channel.port2.postMessage(null);
    };
    post();
  });
}

/** The converter's lexing of `text` alone, the share of a render that is the lexer's own work. */
function lexingTime(text: string): number | string {
  try {
    const start = performance.now();
    markdownRenderer.lexer(preRenderMath(text));
    return performance.now() - start;
  } catch (error) {
    return String(error);
  }
}

function report(name: string, figures: Record<string, number | string>): void {
  console.log(`BENCH ${JSON.stringify({ name, ...figures })}`);
}

async function renderAlone(name: string, text: string): Promise<void> {
  const pane = document.getElementById("preview-pane")!;
  const preview = new Preview(pane, (path) => path);
  console.log(`BENCH-PSS start ${name}`);
  await sleep(RUNNER_WAIT_MS);
  await frameDone();
  let running = true;
  const frames = watchFrames(() => running);
  const input = watchInput(() => running);
  const start = performance.now();
  preview.render(text, "/bench");
  const call = performance.now() - start;
  const firstFrame = (await frameDone()) - start;
  while (preview.rendering && performance.now() - start < RENDER_LIMIT_MS) await frame();
  const whole = (await frameDone()) - start;
  running = false;
  const [longestGap, longestInput] = await Promise.all([frames, input]);
  const html = preview.content.innerHTML.length;
  console.log(`BENCH-PSS end ${name}`);
  await sleep(RUNNER_WAIT_MS);
  preview.root.remove();
  report(name, {
    lexing: lexingTime(text),
    renderCall: call,
    firstFrame,
    whole,
    longestGap,
    longestInput,
    htmlChars: html,
    finished: preview.rendering ? "no" : "yes",
  });
}

async function main(): Promise<void> {
  await loadAllLibraries();
  const only = (window as unknown as { benchOnly: string }).benchOnly;
  for (const { name, build } of HOSTILE_DOCUMENTS) {
    if (only !== "" && only !== name) continue;
    await renderAlone(name, build());
  }
  console.log("BENCH-DONE");
}

main().catch((error) => console.log(`BENCH-FAILED ${error}`));
