// The editor's Markdown language with the parser's costs bounded, so that no document can hold
// the page while the editor reads it. The parser reads a leaf block (a paragraph, a table) in one
// step the page cannot interrupt, and several of its paths cost far more than the text's size: a
// closing delimiter looks back over every mark before it for an opener, a link destination in
// `<` looks ahead to the text's end for its `>`, a tag is matched against the rest of the text,
// each blank of a run looks ahead over the run for a line break; emphasis opened and closed
// thousands of times nests so deep that writing the tree runs out of stack; and each level of a
// quote or list adds its style to every node inside it, so a quote 10,000 deep builds class names
// of quadratic size (seconds and a gigabyte). Like editors that stop highlighting very long
// lines, this one bounds what it reads:
// - a leaf block ends at the first line that takes it past MAX_LEAF_CHARS (the next line starts
//   a block of its own), so no one step reads more than about that;
// - inline text is read in windows of INLINE_WINDOW_CHARS, cut at a line break or a blank where
//   there is one, so the look-back, look-ahead and nesting stay within a window; once a block's
//   text has given MAX_INLINE_NODES nodes, or past MAX_INLINE_CHARS, the rest is plain text
//   (each node is a styled element of a line the view lays out whole: a line of 7,500 of them
//   took a third of a second); inline text in a line the editor does not highlight (see
//   line-highlighting) is not read at all;
// - a run of blanks is read once;
// - beyond MAX_CONTAINER_DEPTH a quote or list marker is the text of the innermost block;
// - hand-written HTML of more than MAX_HTML_CHARS in one piece is not read as HTML: its tags
//   may nest 100,000 deep, which the HTML parser's stack and every walk of its tree pay for.
// Only highlighting differs from the full reading, and only in such blocks: the preview and every
// other use of the text read it with their own converter.
import { html } from "@codemirror/lang-html";
import { markdown, markdownLanguage } from "@codemirror/lang-markdown";
import { LanguageSupport, type LRLanguage } from "@codemirror/language";
import { NodeType, Tree, type ParseWrapper, type PartialParse } from "@lezer/common";
import type { BlockContext, InlineContext, LeafBlock, Line, MarkdownConfig, MarkdownParser } from "@lezer/markdown";
import { languages } from "@codemirror/language-data";
import { MAX_HIGHLIGHTED_LINE_CHARS } from "./line-highlighting";

/** A leaf block ends at the first line that takes it past this many characters. */
export const MAX_LEAF_CHARS = 16 * 1024;
/** Inline text up to this length is read whole; longer text is read in windows of this size. */
export const INLINE_WINDOW_CHARS = 1_000;
/** Inline text of one block past this is plain text (a paragraph of a line this long is rare). */
export const MAX_INLINE_CHARS = 50_000;
/** Inline nodes of one block: as many as several screens of prose, emphasised, linked and coded all over. */
export const MAX_INLINE_NODES = 1_000;
/**
 * A window ends at its last line break or blank in its second half, so that the spans of
 * ordinary prose (which rarely cross a line or a word) are seldom cut.
 */
const WINDOW_CUT_FROM = INLINE_WINDOW_CHARS / 2;
/**
 * Quotes and lists nest at most this deep (the document's own level counts as one), as deep
 * as any document written by hand nests them.
 */
export const MAX_CONTAINER_DEPTH = 16;
/** The block parsers that open a container inside the current block. */
const CONTAINER_PARSERS = ["Blockquote", "BulletList", "OrderedList"] as const;

/** HTML in one piece (a block, or a tag) longer than this is left as plain text. */
export const MAX_HTML_CHARS = 64 * 1024;

const BLANK = 32;
const LINE_FEED = 10;
const BACKSLASH = 92;

type BlockParse = (cx: BlockContext, line: Line) => boolean | null;

/** The parser's table of block parsers, which its configuration replaces by name. */
interface BlockParserTable {
  blockParsers: (BlockParse | undefined)[];
  blockNames: string[];
}

/** Where the window of `text` that starts at `start` ends. */
function windowEnd(text: string, start: number, readTo: number): number {
  const end = start + INLINE_WINDOW_CHARS;
  if (end >= readTo) return readTo;
  const lineBreak = text.lastIndexOf("\n", end - 1);
  if (lineBreak >= start + WINDOW_CUT_FROM) return lineBreak + 1;
  const blank = text.lastIndexOf(" ", end - 1);
  if (blank >= start + WINDOW_CUT_FROM) return blank + 1;
  return end;
}

/** The parser's inline elements, as far as it lets them be read: their nodes and those below. */
interface InlineElement {
  readonly children?: readonly InlineElement[];
}

function countNodes(elements: readonly InlineElement[]): number {
  let count = elements.length;
  for (const element of elements) if (element.children && element.children.length > 0) count += countNodes(element.children);
  return count;
}

