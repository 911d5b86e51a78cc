// Lexing time of each hostile document at two sizes, run in the real web view by
// run-hostile-lexing.mjs, with the page's converter and (when asked) the same converter without
// its bounded lexing: linear work grows with the size, quadratic with its square. Reports through
// console lines "BENCH {json}".
import type { Marked } from "marked";
import { loadAllLibraries } from "../src/library-loader";
import { createMarkdownRenderer, preRenderMath } from "../src/preview/markdown-renderer";
import { buildDocument } from "./bench-documents";
import { HOSTILE_CONSTRUCTS, type HostileConstruct } from "./hostile-documents";

/** An ordinary document of the same size beside them, for scale: prose, lists, tables, code, math. */
const ORDINARY_DOCUMENT: HostileConstruct = {
  name: "(ordinary document)",
  make: (size) => buildDocument(size, Math.round(size / 5000), Math.round(size / 10000), 0),
};

type ConverterName = "bounded" | "unbounded";

interface PageOptions {
  only: string[];
  sizes: number[];
  converters: ConverterName[];
}

declare global {
  interface Window {
    hostileLexing?: Partial<PageOptions>;
  }
}

const DEFAULT_SIZES = [50_000, 200_000];
/** A figure below this is taken as the median of a few runs; above it one run says enough. */
const REPEAT_BELOW_MS = 1500;
/**
 * Each converter first lexes every document at this size, untimed: the script engine compiles a
 * function once it has run a while, and the first document measured would pay for all of that.
 */
const WARM_UP_SIZE = 5_000;
const REPEATS = 3;
/**
 * The unbounded converter takes minutes on some documents at the larger size (quadratic
 * growth): past this at the smaller size the larger one is not run.
 */
const SKIP_LARGER_AFTER_MS = 3000;

type Figure = number | "skipped" | string;

/** Time spent inside a timed piece of work that is not part of what it measures. */
let untimed = 0;

function timed(work: () => unknown): number {
  untimed = 0;
  const start = performance.now();
  work();
  return performance.now() - start - untimed;
}

/** The median time of `work`, or the text of the error it threw. */
function figure(work: () => unknown): Figure {
  const times: number[] = [];
  try {
    do times.push(timed(work));
    while (times.length < REPEATS && times[0] < REPEAT_BELOW_MS);
  } catch (error) {
    return error instanceof Error ? error.name : String(error);
  }
  times.sort((a, b) => a - b);
  return times[times.length >> 1];
}

/**
 * Lexes as a render does. The footnote extension's tokens are set apart by its token walk after
 * each lexing, which a later lexing relies on; it is part of the render, not of the lexing.
 */
function lexed(renderer: Marked, text: string): void {
  const tokens = renderer.lexer(text);
  const walk = renderer.defaults.walkTokens;
  if (walk) {
    const start = performance.now();
    renderer.walkTokens(tokens, walk);
    untimed += performance.now() - start;
  }
}

function frame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}

async function main(): Promise<void> {
  const options = window.hostileLexing ?? {};
  const only = new Set(options.only ?? []);
  const sizes = options.sizes ?? DEFAULT_SIZES;
  await loadAllLibraries();
  const converters = (options.converters ?? ["bounded"]).map((name) => ({
    name,
    renderer: createMarkdownRenderer(undefined, name === "bounded"),
  }));
  const documents = [ORDINARY_DOCUMENT, ...HOSTILE_CONSTRUCTS].filter((document) => only.size === 0 || only.has(document.name));
  for (const { renderer } of converters) {
    for (const document of documents) figure(() => lexed(renderer, preRenderMath(document.make(WARM_UP_SIZE))));
  }
  for (const document of documents) {
    const figures: Record<string, Figure> = {};
    for (const size of sizes) {
      const text = document.make(size);
      figures[`math ${size}`] = figure(() => preRenderMath(text));
    }
    for (const { name, renderer } of converters) {
      let slow = false;
      for (const size of sizes) {
        const text = preRenderMath(document.make(size));
        await frame();
        const lex: Figure = slow ? "skipped" : figure(() => lexed(renderer, text));
        figures[`${name} ${size}`] = lex;
        slow ||= typeof lex !== "number" || lex > SKIP_LARGER_AFTER_MS;
      }
    }
    console.log(`BENCH ${JSON.stringify({ name: document.name, figures })}`);
  }
  console.log("BENCH-DONE");
}

main().catch((error) => console.log(`BENCH-FAILED ${error}`));
