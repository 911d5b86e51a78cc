// The one Markdown converter and sanitiser of the page, created at load.
import DOMPurify from "dompurify";
import { Marked, type MarkedExtension, type Token, type Tokens } from "marked";
import markedAlert from "marked-alert";
import markedFootnote from "marked-footnote";
import { emojiLibrary, highlightLibrary, type Highlighter } from "../library-loader";
import { BOUNDED_LEXING, MARKED_LEXING } from "./bounded-lexing";
import { escapeAttribute, escapeHtml } from "./escape";
import { tuneMarkedRules } from "./marked-tuning";
import { preRenderMath } from "./math";
import { RenderMemo } from "./memo";

export { escapeHtml } from "./escape";
export { preRenderMath } from "./math";

let emojiByName: ReadonlyMap<string, string> | null = null;

/** The emoji of a short name; none before the emoji table has arrived (the preview waits for it). */
function emojiNamed(name: string): string | undefined {
  const table = emojiLibrary.loaded;
  if (table === undefined) return undefined;
  emojiByName ??= new Map(table.flatMap((entry) => entry.names.map((alias) => [alias, entry.emoji] as const)));
  return emojiByName.get(name);
}

const headingIdUses = new Map<string, number>();

/** Starts a new render's heading-id numbering. */
export function resetHeadingIds(): void {
  headingIdUses.clear();
}

/** The id of a heading from the raw source of its inline content. */
export function headingSlug(rawText: string): string {
  return rawText
    .toLowerCase()
    .trim()
    .replace(/<[^>]*>/g, "")
    .replace(/[^a-zA-Z0-9_\s-]/g, "")
    .replace(/\s+/g, "-");
}

/** First use of a slug in a render gives the slug, the k-th repeat gives slug + "-" + k. */
export function uniqueHeadingId(slug: string): string {
  const uses = headingIdUses.get(slug) ?? 0;
  headingIdUses.set(slug, uses + 1);
  return uses === 0 ? slug : `${slug}-${uses}`;
}

const EMOJI_SHORTCODE = /^:([a-z0-9_+-]+):/;
// Where a short name may begin. Text is cut there for the emoji to be tried, so a cut at any ":"
// (as in "https://") would hide a bare address from the converter's own link rule.
const EMOJI_SHORTCODE_START = /:[a-z0-9_+-]+:/;
const ISSUE_REFERENCE = /^#\d+\b/;
const MENTION = /^@[A-Za-z0-9]+(?:-[A-Za-z0-9]+)*/;

/** How far ahead an inline extension looks for its start before it answers a place to cut. */
const START_SEARCH_WINDOW = 1024;

const WHITE_SPACE = /\s/;

function isLetterOrDigit(code: number): boolean {
  return (code >= 48 && code <= 57) || (code >= 65 && code <= 90) || (code >= 97 && code <= 122);
}

/**
 * The last place at or before `end` that follows white space and holds a letter or digit;
 * -1 when there is none after the text's first character. marked's text rule stops before
 * every construct that can begin at such a place (an address, a mail address, a mention), so
 * cutting its text there changes no token: the two pieces join again as one text.
 */
function plainCutBefore(src: string, end: number): number {
  for (let i = Math.min(end, src.length - 1); i > 0; i--) {
    if (isLetterOrDigit(src.charCodeAt(i)) && WHITE_SPACE.test(src[i - 1])) return i;
  }
  return -1;
}

/**
 * An inline extension's start answer from `findBefore` (the first start beginning before a
 * given end, or -1). marked asks every extension for its next start in the whole rest of the
 * paragraph once per inline token, so a search that finds nothing read to the paragraph's
 * end each time: quadratic in a long paragraph with many tokens (150 KB took seconds). The
 * search looks `window` characters ahead and, finding nothing, answers a harmless place to cut
 * in that stretch; the next token asks again from there.
 */
function windowedStart(
  findBefore: (src: string, end: number) => number,
  window: number,
): (src: string) => number | undefined {
  return (src) => {
    if (src.length > window) {
      const found = findBefore(src, window);
      if (found >= 0) return found;
      // A start that runs past the window holds no white space, so the cut comes before it.
      const cut = plainCutBefore(src, window);
      if (cut > 0) return cut;
    }
    const found = findBefore(src, src.length);
    return found < 0 ? undefined : found;
  };
}

