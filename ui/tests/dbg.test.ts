// @vitest-environment happy-dom
import { it } from "vitest";
import { makePreview } from "./helpers/preview-edits";
import { BlockPreview } from "../src/preview/block-render";
it("dbg", () => {
  const proto = BlockPreview.prototype as any;
  const orig = proto.renderWhole;
  proto.renderWhole = function (s: string) { console.log("WHOLE", new Error().stack?.split("\n").slice(2, 5).join(" | ")); return orig.call(this, s); };
  const origPatch = proto.patch;
  proto.patch = function (...a: unknown[]) { const r = origPatch.apply(this, a); console.log("patch ->", r === null ? "null" : "ok"); return r; };
  const NOTES = "a[^x]\n\nb[^y]\n\nc\n\n[^x]: Note X.\n\n[^y]: Note Y.\n";
  const preview = makePreview();
  preview.render(NOTES, "/w");
  preview.render(NOTES.replace("Note Y.", "Note Y, edited."), "/w");
});
