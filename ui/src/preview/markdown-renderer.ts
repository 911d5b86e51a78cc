// The one Markdown converter and sanitiser of the page, created at load.
import DOMPurify from "dompurify";
import type { Marked, Token } from "marked";
import { emojiLibrary, highlightLibrary, type Highlighter } from "../common/lazy-libraries";
import { createConverter, forgetHighlighting, forgetPlacedNotesOf, resetHeadingIds, withHeadingIds } from "./markdown-converter";
import { forgetFormulas, preRenderMath } from "./math";
import { installSanitizePolicy, SANITIZE_POLICY } from "./sanitize-policy";

export { escapeHtml } from "./escape";
export { preRenderMath } from "./math";
export { headingSlug, resetHeadingIds, uniqueHeadingId } from "./markdown-converter";

/** The page's libraries, as the converter reads them. */
const PAGE_LIBRARIES = {
  emojiTable: () => emojiLibrary.loaded,
  highlighter: () => highlightLibrary.loaded,
};

/**
 * A converter configured as the page's; tests make one with another start-search window, and the
 * tests and benchmarks one with marked's own lexing (`boundedLexing` false) to compare with.
 */
export function createMarkdownRenderer(startSearchWindow?: number, boundedLexing = true): Marked {
  return createConverter(PAGE_LIBRARIES, startSearchWindow, boundedLexing);
}

export const markdownRenderer = createMarkdownRenderer();

/** The page's highlighter, when it has arrived. */
export function codeHighlighter(): Highlighter | undefined {
  return PAGE_LIBRARIES.highlighter();
}

/** The only shape `headingSlug` and `uniqueHeadingId` produce. */
const HEADING_ID = /^[a-z0-9_-]+$/;
const HEADING_TAG = /^H[1-6]$/;

function createSanitizer() {
  const sanitizer = DOMPurify(window);
  installSanitizePolicy(sanitizer);
  // The clobbering guard drops ids named like document properties ("images",
  // "title", "links"), which would break outline and contents links. An id on a
  // heading cannot shadow a document property, so heading ids in the slug
  // shape are kept.
  sanitizer.addHook("uponSanitizeAttribute", (node, data) => {
    if (data.attrName === "id" && HEADING_TAG.test(node.nodeName) && HEADING_ID.test(data.attrValue)) {
      data.forceKeepAttr = true;
    }
  });
  return sanitizer;
}

export const htmlSanitizer = createSanitizer();

export function sanitizeHtml(html: string): string {
  return htmlSanitizer.sanitize(html, SANITIZE_POLICY);
}

/** Math pre-pass and conversion, before sanitising. */
export function convertMarkdown(source: string): string {
  resetHeadingIds();
  return markdownRenderer.parse(preRenderMath(source), { async: false });
}

/** Math pre-pass, conversion and sanitising: the preview's HTML for a source text. */
export function renderMarkdownHtml(source: string): string {
  return sanitizeHtml(convertMarkdown(source));
}

/**
 * The same as `renderMarkdownHtml`, as a fragment ready to insert: saves
 * serialising the sanitised tree only to parse it again.
 */
export function renderMarkdownFragment(source: string): DocumentFragment {
  return sanitizeToFragment(convertMarkdown(source));
}

/** Drops what the converter keeps of the documents it converted: highlighted code, formulas, heading ids. */
export function forgetRenderings(): void {
  forgetHighlighting();
  forgetFormulas();
  resetHeadingIds();
}

/** The tokens of a whole math-rendered text, walked as a full conversion walks them before converting. */
export function lexWhole(text: string): Token[] {
  const tokens = markdownRenderer.lexer(text);
  const walkTokens = markdownRenderer.defaults.walkTokens;
  if (walkTokens) markdownRenderer.walkTokens(tokens, walkTokens);
  return tokens;
}

/**
 * Clears what the converter's extensions keep from a lexing to its
 * conversion, after a lexing stopped half-way: the footnote extension's mark
 * that its list is placed (cleared by its walk) and its count of references
 * (cleared when a reference is converted). Left as they were, the next lexing
 * would misplace the list and misnumber the references.
 */
export function forgetStoppedLexing(): void {
  forgetPlacedNotes();
  const reference = { type: "footnoteRef", raw: "", index: 0, id: "", label: "" } as unknown as Token;
  new markdownRenderer.Parser({ ...markdownRenderer.defaults }).parseInline([reference]);
}

/** `forgetPlacedNotesOf` the page's converter. */
export function forgetPlacedNotes(): void {
  forgetPlacedNotesOf(markdownRenderer);
}

/**
 * The tokens of a text lexed only to be read (never converted), leaving the extensions as a
 * finished conversion would: the footnote extension otherwise takes the next lexing's first
 * token for its list of notes and fails on it.
 */
export function lexDetached(text: string): Token[] {
  forgetStoppedLexing();
  const tokens = lexWhole(text);
  forgetStoppedLexing();
  return tokens;
}

/** A whole document's walked tokens converted and sanitised: `renderMarkdownFragment` after the lexing. */
export function renderTokensFragment(tokens: Token[]): DocumentFragment {
  resetHeadingIds();
  return sanitizeToFragment(new markdownRenderer.Parser({ ...markdownRenderer.defaults }).parse(tokens));
}

/**
 * Converts already lexed top-level tokens of a document whose heading ids
 * (for the headings of these tokens, in order) the caller worked out over the
 * whole document.
 */
export function convertTokens(tokens: Token[], headingIds: readonly string[]): string {
  return withHeadingIds(headingIds, () => new markdownRenderer.Parser({ ...markdownRenderer.defaults }).parse(tokens));
}

/** Sanitises converted HTML into a fragment ready to insert. */
export function sanitizeToFragment(html: string): DocumentFragment {
  return htmlSanitizer.sanitize(html, { ...SANITIZE_POLICY, RETURN_DOM_FRAGMENT: true });
}
