// The preview's Markdown converter as configured for it: its extensions,
// heading ids and code rendering. Nothing here needs the page's DOM, so the
// conversion worker makes its converter from the same definition.
import { Marked, type MarkedExtension, type Tokens } from "marked";
import markedAlert from "marked-alert";
import markedFootnote from "marked-footnote";
import type { EmojiTable, Highlighter } from "../common/lazy-libraries";
import { asTextRendering } from "./as-text";
import { BOUNDED_LEXING, MARKED_LEXING } from "./bounded-lexing";
import { budgetChecks } from "./conversion-budget";
import { CodeRuns, cutIntoRuns, forgetCodeRuns, runElement, type RunLanguage } from "./code-runs";
import { escapeAttribute, escapeHtml } from "./escape";
import { tuneMarkedRules } from "./marked-tuning";
import { RenderMemo } from "./memo";
import { taskBoxHtml } from "./sanitize-policy";

const emojiByNameOfTable = new WeakMap<EmojiTable, ReadonlyMap<string, string>>();

/** The emoji of a short name in `table`; none without a table (the preview waits for it to arrive). */
function emojiNamed(table: EmojiTable | undefined, name: string): string | undefined {
  if (table === undefined) return undefined;
  let byName = emojiByNameOfTable.get(table);
  if (byName === undefined) {
    byName = new Map(table.flatMap((entry) => entry.names.map((alias) => [alias, entry.emoji] as const)));
    emojiByNameOfTable.set(table, byName);
  }
  return byName.get(name);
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

const emojiExtension = (startSearchWindow: number, emojiTable: () => EmojiTable | undefined): MarkedExtension => ({
  extensions: [
    {
      name: "emoji",
      level: "inline",
      start: windowedStart(emojiStartBefore, startSearchWindow),
      tokenizer(src: string) {
        const match = EMOJI_SHORTCODE.exec(src);
        if (!match) return undefined;
        const emoji = emojiNamed(emojiTable(), match[1]);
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

/** Drops the highlighted code kept for typing (the document was closed). */
export function forgetHighlighting(): void {
  highlightMemo.clear();
  forgetCodeRuns();
}

function highlightCode(hljs: Highlighter, code: string, language: string): string {
  return highlightMemo.get(`${language}\u0000${code}`, () =>
    hljs.highlight(code, { language, ignoreIllegals: true }).value,
  );
}

/** A code block's converted HTML around its code, and how its code is highlighted. */
export interface CodeBlockParts {
  /** The HTML before the code's own (the block, its language, the code element opened). */
  start: string;
  end: string;
  /** How the code is turned into HTML: null for code shown plain. */
  how: RunLanguage | null;
}

/**
 * The parts of a code block that is not a diagram. Before the highlighter has arrived (the
 * preview waits for it) the code shows plain.
 */
export function codeBlockParts(token: Tokens.Code, hljs: Highlighter | undefined): CodeBlockParts {
  const language = token.lang ?? "";
  const known = hljs !== undefined && language !== "" && hljs.getLanguage(language) !== undefined;
  const header = language === "" ? "" : `<div class="code-block-lang">${escapeHtml(language)}</div>`;
  const codeClass = language === "" ? "hljs" : `hljs language-${escapeAttribute(language)}`;
  return {
    start: `<div class="code-block">${header}<pre><code class="${codeClass}">`,
    end: "</code></pre></div>",
    how: known ? { highlighter: hljs, language } : null,
  };
}

/** Whether a code block is a diagram, drawn from its text rather than highlighted. */
export function isDiagram(token: Tokens.Code): boolean {
  return token.lang === "mermaid";
}

function renderCode(token: Tokens.Code, hljs: Highlighter | undefined): string {
  if (isDiagram(token)) return `<div class="mermaid-block">${escapeHtml(token.text)}</div>`;
  const { start, end, how } = codeBlockParts(token, hljs);
  // A long block holds its runs of lines, each an element of its own (see code-runs).
  if (cutIntoRuns(token.text)) return start + new CodeRuns(token.text, how).rest().map(runElement).join("") + end;
  const body = how === null ? escapeHtml(token.text) : highlightCode(how.highlighter, token.text, how.language);
  return start + body + end;
}

// Set while a part of a document is converted: its heading ids depend on the headings before it.
let presetHeadingIds: readonly string[] | null = null;
let presetHeadingNext = 0;

/** Runs `convert` with `headingIds` as the ids of the headings it converts, in order. */
export function withHeadingIds<T>(headingIds: readonly string[], convert: () => T): T {
  presetHeadingIds = headingIds;
  presetHeadingNext = 0;
  try {
    return convert();
  } finally {
    presetHeadingIds = null;
  }
}

const rendererOverrides = (highlighter: () => Highlighter | undefined): MarkedExtension => ({
  renderer: {
    heading(token: Tokens.Heading) {
      const id = presetHeadingIds ? presetHeadingIds[presetHeadingNext++] : uniqueHeadingId(headingSlug(token.text));
      const inner = this.parser.parseInline(token.tokens);
      return `<h${token.depth} id="${escapeAttribute(id)}">${inner}</h${token.depth}>\n`;
    },
    code: (token: Tokens.Code) => renderCode(token, highlighter()),
    checkbox: ({ checked }: Tokens.Checkbox) => taskBoxHtml(checked),
  },
});

tuneMarkedRules();

/** What a converter reads from libraries that arrive later; each answers undefined until its library is there. */
export interface ConverterLibraries {
  emojiTable: () => EmojiTable | undefined;
  highlighter: () => Highlighter | undefined;
}

/**
 * A converter configured as the preview's: the page's own and the conversion
 * worker's are both made here, so they lex alike. `startSearchWindow` is for
 * tests; tests and benchmarks make one with marked's own lexing
 * (`boundedLexing` false) to compare with.
 */
export function createConverter(
  libraries: ConverterLibraries,
  startSearchWindow = START_SEARCH_WINDOW,
  boundedLexing = true,
): Marked {
  const lexing = boundedLexing ? BOUNDED_LEXING : MARKED_LEXING;
  return new Marked({ gfm: true, breaks: false })
    .use(markedAlert())
    .use(lexing.footnotes(markedFootnote()))
    .use(lexing.withStarts(emojiExtension(startSearchWindow, libraries.emojiTable)))
    .use(lexing.withStarts(referenceExtension(startSearchWindow), { afterWhiteSpace: true, startsWith: [ISSUE_REFERENCE, MENTION] }))
    .use(rendererOverrides(libraries.highlighter))
    .use(asTextRendering)
    .use(...lexing.extensions)
    .use(budgetChecks);
}

/**
 * Clears the footnote extension's mark that its list of notes is placed among a lexer's tokens
 * (its walk clears it): the next lexer of `converter` to start is given the list. A lexing left
 * unfinished (a part of a long text, its inline work done later) would keep it from every lexer after it.
 */
export function forgetPlacedNotesOf(converter: Marked): void {
  const walkTokens = converter.defaults.walkTokens;
  if (walkTokens) converter.walkTokens([{ type: "space", raw: "" }], walkTokens);
}
