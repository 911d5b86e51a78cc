// The page fetches KaTeX, highlight.js and the emoji table when a document first needs them;
// tests that render directly find them there from the start. Tests of the waiting itself
// load fresh copies of the modules (vi.resetModules).
import { beforeAll } from "vitest";
import { loadAllLibraries } from "../src/library-loader";

beforeAll(loadAllLibraries);