/** The parts of `text` before `readTo` outside its lines longer than MAX_HIGHLIGHTED_LINE_CHARS, in order. */
function partsOutsideLongLines(text: string, readTo: number): [number, number][] {
  const parts: [number, number][] = [];
  let start = 0;
  for (let lineStart = 0; lineStart < readTo; ) {
    const lineBreak = text.indexOf("\n", lineStart);
    const lineEnd = lineBreak < 0 ? text.length : lineBreak;
    if (lineEnd - lineStart > MAX_HIGHLIGHTED_LINE_CHARS) {
      if (lineStart > start) parts.push([start, lineStart]);
      start = lineEnd + 1;
    }
    lineStart = lineEnd + 1;
  }
  if (readTo > start) parts.push([start, readTo]);
  return parts;
}

/** Makes `parser` read long inline text window by window (see above). */
function readInlineInWindows(parser: MarkdownParser): void {
  const whole = parser.parseInline.bind(parser);
  parser.parseInline = (text, offset) => {
    if (text.length <= INLINE_WINDOW_CHARS) return whole(text, offset);
    const elements = [];
    let nodes = 0;
    for (const [from, readTo] of partsOutsideLongLines(text, Math.min(text.length, MAX_INLINE_CHARS))) {
      for (let start = from; start < readTo && nodes < MAX_INLINE_NODES; ) {
        const end = windowEnd(text, start, readTo);
        const read = whole(text.slice(start, end), offset + start);
        elements.push(...read);
        nodes += countNodes(read as readonly InlineElement[]);
        start = end;
      }
    }
    return elements;
  };
}

/** A hard break of blanks: a run of them read once, and skipped whole when no line break ends it. */
function hardBreakOfBlanks(cx: InlineContext, next: number, start: number): number {
  if (next === BACKSLASH && cx.char(start + 1) === LINE_FEED) return cx.addElement(cx.elt("HardBreak", start, start + 2));
  if (next !== BLANK) return -1;
  let end = start + 1;
  while (cx.char(end) === BLANK) end++;
  if (cx.char(end) === LINE_FEED && end >= start + 2) return cx.addElement(cx.elt("HardBreak", start, end + 1));
  // No other inline syntax starts at a blank.
  return end;
}

/** The container parsers of `base`, each refusing to open a block beyond the depth limit; long leaves cut; blanks read once. */
function boundedBlocks(base: MarkdownParser): MarkdownConfig {
  const table = base as unknown as BlockParserTable;
  const parseBlock = CONTAINER_PARSERS.map((name) => {
    const parse = table.blockParsers[table.blockNames.indexOf(name)];
    if (!parse) throw new Error(`The Markdown parser has no ${name} parser to bound`);
    return { name, parse: (cx: BlockContext, line: Line) => (cx.depth >= MAX_CONTAINER_DEPTH ? false : parse(cx, line)) };
  });
  const leafLimit = { name: "LeafLimit", parse: () => false, endLeaf: (_cx: BlockContext, _line: Line, leaf: LeafBlock) => leaf.content.length > MAX_LEAF_CHARS };
  return { parseBlock: [...parseBlock, leafLimit], parseInline: [{ name: "HardBreak", parse: hardBreakOfBlanks }] };
}

/** A parse that answers at once with a tree of no nodes over `ranges`. */
function plainParse(ranges: readonly { from: number; to: number }[]): PartialParse {
  const from = ranges[0]?.from ?? 0;
  const to = ranges[ranges.length - 1]?.to ?? from;
  return { advance: () => new Tree(NodeType.none, [], [], to - from), parsedPos: to, stopAt: () => {}, stoppedAt: null };
}

const leaveLargeHtmlPlain: ParseWrapper = (inner, _input, _fragments, ranges) => {
  const size = ranges.reduce((sum, range) => sum + range.to - range.from, 0);
  return size > MAX_HTML_CHARS ? plainParse(ranges) : inner;
};

/** The HTML of Markdown's tags and blocks, as the Markdown support reads it by default, bounded in size. */
function boundedHtmlTags(): LanguageSupport {
  const tags = html({ matchClosingTags: false });
  return new LanguageSupport((tags.language as LRLanguage).configure({ wrap: leaveLargeHtmlPlain }), tags.support);
}

/** The editor's Markdown support: GitHub's flavour, fenced code in its language, bounded costs. */
export function boundedMarkdown(): LanguageSupport {
  const support = markdown({
    base: markdownLanguage,
    codeLanguages: languages,
    htmlTagLanguage: boundedHtmlTags(),
    extensions: boundedBlocks(markdownLanguage.parser as MarkdownParser),
  });
  readInlineInWindows(support.language.parser as MarkdownParser);
  return support;
}