/** The first short-name candidate wholly before `end`. */
function emojiStartBefore(src: string, end: number): number {
  return (end < src.length ? src.slice(0, end) : src).search(EMOJI_SHORTCODE_START);
}

/** Index of the first `mark` in `text` that opens it or follows white space. */
function firstReferenceMark(text: string, mark: string): number {
  for (let i = text.indexOf(mark); i >= 0; i = text.indexOf(mark, i + 1)) {
    if (i === 0 || WHITE_SPACE.test(text[i - 1])) return i;
  }
  return -1;
}

/** Index of the first "#" or "@" before `end` that opens the text or follows white space. */
function referenceStartBefore(src: string, end: number): number {
  const searched = end < src.length ? src.slice(0, end) : src;
  const issue = firstReferenceMark(searched, "#");
  const mention = firstReferenceMark(issue < 0 ? searched : searched.slice(0, issue), "@");
  return mention >= 0 ? mention : issue;
}

/** A reference may not continue a word: the text before it must end in white space. */
function followsWhitespace(tokens: readonly { raw: string }[]): boolean {
  const previous = tokens.at(-1);
  return previous === undefined || WHITE_SPACE.test(previous.raw.charAt(previous.raw.length - 1));
}

const emojiExtension = (startSearchWindow: number): MarkedExtension => ({
  extensions: [
    {
      name: "emoji",
      level: "inline",
      start: windowedStart(emojiStartBefore, startSearchWindow),
      tokenizer(src: string) {
        const match = EMOJI_SHORTCODE.exec(src);
        if (!match) return undefined;
        const emoji = emojiNamed(match[1]);
        if (!emoji) return undefined;
        return { type: "emoji", raw: match[0], name: match[1], emoji };
      },
      renderer: (token) =>
        `<span class="emoji" title="${escapeAttribute(token.raw)}">${escapeHtml(token.emoji as string)}</span>`,
    },
  ],
});

const referenceExtension = (startSearchWindow: number): MarkedExtension => ({
  extensions: [
    {
      name: "autolinkRef",
      level: "inline",
      start: windowedStart(referenceStartBefore, startSearchWindow),
      tokenizer(src: string, tokens) {
        // Tried at every position; the text before is looked at only where a reference can begin.
        if ((src[0] !== "#" && src[0] !== "@") || !followsWhitespace(tokens)) return undefined;
        const issue = ISSUE_REFERENCE.exec(src);
        if (issue) return { type: "autolinkRef", raw: issue[0], kind: "issue" };
        const mention = MENTION.exec(src);
        if (mention) return { type: "autolinkRef", raw: mention[0], kind: "mention" };
        return undefined;
      },
      renderer: (token) =>
        `<span class="autolink-ref autolink-${token.kind as string}">${escapeHtml(token.raw)}</span>`,
    },
  ],
});

/** Well above the code blocks of one document, so typing never evicts them. */
const HIGHLIGHT_MEMO_CAPACITY = 2000;
const highlightMemo = new RenderMemo(HIGHLIGHT_MEMO_CAPACITY);

function highlightCode(hljs: Highlighter, code: string, language: string): string {
  return highlightMemo.get(`${language}\u0000${code}`, () =>
    hljs.highlight(code, { language, ignoreIllegals: true }).value,
  );
}

function renderCode(token: Tokens.Code): string {
  const language = token.lang ?? "";
  if (language === "mermaid") {
    return `<div class="mermaid-block">${escapeHtml(token.text)}</div>`;
  }
  // Before the highlighter has arrived (the preview waits for it) the code shows plain.
  const hljs = highlightLibrary.loaded;
  const known = hljs !== undefined && language !== "" && hljs.getLanguage(language) !== undefined;
  const body = known ? highlightCode(hljs, token.text, language) : escapeHtml(token.text);
  const header = language === "" ? "" : `<div class="code-block-lang">${escapeHtml(language)}</div>`;
  const codeClass = language === "" ? "hljs" : `hljs language-${escapeAttribute(language)}`;
  return `<div class="code-block">${header}<pre><code class="${codeClass}">${body}</code></pre></div>`;
}

