import { loadAllLibraries } from "../src/common/library-loader";
import { Preview } from "../src/preview";
import { SlicedDrawing } from "../src/preview/sliced-drawing";
import { PreviewWindow } from "../src/preview/preview-window";
import { BlockPreview } from "../src/preview/block-render";
import { oneLargeBlock, footnoteDocument } from "./bench-documents";

function frame(): Promise<number> { return new Promise((r) => requestAnimationFrame((t) => r(t))); }
const log = (o: unknown) => console.log(`BENCH-DIAG ${JSON.stringify(o)}`);
const times: Record<string, number[]> = {};
function wrap(proto: any, name: string, label: string) {
  const orig = proto[name];
  proto[name] = function (...args: unknown[]) {
    const t = performance.now();
    try { return orig.apply(this, args); } finally { (times[label] ??= []).push(Math.round(performance.now() - t)); }
  };
}
wrap(SlicedDrawing.prototype, "step", "slice");
import { NotesList } from "../src/preview/block-footnotes";
wrap(NotesList.prototype, "update", "notes");
wrap(BlockPreview.prototype as any, "listFootnotes", "listFootnotes");
wrap(BlockPreview.prototype as any, "ownHtmlKeptWithin", "ownHtml");
wrap(PreviewWindow.prototype, "refresh", "refresh");
wrap(BlockPreview.prototype, "update", "update");
wrap((BlockPreview.prototype as any), "showWaiting", "showWaiting");

async function main() {
  await loadAllLibraries();
  const pane = document.getElementById("preview-pane")!;
  const docs: Record<string, string> = {
    table: oneLargeBlock("table", 200 * 1024), list: oneLargeBlock("list", 200 * 1024),
    code: oneLargeBlock("code", 200 * 1024), notes: footnoteDocument(2500),
  };
  const only = ((window as any).diagMode as string) || "table";
  for (const name of only.split(",")) {
    const preview = new Preview(pane);
    await frame();
    for (const k of Object.keys(times)) delete times[k];
    const t = performance.now();
    preview.render(docs[name], "/ws");
    const sync = performance.now() - t;
    const gaps: number[] = [];
    let last = performance.now();
    while (preview.rendering) { await frame(); const now = performance.now(); gaps.push(Math.round(now - last)); last = now; }
    const summary = Object.fromEntries(Object.entries(times).map(([k, v]) => [k, { n: v.length, sum: v.reduce((a, b) => a + b, 0), max: Math.max(...v), big: v.filter((x) => x > 30).slice(0, 12) }]));
    log({ name, sync: Math.round(sync), whole: Math.round(performance.now() - t), gaps: gaps.filter((g) => g > 40).slice(0, 30), frames: gaps.length, summary });
    // Typing in the middle.
    const text = docs[name];
    const middle = text.indexOf("\n", text.length / 2) + 1;
    const keys: number[] = [];
    for (let k = 0; k < 5; k++) {
      const edited = text.slice(0, middle) + "x".repeat(k + 1) + text.slice(middle);
      const s = performance.now();
      preview.render(edited, "/ws");
      while (preview.rendering) await frame();
      keys.push(Math.round(performance.now() - s));
    }
    log({ name, keys });
    preview.clear();
  }
  console.log("BENCH-DONE");
}
window.addEventListener("error", (e) => console.log(`BENCH-FAILED ${e.message}`));
main().catch((e) => console.log(`BENCH-FAILED ${String(e)} ${e?.stack}`));
