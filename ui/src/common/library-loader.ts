// What each render waits for: the Markdown converter and sanitiser, a chunk every render needs
// (the page fetches it right after its first frame), and of KaTeX, highlight.js and the emoji
// table whichever a text may use. Those three are in lazy-libraries.ts because the converter
// imports them and this module imports the converter: kept in one module, the two would
// import each other.
import { emojiLibrary, highlightLibrary, katexLibrary, LazyLibrary } from "./lazy-libraries";

export {
  emojiLibrary,
  highlightLibrary,
  katexLibrary,
  LazyLibrary,
  type EmojiTable,
  type Highlighter,
  type Katex,
} from "./lazy-libraries";
export type MarkdownEngine = typeof import("../preview/markdown-engine");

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
