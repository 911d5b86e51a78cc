// The one Markdown converter and sanitiser of the page, created at load.
import DOMPurify from "dompurify";
import { Marked, type MarkedExtension, type Token, type Tokens } from "marked";
import markedAlert from "marked-alert";
import markedFootnote from "marked-footnote";
import { emojiLibrary, highlightLibrary, type Highlighter } from "../library-loader";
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

/** Index of the first "#" or "@" that opens the text or follows white space. */
function referenceStart(src: string): number {
  for (let i = 0; i < src.length; i++) {
    const ch = src[i];
    if ((ch === "#" || ch === "@") && (i === 0 || /\s/.test(src[i - 1]))) return i;
  }
  return -1;
}

/** A reference may not continue a word: the text before it must end in white space. */
function followsWhitespace(tokens: readonly { raw: string }[]): boolean {
  const previous = tokens.at(-1);
  return previous === undefined || /\s$/.test(previous.raw);
}

const emojiExtension: MarkedExtension = {
  extensions: [
    {
      name: "emoji",
      level: "inline",
      start: (src: string) => src.match(EMOJI_SHORTCODE_START)?.index,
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
};

const referenceExtension: MarkedExtension = {
  extensions: [
    {
      name: "autolinkRef",
      level: "inline",
      start: (src: string) => {
        const index = referenceStart(src);
        return index < 0 ? undefined : index;
      },
      tokenizer(src: string, tokens) {
        if (!followsWhitespace(tokens)) return undefined;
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
};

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

export const markdownRenderer = new Marked({ gfm: true, breaks: false })
  .use(markedAlert())
  .use(markedFootnote())
  .use(emojiExtension)
  .use(referenceExtension)
  .use(rendererOverrides);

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