// Set while a part of a document is converted: its heading ids depend on the headings before it.
let presetHeadingIds: readonly string[] | null = null;
let presetHeadingNext = 0;

const rendererOverrides: MarkedExtension = {
  renderer: {
    heading(token: Tokens.Heading) {
      const id = presetHeadingIds ? presetHeadingIds[presetHeadingNext++] : uniqueHeadingId(headingSlug(token.text));
      const inner = this.parser.parseInline(token.tokens);
      return `<h${token.depth} id="${escapeAttribute(id)}">${inner}</h${token.depth}>\n`;
    },
    code: renderCode,
  },
};

tuneMarkedRules();

/**
 * A converter configured as the page's; tests make one with another start-search window, and the
 * tests and benchmarks one with marked's own lexing (unbounded) to compare with.
 */
export function createMarkdownRenderer(startSearchWindow = START_SEARCH_WINDOW, boundedLexing = true): Marked {
  const lexing = boundedLexing ? BOUNDED_LEXING : MARKED_LEXING;
  return new Marked({ gfm: true, breaks: false })
    .use(markedAlert())
    .use(lexing.footnotes(markedFootnote()))
    .use(lexing.withStarts(emojiExtension(startSearchWindow)))
    .use(lexing.withStarts(referenceExtension(startSearchWindow), { afterWhiteSpace: true, startsWith: [ISSUE_REFERENCE, MENTION] }))
    .use(rendererOverrides)
    .use(...lexing.extensions);
}

export const markdownRenderer = createMarkdownRenderer();

export const SANITIZE_ADDITIONS = {
  // A style element's rules reach the whole page (a document could recolour the app); the
  // style attribute stays, for math layout, and the preview pane confines what it can draw.
  FORBID_TAGS: ["style"],
  ADD_TAGS: [
    "input", "details", "summary",
    "math", "mrow", "mi", "mo", "mn", "msup", "msub", "mfrac", "msqrt", "mover", "munder",
    "munderover", "mtable", "mtr", "mtd", "mtext", "mspace", "semantics", "annotation", "mpadded",
    "menclose", "mglyph", "mstyle", "merror", "mmultiscripts", "mprescripts", "none",
    "svg", "path", "circle", "rect", "line", "polyline", "polygon", "g", "use",
  ],
  ADD_ATTR: [
    "checked", "type", "open", "style", "viewBox", "fill", "d", "cx", "cy", "r", "x", "y", "x1",
    "y1", "x2", "y2", "points", "stroke", "stroke-width", "aria-hidden", "aria-label",
    "aria-describedby", "data-footnotes", "mathvariant", "encoding", "xmlns", "displaystyle",
    "scriptlevel", "columnalign", "rowalign", "columnspacing", "rowspacing", "columnlines",
    "rowlines", "frame", "framespacing", "equalrows", "equalcolumns", "accent", "accentunder",
    "stretchy", "symmetric", "maxsize", "minsize", "largeop", "movablelimits", "fence",
    "separator", "lspace", "rspace", "depth", "height", "width", "linethickness", "notation",
  ],
};

/** The only shape `headingSlug` and `uniqueHeadingId` produce. */
const HEADING_ID = /^[a-z0-9_-]+$/;
const HEADING_TAG = /^H[1-6]$/;

function createSanitizer() {
  const sanitizer = DOMPurify(window);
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
  return htmlSanitizer.sanitize(html, SANITIZE_ADDITIONS);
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

/**
 * Converts already lexed top-level tokens of a document whose heading ids
 * (for the headings of these tokens, in order) the caller worked out over the
 * whole document.
 */
export function convertTokens(tokens: Token[], headingIds: readonly string[]): string {
  presetHeadingIds = headingIds;
  presetHeadingNext = 0;
  try {
    return new markdownRenderer.Parser({ ...markdownRenderer.defaults }).parse(tokens);
  } finally {
    presetHeadingIds = null;
  }
}

/** Sanitises converted HTML into a fragment ready to insert. */
export function sanitizeToFragment(html: string): DocumentFragment {
  return htmlSanitizer.sanitize(html, { ...SANITIZE_ADDITIONS, RETURN_DOM_FRAGMENT: true });
}
