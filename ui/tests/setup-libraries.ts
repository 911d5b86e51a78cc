// The page fetches KaTeX, highlight.js and the emoji table when a document first needs them,
// the Markdown converter after its first frame; tests that render directly find them there
// from the start. Tests of the waiting itself load fresh copies of the modules
// (vi.resetModules). The test of the converter's rule tuning compares with the converter's
// rules as they come, so nothing is loaded for it (loading the converter tunes its rules).
import { beforeAll, expect } from "vitest";
import { loadAllLibraries } from "../src/common/library-loader";

const WANTS_UNTUNED_CONVERTER = /preview-marked-tuning\.test\.ts$/;

beforeAll(async () => {
  if (!WANTS_UNTUNED_CONVERTER.test(expect.getState().testPath ?? "")) await loadAllLibraries();
});
