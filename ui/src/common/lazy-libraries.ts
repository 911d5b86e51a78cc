// The libraries fetched on demand that the Markdown converter itself calls (KaTeX,
// highlight.js, the emoji table) and the on-demand loading they share. This module knows no
// page module: the converter imports it, so it may not import the converter back
// (library-loader.ts adds the converter's own chunk).
import type KatexModule from "katex";
import type { Gemoji } from "gemoji";
import type HighlightModule from "highlight.js/lib/common";

export type Katex = typeof KatexModule;
export type Highlighter = typeof HighlightModule;
export type EmojiTable = readonly Gemoji[];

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
