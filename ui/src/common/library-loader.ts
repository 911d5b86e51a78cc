// KaTeX, highlight.js and the emoji table are about 40% of the page's script and of what its
// start-up compiles. Each is a chunk of its own (KaTeX with its stylesheet, a quarter of the
// page's styles), fetched when a document first needs it (the preview waits for it before that
// render; emoji completion waits on its first use). The Markdown converter and sanitiser are
// another chunk, which every render needs: the page fetches it right after its first frame.
import type KatexModule from "katex";
import type { Gemoji } from "gemoji";
import type HighlightModule from "highlight.js/lib/common";

export type Katex = typeof KatexModule;
export type Highlighter = typeof HighlightModule;
export type EmojiTable = readonly Gemoji[];
export type MarkdownEngine = typeof import("../preview/markdown-engine");

/** One library obtained on demand: nothing is fetched before the first `load`. */
export class LazyLibrary<T> {
  private value: T | undefined;
  private loading: Promise<T> | null = null;
  /** The last fetch failed: renders stop waiting for it (a later `load` still tries again). */
  failed = false;

  constructor(private readonly importLibrary: () => Promise<T>) {}

  /** The library when it has arrived, for the synchronous render steps. */
  get loaded(): T | undefined {
    return this.value;
  }

  /** The library, fetched on the first call; a failed fetch is tried again on the next call. */
  load(): Promise<T> {
    if (this.value !== undefined) return Promise.resolve(this.value);
    this.loading ??= this.importLibrary().then(
      (library) => {
        this.value = library;
        this.failed = false;
        return library;
      },
      (error: unknown) => {
        this.loading = null;
        this.failed = true;
        throw error;
      },
    );
    return this.loading;
  }
}

/** KaTeX's own stylesheet (its layout classes and fonts), built beside the page's. */
const MATH_STYLESHEET = "katex.css";
let mathStyles: Promise<void> | null = null;

/**
 * Puts KaTeX's stylesheet in once, ahead of the page's own styles (the order they had in one
 * stylesheet, so the page's rules still win), and settles when it has loaded. A stylesheet
 * that fails to load is not waited for: math then shows unstyled rather than not at all.
 */
function loadMathStyles(): Promise<void> {
  mathStyles ??= new Promise((resolve) => {
    const link = document.createElement("link");
    link.rel = "stylesheet";
    link.href = MATH_STYLESHEET;
    link.addEventListener("load", () => resolve(), { once: true });
    link.addEventListener("error", () => resolve(), { once: true });
    document.head.insertBefore(link, document.head.querySelector('link[rel="stylesheet"]'));
  });
  return mathStyles;
}

export const katexLibrary = new LazyLibrary<Katex>(async () => {
  const [katex] = await Promise.all([import("katex"), loadMathStyles()]);
  return katex.default;
});
export const highlightLibrary = new LazyLibrary<Highlighter>(async () => (await import("highlight.js/lib/common")).default);
// Through a module of its own that takes only the list, so the chunk leaves out the package's
// other two tables.
export const emojiLibrary = new LazyLibrary<EmojiTable>(async () => (await import("./emoji-table")).gemoji);
export const markdownLibrary = new LazyLibrary<MarkdownEngine>(() => import("../preview/markdown-engine"));

// What a text can need, each a test that every use of the library passes (and more): math
// needs a "$", a code block with a language needs a fence, an emoji a ":name:"; every text
// needs the converter.
const USES: readonly { library: LazyLibrary<unknown>; mayUse: (text: string) => boolean }[] = [
  { library: markdownLibrary, mayUse: () => true },
  { library: katexLibrary, mayUse: (text) => text.includes("$") },
  { library: highlightLibrary, mayUse: (text) => text.includes("```") || text.includes("~~~") },
  { library: emojiLibrary, mayUse: (text) => /:[a-z0-9_+-]+:/.test(text) },
];

/**
 * Null when every library a render of `text` may use is there; else the promise of their
 * arrival. It settles also when one cannot be fetched, and a library whose fetch failed is not
 * waited for again, so a render never waits forever (it then shows the text without it).
 */
export function librariesArriving(text: string): Promise<void> | null {
  const missing = USES.filter((use) => use.library.loaded === undefined && !use.library.failed && use.mayUse(text));
  if (missing.length === 0) return null;
  return Promise.allSettled(missing.map((use) => use.library.load())).then(() => undefined);
}

/** Every library at once: for a caller that renders without waiting per text (the tests). */
export async function loadAllLibraries(): Promise<void> {
  await Promise.all(USES.map((use) => use.library.load()));
}
