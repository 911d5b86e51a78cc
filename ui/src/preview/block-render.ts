// The preview kept up to date block by block: an edit re-lexes only from a
// block before the change until the lexer is back in step with the previous
// render's blocks, converts and sanitises only the new blocks and replaces
// only their elements. The result is always what a full render of the whole
// text gives; where that cannot be assured cheaply (hand-written HTML whose
// markup reaches beyond the run of blocks it spans, changed link definitions,
// an edit touching a footnote) the whole document is rendered again. An
// element written by hand with blank lines inside (a folded section) is
// several blocks to the converter: the run from its opening to its closing
// block is followed as one; markup that never closes makes a run of every
// block to the document's end. Footnote numbering and definitions span the
// document, so a document with footnotes follows edits only while they touch
// none: its footnote list, rendered with the whole document, then stays as it
// is.
//
// A render from scratch lexes the blocks of the whole text at once (cheap),
// then shows them in order, the first screenful at once and the rest in
// small tasks that leave the page free for input between them; an edit while
// blocks wait is applied to the block list as usual. Blocks with markup of
// their own are followed as their turn comes. A large block (and a run to the
// document's end) is drawn in slices, one a task (see sliced-drawing).
//
// Every lexing step runs within the page's budget. A step that overruns it
// sends the text to the off-page lexer (a worker), and so does every text
// after it until the answer has come; meanwhile an edit leaves the render as
// it was, and a new document shows as text. The answer is converted and put
// in as the page's own lexing would have been, so the result is the same.
import type { Token, Tokens } from "marked";
import {
  convertTokens, forgetStoppedLexing, headingSlug, lexWhole, markdownRenderer, preRenderMath, renderTokensFragment,
  sanitizeToFragment,
} from "./markdown-renderer";
import { emojiLibrary, katexLibrary } from "../common/lazy-libraries";
import { isAsText, pendingElement } from "./as-text";
import { runBudgeted } from "./conversion-budget";
import type { LexedDocument } from "./conversion-job";
import { DEFAULT_GUARD, type ConversionGuard, type OffPageLexer } from "./conversion-worker";
import { commonPrefix, commonSuffix } from "./common-affix";
import { loadMathFaces, MathPrePass, type MathRendered } from "./math";
import { postTask } from "../common/tasks";
import { indexOfKey } from "./sorted-index";
import { HtmlFollower } from "./html-reach";
import { MAX_FOLLOWED_DEPTH, SliceError, SlicedDrawing, type UnitSource } from "./sliced-drawing";
import { htmlSource, joinedSources, listSource, paragraphSource, tableSource } from "./sliced-sources";

interface LinkTarget {
  href: string;
  title: string | null | undefined;
}

interface Block {
  token: Token;
  /** Slugs of the headings in this block, in render order. */
  slugs: string[];
  /** The heading ids this block was converted with. */
  ids: string[];
  /** Reference-style link definitions in this block, in order. */
  defs: [string, LinkTarget][];
  /** The block holds a footnote definition (without one anywhere, a footnote mark is plain text). */
  notes: boolean;
  /** The block holds markup of the document's own; it is followed only once its converted HTML shows it stays within the block. */
  ownHtml: boolean;
  /** The block's HTML holds an element or text (after it the parser is in the body even at the document's start). */
  opensBody: boolean;
  /** The block's HTML begins with a comment, which the parser keeps out of the body at the document's start. */
  startSensitive: boolean;
  /** Its HTML as converted for the check of its own markup, with the heading ids it was converted with. */
  checked: { ids: string[]; html: string } | null;
  nodes: ChildNode[];
  /** Inline lexing left to do before the block can be converted (a block still waiting to be shown). */
  inline: InlineItem[] | null;
  /**
   * The blocks of a run whose markup never closes: it holds every block from
   * its first to the document's end, each converted when it is drawn.
   */
  members?: Block[];
  /** The block's drawing in slices, kept while it leaves part of the block out. */
  drawing?: SlicedDrawing;
}

interface InlineItem {
  src: string;
  tokens: Token[];
}

/** How a render from scratch is cut into pieces that each take little time. */
export interface ChunkOptions {
  /** Texts up to this many characters are shown whole at once (cutting them up costs more than it saves). */
  wholeChars: number;
  /** Source characters shown at once, in the render call itself: more than a screenful. */
  firstChars: number;
  /** Source characters converted and sanitised together. */
  batchChars: number;
  /** Time one task spends on batches before it yields to the page. */
  taskMs: number;
  /** Source characters converted off the page at least before they are put in. */
  attachChars: number;
  /** Share of the characters in the page that the converted ones must reach before they are put in. */
  attachShare: number;
  /** Source characters converted off the page at which they are put in whatever the share. */
  attachMaxChars: number;
  /** Runs `task` soon, after whatever input and drawing the page has waiting. */
  schedule: (task: () => void) => void;
}

export const DEFAULT_CHUNKS: ChunkOptions = {
  wholeChars: 64 * 1024,
  firstChars: 32 * 1024,
  batchChars: 8 * 1024,
  taskMs: 16,
  attachChars: 32 * 1024,
  attachShare: 1 / 8,
  attachMaxChars: 256 * 1024,
  schedule: postTask,
};

/** Ends each block in a batch; the converter never writes this attribute. */
const BLOCK_END_ATTRIBUTE = "data-tessoly-block-end";
const BLOCK_END = `<hr ${BLOCK_END_ATTRIBUTE}="">`;
class BlockMarkerError extends Error {
  constructor() {
    super("block markers lost in sanitising");
  }
}

/** A lexing step overran the page's budget: the text goes to the off-page lexer. */
class OffPageError extends Error {
  /** Set when it stopped the inline work of blocks waiting to be shown: the blocks themselves are whole. */
  blocksWhole = false;

  constructor() {
    super("lexing overran the page's budget");
  }
}

/** A text that keeps at least this share of what is shown is an edit of it; any other is a new document. */
const EDIT_SHARE = 1 / 2;

/** Whether `after` keeps most of `before` (around one changed stretch). */
function isEditOf(before: string, after: string): boolean {
  const prefix = commonPrefix(before, after);
  const kept = prefix + commonSuffix(before, after, Math.min(before.length, after.length) - prefix);
  return kept >= after.length * EDIT_SHARE;
}

/** Carriage returns as the converter's lexer turns them into line breaks before lexing. */
const CARRIAGE_RETURNS = /\r\n|\r/g;

/** How every footnote reference and definition begins. */
const FOOTNOTE_MARK = "[^";
/** What follows "<" at the start of a tag, comment or declaration the document wrote itself. */
const TAG_NAME_START = /^[A-Za-z!?/]$/;
/** Old blocks lexed again past the change before looking for a point back in step; doubled on each miss. */
const FIRST_WINDOW_BLOCKS = 4;
/**
 * Blocks that can swallow what follows them across a blank line (an
 * indented line continues a list item, indented code or a footnote), so
 * lexing never restarts right after one.
 */
const OPEN_ENDED = new Set(["list", "code", "footnote"]);

function continuesParagraph(token: Token | undefined): boolean {
  return token?.type === "paragraph" || token?.type === "text";
}

/** Most blocks one run of hand-written markup may span and still be followed as one. */
const RUN_LIMIT = 32;
/** The token type of such a run: the converter never sees it, only its members. */
const RUN = "tessolyRun";

interface RunToken {
  type: typeof RUN;
  raw: string;
  tokens: Token[];
}

/** The top-level tokens a block converts: a run's members, or the block's own token. */
function tokensOf(block: Block): Token[] {
  return block.token.type === RUN ? (block.token as unknown as RunToken).tokens : [block.token];
}

/** The last top-level token of a block, which decides what may follow it. */
function lastTokenOf(block: Block): Token {
  return tokensOf(block).at(-1)!;
}

/** The fields a run of `blocks` takes from them, gathered in one pass (a run may hold 100,000 blocks). */
function runFields(blocks: readonly Block[]): Pick<Block, "token" | "slugs" | "ids" | "defs" | "notes" | "nodes"> {
  const raw: string[] = [];
  const tokens: Token[] = [];
  const slugs: string[] = [];
  const ids: string[] = [];
  const defs: [string, LinkTarget][] = [];
  const nodes: ChildNode[] = [];
  let notes = false;
  for (const block of blocks) {
    notes ||= block.notes;
    raw.push(block.token.raw);
    for (const token of tokensOf(block)) tokens.push(token);
    for (const slug of block.slugs) slugs.push(slug);
    for (const id of block.ids) ids.push(id);
    for (const def of block.defs) defs.push(def);
    for (const node of block.nodes) nodes.push(node);
  }
  const run: RunToken = { type: RUN, raw: raw.join(""), tokens };
  return { token: run as unknown as Token, slugs, ids, defs, notes, nodes };
}

/** One block of the run `blocks` (their inline work done), its HTML checked to stay within it. */
function runOf(blocks: readonly Block[], html: string, follower: HtmlFollower): Block {
  const fields = runFields(blocks);
  return {
    ...fields,
    ownHtml: true,
    opensBody: follower.opensBody,
    startSensitive: follower.startSensitive,
    checked: { ids: fields.ids, html },
    inline: null,
  };
}

/**
 * The run of `blocks` to the document's end, for markup that never closes;
 * `follower` has read its first blocks. Nothing comes after it, so the
 * parser's state it ends in reaches no other block.
 */
function openRunOf(blocks: readonly Block[], follower: HtmlFollower): Block {
  return {
    ...runFields(blocks),
    ownHtml: true,
    opensBody: true,
    // Where the follower lost the parser before it saw an element, a leading comment is assumed.
    startSensitive: follower.startSensitive || !follower.opensBody,
    checked: null,
    inline: null,
    members: [...blocks],
  };
}

/**
 * Blocks whose converted HTML is parsed and sanitised in slices: a run to the
 * document's end, a table of more cells than a slice lays out in time, any
 * other block of more source than a batch of blocks.
 */
const SLICED_BLOCK_CHARS = 32 * 1024;
/** Cells of a table laid out in about 50 ms. */
const SLICED_TABLE_CELLS = 1000;

function drawnInSlices(block: Block): boolean {
  if (block.members) return true;
  const token = block.token;
  if (token.type === "table") {
    const table = token as Tokens.Table;
    return (table.rows.length + 1) * table.header.length > SLICED_TABLE_CELLS;
  }
  return token.raw.length > SLICED_BLOCK_CHARS;
}

/** Blocks that convert to nothing where they stand. */
const EMPTY_BLOCKS = new Set(["space", "def", "footnote"]);

function childTokens(token: Token): Token[] {
  if (token.type === "list") return (token as Tokens.List).items;
  if (token.type === "table") {
    const table = token as Tokens.Table;
    return [...table.header, ...table.rows.flat()].flatMap((cell) => cell.tokens);
  }
  const nested = (token as { tokens?: Token[] }).tokens;
  return Array.isArray(nested) ? nested : [];
}

/** Headings and link definitions of a lexed block, in document order; whether it holds a footnote definition. */
function collect(token: Token, slugs: string[], defs: [string, LinkTarget][]): boolean {
  let notes = token.type === "footnote";
  if (token.type === "heading") slugs.push(headingSlug((token as Tokens.Heading).text));
  if (token.type === "def") {
    const def = token as Tokens.Def;
    defs.push([def.tag, { href: def.href, title: def.title }]);
  }
  for (const child of childTokens(token)) notes = collect(child, slugs, defs) || notes;
  return notes;
}

/**
 * Whether the converter's lexer leaves `token` inside a link opened by a
 * hand-written "<a " tag ("open"), outside one ("closed"), or as it found it
 * (no tag of its own): an open one it carries into every later block (their
 * bare addresses stop being links). A link of the converter's own restores
 * what it found, so what its text holds does not count.
 */
function linkStateAfter(token: Token): "open" | "closed" | "untouched" {
  let state: "open" | "closed" | "untouched" = "untouched";
  const visit = (node: Token) => {
    if (node.type === "link" || node.type === "image") return;
    const tag = node as { block?: boolean; inLink?: boolean };
    if (node.type === "html" && tag.block === false) state = tag.inLink === true ? "open" : "closed";
    for (const child of childTokens(node)) visit(child);
  };
  visit(token);
  return state;
}

/** The blocks whose leading comment the parser reads at the document's start (the blocks before them convert to nothing). */
function startSensitiveAtStart(blocks: readonly Block[]): Set<Block> {
  const found = new Set<Block>();
  for (const block of blocks) {
    if (block.startSensitive) found.add(block);
    if (block.opensBody) break;
  }
  return found;
}

/** The sources of the diagram fences among `blocks`, nested ones included, in document order. */
function diagramSources(blocks: readonly Block[]): string[] {
  const sources: string[] = [];
  const visit = (token: Token) => {
    if (token.type === "code" && (token as Tokens.Code).lang === "mermaid") sources.push((token as Tokens.Code).text);
    for (const child of childTokens(token)) visit(child);
  };
  for (const block of blocks) visit(block.token);
  return sources;
}

const INLINE_RULES = (markdownRenderer.Lexer.rules.inline as unknown as Record<string, Record<string, RegExp>>).gfm;

/**
 * Length of the autolink ("<https://…>", "<name@host>") starting `text`, or 0.
 * Neither a tag nor the start of an HTML block has that shape, and the
 * converter writes it as a closed link.
 */
function autolinkLength(text: string): number {
  if (INLINE_RULES.tag.exec(text)) return 0;
  return INLINE_RULES.autolink.exec(text)?.[0].length ?? 0;
}

/** Whether [from, to) of `text` holds a tag start outside the math markup `spans` (autolinks are no tags). */
function holdsOwnTag(text: string, from: number, to: number, spans: readonly number[]): boolean {
  // Searched within the block only: a search running on to the next tag of the document would
  // make a whole render quadratic in a document with few tags.
  const block = text.slice(from, to);
  let span = firstSpanEndingAfter(spans, from);
  for (let at = block.indexOf("<"); at >= 0; at = block.indexOf("<", at + 1)) {
    if (!TAG_NAME_START.test(block[at + 1] ?? "")) continue;
    const offset = from + at;
    const autolink = autolinkLength(block.slice(at));
    if (autolink > 0) {
      at += autolink - 1;
      continue;
    }
    while (span < spans.length && spans[span + 1] <= offset) span += 2;
    const inMath = span < spans.length && spans[span] <= offset;
    if (!inMath) return true;
    at = spans[span + 1] - 1 - from;
  }
  return false;
}

/** Index (even) of the first span whose end lies after `offset`. */
function firstSpanEndingAfter(spans: readonly number[], offset: number): number {
  let low = 0;
  let high = spans.length / 2;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (spans[2 * mid + 1] <= offset) low = mid + 1;
    else high = mid;
  }
  return 2 * low;
}

function sameLinks(a: ReadonlyMap<string, LinkTarget>, b: ReadonlyMap<string, LinkTarget>): boolean {
  if (a.size !== b.size) return false;
  for (const [tag, target] of a) {
    const other = b.get(tag);
    if (!other || other.href !== target.href || other.title !== target.title) return false;
  }
  return true;
}

function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

/** The lexer of the preview's converter, its per-document state fresh. */
function newLexer() {
  return new markdownRenderer.Lexer({ ...markdownRenderer.defaults });
}

/** Lets the converter's extensions see the tokens (alerts take their form; footnote state resets). */
function walk(tokens: Token[]): void {
  const walkTokens = markdownRenderer.defaults.walkTokens;
  if (walkTokens) markdownRenderer.walkTokens(tokens, walkTokens);
}

/**
 * Resets the footnote extension's state for a lexer whose inline work is left undone (the
 * tokens are given up): only the footnote list is walked, since the alert extension's walk
 * reads a paragraph's inline tokens, which were never lexed.
 */
function resetFootnotes(lexer: ReturnType<typeof newLexer>): void {
  walk(lexer.tokens.filter((token) => token.type === "footnotes"));
}

/** Block tokens of `text`, without the footnote list the converter adds to every document. */
function blockTokens(lexer: ReturnType<typeof newLexer>, text: string): Token[] {
  lexer.blockTokens(text, lexer.tokens);
  return lexer.tokens.filter((token) => token.type !== "footnotes");
}

function setLinks(lexer: ReturnType<typeof newLexer>, links: ReadonlyMap<string, LinkTarget>): void {
  const table = lexer.tokens.links as Record<string, LinkTarget>;
  for (const key of Object.keys(table)) delete table[key];
  for (const [tag, target] of links) table[tag] = target;
}

function lexInline(lexer: ReturnType<typeof newLexer>, links: ReadonlyMap<string, LinkTarget>): void {
  setLinks(lexer, links);
  for (const item of lexer.inlineQueue) {
    lexer.state.inRawBlock = false;
    lexer.inlineTokens(item.src, item.tokens);
  }
  lexer.inlineQueue = [];
  walk(lexer.tokens);
}

/**
 * Block tokens of `text` with each one's share of the lexer's inline queue
 * (the queue holds the inline work of all blocks in document order).
 */
function blockTokensWithInline(lexer: ReturnType<typeof newLexer>, text: string): { tokens: Token[]; inline: InlineItem[][] } {
  const top = lexer.tokens;
  const owners = new Map<InlineItem, number>();
  // Inline work is queued while a block is lexed, before the block joins the top-level
  // tokens; a block merged into the one before takes its work back off the queue.
  lexer.inline = (src: string, tokens: Token[] = []) => {
    const item = { src, tokens };
    owners.set(item, top.length);
    lexer.inlineQueue.push(item);
    return tokens;
  };
  try {
    lexer.blockTokens(text, top);
  } finally {
    delete (lexer as { inline?: unknown }).inline;
  }
  const byToken: InlineItem[][] = top.map(() => []);
  for (const item of lexer.inlineQueue) byToken[owners.get(item) ?? top.length - 1].push(item);
  lexer.inlineQueue = [];
  const tokens: Token[] = [];
  const inline: InlineItem[][] = [];
  top.forEach((token, i) => {
    if (token.type === "footnotes") return;
    tokens.push(token);
    inline.push(byToken[i]);
  });
  return { tokens, inline };
}

/**
 * Puts an answer of the off-page lexer into `lexer` as its own lexing of the
 * whole text would leave it (the footnote list first, the link table filled),
 * with no inline work left.
 */
function installLexed(lexer: ReturnType<typeof newLexer>, lexed: LexedDocument): { tokens: Token[]; inline: InlineItem[][] } {
  if (lexed.footnotes) lexer.tokens.push(lexed.footnotes);
  for (const token of lexed.tokens) lexer.tokens.push(token);
  setLinks(lexer, new Map(lexed.links));
  return { tokens: lexed.tokens, inline: lexed.tokens.map(() => []) };
}

/** The answer's tokens from the block starting at `from` to the end, put into `lexer`; null when no block starts there. */
function installLexedFrom(lexer: ReturnType<typeof newLexer>, lexed: LexedDocument, from: number): Token[] | null {
  let start = 0;
  let index = 0;
  while (start < from && index < lexed.tokens.length) start += lexed.tokens[index++].raw.length;
  if (start !== from) return null;
  const tokens = lexed.tokens.slice(index);
  for (const token of tokens) lexer.tokens.push(token);
  setLinks(lexer, new Map(lexed.links));
  return tokens;
}

/** Called on each fragment before it goes into the page. */
export type PrepareFragment = (fragment: DocumentFragment) => void;
/** Told of the top-level nodes a later piece of a render put in. */
export type NodesAdded = (nodes: ChildNode[]) => void;
/** Told of the diagram sources of a render shown piece by piece, before most of it is shown. */
export type DiagramsAhead = (sources: string[]) => void;

export class BlockPreview {
  private blocks: Block[] = [];
  /** The math-rendered text the blocks were lexed from; null when the last render was a full one. */
  private text: string | null = null;
  private links = new Map<string, LinkTarget>();
  /**
   * The document defines a footnote, so its footnote marks are references,
   * numbered in document order; without a definition they are plain text
   * (a character class in a pattern, say) and change nothing beyond their block.
   */
  private footnotes = false;
  /** The leading blocks that are shown; the ones after wait for their turn. */
  private shown = 0;
  /** The lexer that lexed the waiting blocks, holding the document's link definitions for their inline work. */
  private inlineLexer: ReturnType<typeof newLexer> | null = null;
  /** Counts renders from scratch, so a task of an earlier one knows it is stale. */
  private generation = 0;
  private taskPending = false;
  /** Blocks converted by the tasks but not yet put into the page, and their source length. */
  private staged: DocumentFragment | null = null;
  private stagedChars = 0;
  /** Source length of the blocks whose nodes are in the page. */
  private attachedChars = 0;
  /** The footnote list after the blocks (empty without footnotes). */
  private tail: ChildNode[] = [];
  /** The shown block still being drawn in slices, one slice a task. */
  private drawing: { block: Block; drawing: SlicedDrawing } | null = null;
  private slicesDrawn = 0;
  /** Cells of waiting tables whose inline work is done, the table's first. */
  private readonly cellsLexed = new WeakMap<Block, number>();

  /** The text last asked for, for a full render when a waiting block cannot be followed. */
  private source = "";
  private readonly chunks: ChunkOptions;
  private readonly math = new MathPrePass();
  /** The last text the math pre-pass rendered (and with which KaTeX), for a text sent off the page right after. */
  private lastMath: { source: string; katex: unknown; rendered: MathRendered } | null = null;

  private readonly guard: ConversionGuard;
  private offPageLexer: OffPageLexer | null = null;
  /** The newest text sent off the page whose answer is still to come. */
  private offPage: string | null = null;
  /** Changes when the preview forgets its blocks for another document: answers asked for before are dropped. */
  private offPageTicket = 0;
  /** Set while an answer is put in, whose own start afresh must not forget the texts sent after it. */
  private landing = false;
  private offPageSettled: (() => void)[] = [];
  /** The source whose render (or whose text, while it is converted) the page shows. */
  private shownSource: string | null = null;
  /** The number of blocks shown when the inline work of the next batch stopped once; -1 when none stopped. */
  private retriedAt = -1;

  constructor(
    private readonly content: HTMLElement,
    private readonly prepare: PrepareFragment,
    private readonly onAdded: NodesAdded = () => {},
    private readonly diagramsAhead: DiagramsAhead = () => {},
    chunks: Partial<ChunkOptions> = {},
    guard: Partial<ConversionGuard> = {},
  ) {
    this.chunks = { ...DEFAULT_CHUNKS, ...chunks };
    this.guard = { ...DEFAULT_GUARD, ...guard };
  }

  /** Forgets the blocks, so the next update renders everything. */
  reset(): void {
    this.blocks = [];
    this.text = null;
    this.links = new Map();
    this.footnotes = false;
    this.shown = 0;
    this.inlineLexer = null;
    this.generation++;
    this.taskPending = false;
    this.staged = null;
    this.stagedChars = 0;
    this.attachedChars = 0;
    this.tail = [];
    this.retriedAt = -1;
    this.drawing = null;
    if (!this.landing) this.forgetOffPage();
  }

  /** Whether some blocks of the text are not in the page yet. */
  get waiting(): boolean {
    return this.unconverted || this.staged !== null || this.drawing !== null || this.offPage !== null;
  }

  /** Resolves once no text sent off the page waits for its answer; null when none waits. */
  get offPageDone(): Promise<void> | null {
    if (this.offPage === null) return null;
    return new Promise((resolve) => this.offPageSettled.push(resolve));
  }

  /** Whether some blocks are still to be converted. */
  private get unconverted(): boolean {
    return this.shown < this.blocks.length;
  }

  /** Shows every waiting block now (for a reader of the whole preview, such as an export); an answer still to come shows when it comes. */
  finish(): void {
    if (this.offPage !== null) return;
    this.attachStaged();
    if (!this.unconverted && this.drawing === null) return;
    try {
      this.onAdded(this.showWaiting(Infinity));
    } catch (error) {
      if (error instanceof OffPageError) {
        this.convertOffPage(this.source);
        // An answer that came at once is shown whole as well.
        if (this.offPage === null) this.finish();
        return;
      }
      if (!(error instanceof BlockMarkerError || error instanceof SliceError)) throw error;
      this.onAdded(this.renderWhole(this.source));
    }
  }

  /** The blocks drawn without part of them, and how to make each one whole. */
  cutBlocks(): { nodes: readonly ChildNode[]; whole: () => DocumentFragment }[] {
    return this.blocks.flatMap((block) => {
      const drawing = block.drawing;
      return drawing?.cut ? [{ nodes: block.nodes, whole: () => drawing.wholeFragment() }] : [];
    });
  }

  /** Draws whole, in the page, the blocks drawn without part of them (for a printout, which reads the page). */
  drawCutBlocksWhole(): void {
    this.finish();
    const added: ChildNode[] = [];
    for (const block of this.blocks) {
      if (!block.drawing?.cut) continue;
      const fragment = block.drawing.wholeFragment();
      const nodes = Array.from(fragment.childNodes);
      block.nodes[0]?.before(fragment);
      for (const node of block.nodes) node.remove();
      block.nodes = nodes;
      block.drawing = undefined;
      added.push(...nodes);
    }
    if (added.length > 0) this.onAdded(added);
  }

  /** Shows `source`; returns the top-level nodes put in now (every other node stayed, or comes with an answer from off the page). */
  update(source: string): ChildNode[] {
    this.source = source;
    if (this.offPage !== null) return this.convertOffPage(source);
    const blocksBefore = this.blocks;
    try {
      const added = this.showOnPage(source);
      this.shownSource = source;
      return added;
    } catch (error) {
      if (!(error instanceof OffPageError)) throw error;
      if (this.blocks !== blocksBefore && !error.blocksWhole) {
        // Stopped in the middle of changing the blocks: the answer replaces them all.
        this.text = null;
      }
      // What a render from scratch showed of this text before it stopped stays until then.
      if (this.blocks !== blocksBefore && this.shown > 0) this.shownSource = source;
      return this.convertOffPage(source);
    }
  }

  private showOnPage(source: string): ChildNode[] {
    // An edit changes converted blocks off the page where they wait: putting them in now would
    // lay out the page once more for each key typed while a large render is shown.
    if (source.includes("\r")) return this.renderWhole(source);
    const { text, spans } = this.mathOf(source);
    if (text === this.text) return [];
    try {
      const added = this.text === null ? this.rebuild(text, spans) : this.patch(text, spans);
      return added ?? this.renderWhole(source);
    } catch (error) {
      // A block the markers could not follow through sanitising: the full render is always right.
      if (!(error instanceof BlockMarkerError || error instanceof SliceError)) throw error;
      return this.renderWhole(source);
    }
  }

  /** Runs a lexing step within the page's budget; one that overruns it sends the text off the page. */
  private lexing<T>(step: () => T): T {
    const lexed = runBudgeted(this.guard.budget, step);
    if (lexed.ok) return lexed.value;
    forgetStoppedLexing();
    throw new OffPageError();
  }

  /**
   * Sends `source` to the off-page lexer; its answer is put in when it comes.
   * Until then an edit of what is shown leaves it as it is, and anything else
   * shows as text.
   */
  private convertOffPage(source: string): ChildNode[] {
    if (this.offPage === source) return [];
    this.offPage = source;
    if (!this.showsEditOf(source)) this.showPending(source);
    // Texts the blocks cannot follow are lexed as a full render lexes them.
    const whole = source.includes("\r");
    const { text, spans } = whole ? { text: preRenderMath(source).replace(CARRIAGE_RETURNS, "\n"), spans: [] } : this.mathOf(source);
    const ticket = this.offPageTicket;
    this.offPageLexer ??= this.guard.offPage();
    this.offPageLexer.lex({ text, emoji: emojiLibrary.loaded !== undefined }, (lexed) => {
      if (ticket === this.offPageTicket) this.land(source, text, spans, whole, lexed);
    });
    return [];
  }

  private mathOf(source: string): MathRendered {
    const katex = katexLibrary.loaded;
    if (this.lastMath?.source !== source || this.lastMath.katex !== katex) {
      this.lastMath = { source, katex, rendered: this.math.render(source) };
    }
    return this.lastMath.rendered;
  }

  private showsEditOf(source: string): boolean {
    return this.content.hasChildNodes() && this.shownSource !== null && isEditOf(this.shownSource, source);
  }

  /** The first screenful of `source` as text, in place of what was shown, until the answer comes. */
  private showPending(source: string): void {
    this.landing = true;
    try {
      this.reset();
    } finally {
      this.landing = false;
    }
    this.content.replaceChildren(pendingElement(source));
    this.shownSource = source;
  }

  /** Puts in the off-page lexer's answer for `source`, as the page's own lexing would have been put in. */
  private land(source: string, text: string, spans: readonly number[], whole: boolean, lexed: LexedDocument): void {
    if (this.offPage === source) this.offPage = null;
    // An answer for an earlier text is put in when the newest is an edit of it; for another document it is dropped.
    else if (this.offPage !== null && !isEditOf(source, this.offPage)) return;
    this.landing = true;
    let added: ChildNode[] = [];
    let strayed = false;
    try {
      added = this.showLexed(text, spans, whole, lexed);
      this.shownSource = source;
    } catch (error) {
      // A block left waiting from the page's own lexing ran away as it was joined to the answer's.
      if (!(error instanceof OffPageError)) throw error;
      strayed = true;
    } finally {
      this.landing = false;
    }
    if (strayed) {
      this.text = null;
      this.convertOffPage(this.source);
    }
    this.onAdded(added);
    if (this.offPage === null) this.settleOffPage();
  }

  private showLexed(text: string, spans: readonly number[], whole: boolean, lexed: LexedDocument): ChildNode[] {
    if (whole) return this.showLexedWhole(lexed);
    if (this.text === text) {
      // The inline work of blocks waiting to be shown stopped: the answer fills it in.
      if (this.fillWaiting(lexed)) return [];
      this.text = null;
    }
    try {
      const added = this.text === null ? this.rebuild(text, spans, lexed) : this.patch(text, spans, lexed);
      return added ?? this.showLexedWhole(lexed);
    } catch (error) {
      if (!(error instanceof BlockMarkerError)) throw error;
      return this.showLexedWhole(lexed);
    }
  }

  /**
   * Puts the answer's tokens in place of the blocks still waiting for their
   * inline work (the answer lexed the same text, so its blocks are these) and
   * goes on showing them. False when a waiting block has no like token in the
   * answer, or became a part shown as text where it held headings or link
   * definitions the other blocks count.
   */
  private fillWaiting(lexed: LexedDocument): boolean {
    const answered = new Map<number, Token>();
    let start = 0;
    for (const token of lexed.tokens) {
      answered.set(start, token);
      start += token.raw.length;
    }
    const filled: [Block, Token][] = [];
    start = 0;
    for (const block of this.blocks) {
      if (block.inline !== null) {
        const token = answered.get(start);
        if (token === undefined || token.raw !== block.token.raw) return false;
        if (isAsText(token) && (block.slugs.length > 0 || block.defs.length > 0)) return false;
        filled.push([block, token]);
      }
      start += block.token.raw.length;
    }
    for (const [block, token] of filled) {
      block.token = token;
      block.inline = [];
    }
    if (this.unconverted) this.scheduleWaiting();
    return true;
  }

  /** Drops the texts sent off the page (for another document); no answer is put in for them. */
  private forgetOffPage(): void {
    if (this.offPage === null) return;
    this.offPage = null;
    this.offPageTicket++;
    this.offPageLexer?.cancel();
    this.settleOffPage();
  }

  private settleOffPage(): void {
    const settled = this.offPageSettled;
    this.offPageSettled = [];
    for (const resolve of settled) resolve();
  }

  /** The plain full render, for documents the blocks cannot follow. */
  private renderWhole(source: string): ChildNode[] {
    this.reset();
    const text = preRenderMath(source);
    return this.showFragment(renderTokensFragment(this.lexing(() => lexWhole(text))));
  }

  /** An answer of the off-page lexer shown as `renderWhole` shows a text. */
  private showLexedWhole(lexed: LexedDocument): ChildNode[] {
    this.reset();
    return this.showFragment(renderTokensFragment(lexed.footnotes ? [...lexed.tokens, lexed.footnotes] : lexed.tokens));
  }

  private showFragment(fragment: DocumentFragment): ChildNode[] {
    this.prepare(fragment);
    const nodes = Array.from(fragment.childNodes);
    this.content.replaceChildren(fragment);
    return nodes;
  }

  private rebuild(text: string, spans: readonly number[], lexed?: LexedDocument): ChildNode[] | null {
    const lexer = newLexer();
    const { tokens, inline } = lexed ? installLexed(lexer, lexed) : this.lexing(() => blockTokensWithInline(lexer, text));
    const blocks = this.describe(tokens, text, 0, spans);
    blocks.forEach((block, i) => {
      block.inline = inline[i];
    });
    this.reset();
    this.links = this.linksOf(blocks);
    this.footnotes = blocks.some((block) => block.notes);
    setLinks(lexer, this.links);
    this.inlineLexer = lexer;
    this.blocks = blocks;
    this.text = text;
    this.assignIds();
    // A document with footnotes is shown whole at once; the others are followed as they are shown.
    const followed = this.footnotes ? this.ownHtmlKeptWithin(blocks, false) : blocks;
    if (followed === null) {
      resetFootnotes(lexer);
      return null;
    }
    this.blocks = followed;
    this.content.replaceChildren();
    if (this.footnotes) return this.showWithFootnotes(lexer);
    if (text.length <= this.chunks.wholeChars) return this.showWaiting(Infinity, this.content, Infinity);
    this.diagramsAhead(diagramSources(followed));
    if (spans.length > 0) loadMathFaces();
    return this.showWaiting(this.chunks.firstChars);
  }

  /**
   * Shows a document with footnote marks whole: references are numbered as
   * the inline work runs, so all of it runs before anything is converted (a
   * converted reference restarts the converter's count). Null when the
   * footnote list holds headings or link definitions, which the blocks'
   * heading ids and links would have to count.
   */
  private showWithFootnotes(lexer: ReturnType<typeof newLexer>): ChildNode[] | null {
    this.lexing(() => {
      for (const block of this.blocks) {
        for (const item of block.inline ?? []) {
          lexer.state.inRawBlock = false;
          lexer.inlineTokens(item.src, item.tokens);
        }
        block.inline = null;
      }
    });
    walk(lexer.tokens);
    const list = lexer.tokens.find((token) => token.type === "footnotes") as
      | (Token & { items: { content: Token[] }[] })
      | undefined;
    const slugs: string[] = [];
    const defs: [string, LinkTarget][] = [];
    for (const item of list?.items ?? []) for (const token of item.content) collect(token, slugs, defs);
    if (slugs.length > 0 || defs.length > 0) return null;
    const added = this.showWaiting(Infinity, this.content, Infinity);
    if (list && list.items.length > 0) {
      // The converter's footnote list is shared by every lexer: it is drawn now, while it holds this text's notes.
      const fragment = sanitizeToFragment(convertTokens([list], []));
      this.prepare(fragment);
      this.tail = Array.from(fragment.childNodes);
      added.push(...this.tail);
      this.content.appendChild(fragment);
    }
    return added;
  }

  /**
   * Shows waiting blocks in order, batch by batch, until about `chars` source
   * characters are shown; the rest waits for a task of its own. A block drawn
   * in slices is drawn one slice at a time, unless `chars` is unbounded.
   */
  private showWaiting(chars: number, into: ParentNode = this.content, batchChars = this.chunks.batchChars): ChildNode[] {
    const added: ChildNode[] = [];
    let budget = chars;
    while (budget > 0 && (this.drawing !== null || this.shown < this.blocks.length)) {
      // A slice is laid out in the frame after it: one a time, unless everything is shown now.
      if (this.drawing !== null) {
        added.push(...this.drawNextSlice());
        if (chars !== Infinity) break;
        continue;
      }
      this.followWaiting(this.shown, batchChars);
      if (drawnInSlices(this.blocks[this.shown])) {
        added.push(...this.startDrawing(into));
        if (chars !== Infinity) break;
        continue;
      }
      const batch: Block[] = [];
      let size = 0;
      for (let i = this.shown; i < this.blocks.length && (batch.length === 0 || size < batchChars); i++) {
        if (i > this.shown && drawnInSlices(this.blocks[i])) break;
        batch.push(this.blocks[i]);
        size += this.blocks[i].token.raw.length;
      }
      try {
        this.lexWaitingInline(batch);
      } catch (error) {
        if (error instanceof OffPageError) error.blocksWhole = true;
        throw error;
      }
      const fragment = this.convert(batch, this.atDocumentStart(this.shown));
      for (const node of fragment.childNodes) added.push(node);
      // Every block after the shown ones waits, so none of them has nodes to keep ahead of.
      into.appendChild(fragment);
      this.shown += batch.length;
      this.countShown(into, size);
      budget -= size;
    }
    if (this.waitingWork) this.scheduleWaiting();
    return added;
  }

  /** Whether blocks wait to be converted, or a block to be drawn whole. */
  private get waitingWork(): boolean {
    return this.unconverted || this.drawing !== null;
  }

  private countShown(into: ParentNode, size: number): void {
    if (into === this.content) this.attachedChars += size;
    else this.stagedChars += size;
  }

  /** Starts drawing the next waiting block in slices; answers the nodes its first slice put in. */
  private startDrawing(into: ParentNode): ChildNode[] {
    const block = this.blocks[this.shown];
    const drawing = this.drawingOf(block, { parent: into, before: null }, this.atDocumentStart(this.shown));
    this.shown++;
    this.countShown(into, block.token.raw.length);
    this.drawing = { block, drawing };
    return this.drawNextSlice();
  }

  private drawNextSlice(): ChildNode[] {
    const { block, drawing } = this.drawing!;
    const added = drawing.step();
    this.slicesDrawn++;
    if (drawing.done) {
      this.drawing = null;
      if (!drawing.cut) block.drawing = undefined;
    }
    return added;
  }

  /** A drawing in slices of `block`, its nodes the block's. */
  private drawingOf(block: Block, place: { parent: ParentNode; before: ChildNode | null }, atStart: boolean): SlicedDrawing {
    const drawing = new SlicedDrawing(this.sourceOf(block), { ...place, atStart, prepare: this.prepare });
    block.nodes = drawing.nodes;
    block.drawing = drawing;
    return drawing;
  }

  /** The converted HTML of `block` in the pieces it is drawn from, its inline work done as they are made. */
  private sourceOf(block: Block): UnitSource {
    const members = block.members;
    if (members) {
      return joinedSources(() => this.memberSources(members, block.ids));
    }
    // A table holding markup of its own could leave the lexer inside a link: its cells are lexed in document order.
    if (block.inline !== null && (block.token.type !== "table" || block.ownHtml)) this.lexWaitingInline([block]);
    if (block.token.type === "table") return tableSource(block.token as Tokens.Table, (end) => this.lexRows(block, end));
    if (block.token.type === "list") return listSource(block.token as Tokens.List, block.ids);
    // A paragraph's own markup may open in one part and close in another: such a paragraph stays whole.
    if (block.token.type === "paragraph" && !block.ownHtml) return paragraphSource(block.token as Tokens.Paragraph);
    return htmlSource(this.converted(block));
  }

  /**
   * Does the inline work of a waiting table's header and rows before `end`
   * (its queue holds one item a cell, the header's first, row by row). Rows
   * drawn after the blocks that follow the table (for an export, past the
   * drawn ones) are lexed out of document order, which changes nothing for a
   * table without markup of its own.
   */
  private lexRows(block: Block, end: number): void {
    const items = block.inline;
    if (items === null) return;
    const lexer = this.inlineLexer!;
    const columns = (block.token as Tokens.Table).header.length;
    const cells = Math.min((end + 1) * columns, items.length);
    let next = this.cellsLexed.get(block) ?? 0;
    for (; next < cells; next++) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(items[next].src, items[next].tokens);
      walk(items[next].tokens);
    }
    this.cellsLexed.set(block, next);
    if (next === items.length) block.inline = null;
  }

  /**
   * The sources of a run's blocks, each lexed and given its heading ids as
   * its turn comes; small blocks are converted together, as a batch is.
   */
  private *memberSources(members: readonly Block[], ids: readonly string[]): Generator<UnitSource> {
    let used = 0;
    let group: Block[] = [];
    let size = 0;
    const convertGroup = () => {
      const source = htmlSource(convertTokens(group.flatMap(tokensOf), group.flatMap((member) => member.ids)));
      group = [];
      size = 0;
      return source;
    };
    for (const member of members) {
      member.ids = ids.slice(used, used + member.slugs.length);
      used += member.slugs.length;
      const own = member.token.type === "table" || member.token.type === "list";
      if (own && group.length > 0) yield convertGroup();
      if (own) {
        yield this.sourceOf(member);
        continue;
      }
      if (member.inline !== null) this.lexWaitingInline([member]);
      group.push(member);
      size += member.token.raw.length;
      if (size >= this.chunks.batchChars) yield convertGroup();
    }
    if (group.length > 0) yield convertGroup();
  }

  private lexWaitingInline(batch: readonly Block[]): void {
    const lexer = this.inlineLexer;
    const tokens: Token[] = [];
    try {
      this.lexing(() => {
        for (const block of batch) {
          if (block.inline === null) continue;
          for (const item of block.inline) {
            lexer!.state.inRawBlock = false;
            lexer!.inlineTokens(item.src, item.tokens);
          }
          block.inline = null;
          tokens.push(block.token);
        }
      });
    } finally {
      // The blocks done before a step that stopped are shown as they are; the others start afresh.
      walk(tokens);
      for (const block of batch) for (const item of block.inline ?? []) item.tokens.length = 0;
    }
  }

  /**
   * Puts the converted blocks that wait off the page into it. The page's
   * style and layout pass after that costs in proportion to the piece put in,
   * plus a part that grows with all that is shown already (a single paragraph
   * added to a 5 MB preview takes a few hundred milliseconds), so pieces put
   * in one by one would make a large render quadratic. Pieces grow with what
   * is shown, an eighth of it: each pause stays a small share of the work so
   * far and the number of layouts logarithmic in the document.
   */
  private attachStaged(): void {
    if (!this.staged) return;
    const added = Array.from(this.staged.childNodes);
    this.content.appendChild(this.staged);
    this.attachedChars += this.stagedChars;
    this.staged = null;
    this.stagedChars = 0;
    this.onAdded(added);
  }

  private scheduleWaiting(): void {
    if (this.taskPending) return;
    this.taskPending = true;
    const generation = this.generation;
    this.chunks.schedule(() => {
      if (generation !== this.generation) return;
      this.taskPending = false;
      // An edit may have taken away the blocks that were left.
      if (!this.waitingWork) {
        this.attachStaged();
        return;
      }
      const start = performance.now();
      const staged = (this.staged ??= document.createDocumentFragment());
      const slices = this.slicesDrawn;
      const added: ChildNode[] = [];
      try {
        // A slice is laid out in the frame after its task, which takes as long again: one a task.
        do added.push(...this.showWaiting(this.chunks.batchChars, staged));
        while (this.waitingWork && this.slicesDrawn === slices && performance.now() - start < this.chunks.taskMs);
      } catch (error) {
        if (error instanceof OffPageError) {
          // What is converted stays shown; the answer brings the rest.
          this.attachStaged();
          // A pause of the page (a garbage collection) stops an ordinary batch as surely as a runaway
          // one: the batch is tried once more in a task of its own before it goes off the page.
          if (this.retriedAt !== this.shown) {
            this.retriedAt = this.shown;
            this.scheduleWaiting();
          } else {
            this.convertOffPage(this.source);
          }
          return;
        }
        if (!(error instanceof BlockMarkerError || error instanceof SliceError)) throw error;
        this.onAdded(this.renderWhole(this.source));
        return;
      }
      // A slice puts its nodes in the elements it continues, which may be in the page already.
      const inPage = added.filter((node) => node.getRootNode() !== staged);
      if (inPage.length > 0) this.onAdded(inPage);
      const { attachChars, attachShare, attachMaxChars } = this.chunks;
      const threshold = Math.min(Math.max(attachChars, this.attachedChars * attachShare), attachMaxChars);
      if (!this.waitingWork || this.stagedChars >= threshold) this.attachStaged();
    });
  }

  /** Blocks for lexed tokens starting at `offset` of `text`. */
  private describe(tokens: Token[], text: string, offset: number, spans: readonly number[]): Block[] {
    const blocks: Block[] = [];
    let start = offset;
    for (const token of tokens) {
      const end = start + token.raw.length;
      const ownHtml = token.type !== "code" && holdsOwnTag(text, start, end, spans);
      const slugs: string[] = [];
      const defs: [string, LinkTarget][] = [];
      const notes = collect(token, slugs, defs);
      const opensBody = !EMPTY_BLOCKS.has(token.type);
      blocks.push({ token, slugs, ids: [], defs, notes, ownHtml, opensBody, startSensitive: false, checked: null, nodes: [], inline: null });
      start = end;
    }
    return blocks;
  }

  /**
   * `blocks` with every block that holds markup of the document's own keeping
   * it to itself, as converted with its heading ids and the document's links:
   * a block whose markup reaches on is joined with the blocks after it until
   * the run closes what it opened (at most RUN_LIMIT blocks), or, when
   * `toEnd` says the blocks end the document, with every block after it
   * where it never does. Null when some markup reaches beyond that. Blocks
   * that wait to be shown have their inline work done for it.
   */
  private ownHtmlKeptWithin(blocks: readonly Block[], toEnd: boolean): Block[] | null {
    const kept: Block[] = [];
    for (let i = 0; i < blocks.length; ) {
      const followed = this.followFrom(blocks, i, toEnd);
      if (followed === null) return null;
      kept.push(followed.block);
      i += followed.count;
    }
    return kept;
  }

  /**
   * Follows the waiting blocks from `index` on, about `chars` of them, before
   * they are shown: a block whose markup reaches on is joined with the ones
   * after it. The runs are put in the block list at once (one at a time, a
   * document of many runs would move the whole list for each).
   */
  private followWaiting(index: number, chars: number): void {
    const followed: Block[] = [];
    let end = index;
    for (let size = 0; end < this.blocks.length && (end === index || size < chars); ) {
      const block = this.blocks[end];
      if (!block.ownHtml || block.checked !== null || block.members) {
        followed.push(block);
        end++;
      } else {
        // Waiting blocks run to the document's end, and footnote marks are followed before anything is shown.
        const result = this.followFrom(this.blocks, end, true);
        if (result === null) throw new BlockMarkerError();
        followed.push(result.block);
        end += result.count;
      }
      size += followed.at(-1)!.token.raw.length;
      if (drawnInSlices(followed.at(-1)!)) break;
    }
    if (followed.length !== end - index) this.blocks.splice(index, end - index, ...followed);
  }

  /**
   * The block at `index` as it is followed and how many of `blocks` it
   * stands for: itself, recorded as keeping its markup within it; a run of
   * it and the blocks after it up to the one that closes what it opened; or,
   * where `toEnd` allows, a run of it and every block after it. Null when it
   * cannot be followed: a footnote mark (references are numbered as the
   * inline work runs in document order), or markup reaching beyond the run.
   */
  private followFrom(blocks: readonly Block[], index: number, toEnd: boolean): { block: Block; count: number } | null {
    const first = blocks[index];
    if (!first.ownHtml) return { block: first, count: 1 };
    const follower = new HtmlFollower(MAX_FOLLOWED_DEPTH);
    const html: string[] = [];
    let link: "open" | "closed" | "untouched" = "untouched";
    for (let last = index; last < blocks.length && last - index < RUN_LIMIT; last++) {
      const block = blocks[last];
      if (this.holdsReference(block)) return null;
      if (block.inline !== null) this.lexWaitingInline([block]);
      const state = linkStateAfter(block.token);
      if (state !== "untouched") link = state;
      // A link left open carries into the blocks after the run, whose lexing it changes.
      if (link === "open") break;
      const converted = convertTokens(tokensOf(block), block.ids);
      html.push(converted);
      follower.read(converted);
      if (!follower.following) break;
      if (!follower.within) continue;
      if (last === index) {
        first.opensBody = follower.opensBody;
        first.startSensitive = follower.startSensitive;
        first.checked = { ids: first.ids, html: converted };
        return { block: first, count: 1 };
      }
      return { block: runOf(blocks.slice(index, last + 1), html.join(""), follower), count: last + 1 - index };
    }
    if (!toEnd) return null;
    return { block: openRunOf(blocks.slice(index), follower), count: blocks.length - index };
  }

  /** Whether `block` may hold a footnote reference (it has a mark, and the document defines footnotes). */
  private holdsReference(block: Block): boolean {
    return this.footnotes && block.token.raw.includes(FOOTNOTE_MARK);
  }

  /** Whether the blocks before `index` convert to nothing, so a parse from there starts at the document's start. */
  private atDocumentStart(index: number): boolean {
    for (let i = 0; i < index; i++) if (this.blocks[i].opensBody) return false;
    return true;
  }

  private linksOf(blocks: readonly Block[]): Map<string, LinkTarget> {
    const links = new Map<string, LinkTarget>();
    for (const block of blocks) {
      for (const [tag, target] of block.defs) if (!links.has(tag)) links.set(tag, target);
    }
    return links;
  }

  private patch(text: string, spans: readonly number[], lexed?: LexedDocument): ChildNode[] | null {
    const old = this.blocks;
    const oldText = this.text ?? "";
    const prefix = commonPrefix(oldText, text);
    const suffix = commonSuffix(oldText, text, Math.min(oldText.length, text.length) - prefix);
    const delta = text.length - oldText.length;
    const starts: number[] = [];
    let offset = 0;
    for (const block of old) {
      starts.push(offset);
      offset += block.token.raw.length;
    }
    if (offset !== oldText.length) return null;

    const first = this.restartBlock(old, starts, Math.max(prefix - 1, 0));
    const from = first < old.length ? starts[first] : oldText.length;
    const changeEnd = text.length - suffix;

    for (let window = FIRST_WINDOW_BLOCKS; ; window *= 2) {
      let until = first;
      while (until < old.length && starts[until] < oldText.length - suffix) until++;
      until = Math.min(until + window, old.length);
      const windowEnd = (until < old.length ? starts[until] : oldText.length) + delta;
      const lexer = newLexer();
      // An answer from off the page holds the blocks of the whole text.
      const tokens = lexed
        ? installLexedFrom(lexer, lexed, from)
        : this.lexing(() => blockTokens(lexer, text.slice(from, windowEnd)));
      if (tokens === null) return null;
      const reached = lexed !== undefined || windowEnd === text.length;
      const resume = this.pointInStep(tokens, old, starts, from, changeEnd, delta);
      if (resume === null && !reached) {
        resetFootnotes(lexer);
        continue;
      }
      const taken = resume === null ? tokens : tokens.slice(0, resume.taken);
      const keptFrom = resume === null ? old.length : resume.oldIndex;
      return this.splice(lexer, taken, text, from, spans, first, keptFrom);
    }
  }

  /**
   * The block to lex again from, for a change at `offset`: at or before the
   * block holding it, right after a blank line that no open-ended block
   * before could reach over.
   */
  private restartBlock(old: readonly Block[], starts: readonly number[], offset: number): number {
    let index = 0;
    let high = old.length - 1;
    while (index < high) {
      const mid = (index + high + 1) >> 1;
      if (starts[mid] <= offset) index = mid;
      else high = mid - 1;
    }
    while (index > 0) {
      const before = lastTokenOf(old[index - 1]);
      const beyond = index >= 2 ? lastTokenOf(old[index - 2]) : undefined;
      if (before.type === "space" && (beyond === undefined || !OPEN_ENDED.has(beyond.type))) break;
      index--;
    }
    return index;
  }

  /**
   * The first new token past the change that starts where an old block
   * started, with the same text, leaving the lexer in the same state; the
   * last token of the window never counts (it may be cut, or grow by a line
   * break that follows it).
   */
  private pointInStep(
    tokens: readonly Token[],
    old: readonly Block[],
    starts: readonly number[],
    from: number,
    changeEnd: number,
    delta: number,
  ): { taken: number; oldIndex: number } | null {
    let start = from;
    for (let j = 0; j < tokens.length - 2; j++) {
      start += tokens[j].raw.length;
      const next = j + 1;
      if (start < changeEnd || start < from) continue;
      const oldIndex = indexOfKey(starts, start - delta, (offset) => offset);
      if (oldIndex <= 0) continue;
      if (old[oldIndex].token.raw !== tokens[next].raw) continue;
      // The old blocks after it were lexed after it: it must leave the lexer as the old one did.
      if (continuesParagraph(old[oldIndex].token) !== continuesParagraph(tokens[next])) continue;
      return { taken: next, oldIndex };
    }
    return null;
  }

  private splice(
    lexer: ReturnType<typeof newLexer>,
    tokens: Token[],
    text: string,
    from: number,
    spans: readonly number[],
    first: number,
    keptFrom: number,
  ): ChildNode[] | null {
    let fresh = this.describe(tokens, text, from, spans);
    // Numbering, definitions and the list all follow the footnote marks of the whole text.
    const touchesFootnote = [...fresh, ...this.blocks.slice(first, keptFrom)].some(
      (block) => block.notes || this.holdsReference(block),
    );
    if (touchesFootnote) {
      resetFootnotes(lexer);
      return null;
    }
    const toEnd = keptFrom === this.blocks.length;
    const blocks = [...this.blocks.slice(0, first), ...fresh, ...this.blocks.slice(keptFrom)];
    const links = this.linksOf(blocks);
    if (!sameLinks(links, this.links)) {
      resetFootnotes(lexer);
      return null;
    }
    this.lexing(() => lexInline(lexer, links));
    const removed = this.blocks.slice(first, keptFrom);
    const shown = this.shown;
    // Nothing waits to be shown (an empty document, say): blocks added at the end go in now.
    const allShown = shown === this.blocks.length;
    const startBefore = startSensitiveAtStart(this.blocks);
    this.blocks = blocks;
    this.text = text;
    const renamed = this.assignIds(new Set(fresh));
    const followed = this.ownHtmlKeptWithin(fresh, toEnd);
    if (followed === null) return null;
    const drawn = this.drawing?.block;
    if (drawn && (removed.includes(drawn) || renamed.includes(drawn))) this.drawing = null;
    this.blocks = [...blocks.slice(0, first), ...followed, ...blocks.slice(first + fresh.length)];
    fresh = followed;
    // A kept block's leading comment was read where it stood: at the document's start or in its body.
    if (!this.sameStart(startBefore, fresh, removed)) return null;

    const added: ChildNode[] = [];
    // Nodes put among the staged ones are told of when those go into the page.
    const addedNow = (nodes: readonly ChildNode[]) => {
      for (const node of nodes) if (node.parentNode !== this.staged) added.push(node);
    };
    if (first < shown || allShown) {
      const anchor = this.firstNodeFrom(first + fresh.length);
      const fragment = this.convert(fresh, this.atDocumentStart(first));
      const nodes = Array.from(fragment.childNodes);
      // Blocks after the page's own nodes are staged ones, when some are.
      (anchor?.parentNode ?? this.staged ?? this.content).insertBefore(fragment, anchor);
      addedNow(nodes);
      this.shown = keptFrom >= shown ? first + fresh.length : shown + fresh.length - (keptFrom - first);
    }
    // Else the new blocks join the waiting ones, converted in their turn.
    for (const block of removed) for (const node of block.nodes) node.remove();
    const shownBlocks = renamed.length === 0 ? new Set<Block>() : new Set(this.blocks.slice(0, this.shown));
    for (const block of renamed) {
      if (!shownBlocks.has(block)) continue;
      const previous = block.nodes;
      // A heading's markup opens the body wherever it stands.
      const replacement = Array.from(this.convert([block], false).childNodes);
      previous[0]?.before(...replacement);
      for (const node of previous) node.remove();
      addedNow(replacement);
    }
    return added;
  }

  /** Whether the kept blocks read at the document's start are the ones that were before the edit. */
  private sameStart(before: ReadonlySet<Block>, fresh: readonly Block[], removed: readonly Block[]): boolean {
    const after = startSensitiveAtStart(this.blocks);
    const replaced = new Set([...fresh, ...removed]);
    for (const block of before) if (!replaced.has(block) && !after.has(block)) return false;
    for (const block of after) if (!replaced.has(block) && !before.has(block)) return false;
    return true;
  }

  private firstNodeFrom(index: number): ChildNode | null {
    for (let i = index; i < this.blocks.length; i++) {
      const node = this.blocks[i].nodes[0];
      if (node) return node;
    }
    return this.tail[0] ?? null;
  }

  /**
   * Works out every heading id over the whole document (a repeated slug gets
   * "-1", "-2", … in order); returns the kept blocks whose ids changed (none
   * when every block is `fresh`, as it is by default).
   */
  private assignIds(fresh: ReadonlySet<Block> | null = null): Block[] {
    const uses = new Map<string, number>();
    const renamed: Block[] = [];
    for (const block of this.blocks) {
      if (block.slugs.length === 0) continue;
      const ids = block.slugs.map((slug) => {
        const count = uses.get(slug) ?? 0;
        uses.set(slug, count + 1);
        return count === 0 ? slug : `${slug}-${count}`;
      });
      if (fresh !== null && !fresh.has(block) && !sameIds(ids, block.ids)) renamed.push(block);
      block.ids = ids;
    }
    return renamed;
  }

  /**
   * The nodes of `blocks`, converted and sanitised now: batch by batch, a
   * block drawn in slices on its own (all its slices now).
   */
  private convert(blocks: readonly Block[], atStart: boolean): DocumentFragment {
    const fragment = document.createDocumentFragment();
    let start = atStart;
    for (let i = 0; i < blocks.length; ) {
      let end = i;
      while (end < blocks.length && !drawnInSlices(blocks[end])) end++;
      if (end > i) {
        fragment.appendChild(this.convertBatch(blocks.slice(i, end), start));
      } else {
        const drawing = this.drawingOf(blocks[i], { parent: fragment, before: null }, start);
        drawing.finish();
        if (!drawing.cut) blocks[i].drawing = undefined;
        end = i + 1;
      }
      start &&= !blocks.slice(i, end).some((block) => block.opensBody);
      i = end;
    }
    return fragment;
  }

  /**
   * Converts and sanitises blocks in one pass (sanitising has a high cost per
   * call), a marker after each telling which nodes are whose. Every block's
   * markup stays within it (the document's own was checked), so each one's
   * elements close within it and a marker always lands between two blocks'
   * nodes. Blocks away from the document's start are read as the body's,
   * which a marker before them ensures.
   */
  private convertBatch(blocks: readonly Block[], atStart: boolean): DocumentFragment {
    const html = blocks.map((block) => this.converted(block) + BLOCK_END).join("");
    const fragment = sanitizeToFragment(atStart ? html : BLOCK_END + html);
    let index = atStart ? 0 : -1;
    let nodes: ChildNode[] = [];
    for (const node of Array.from(fragment.childNodes)) {
      if (node instanceof Element && node.hasAttribute(BLOCK_END_ATTRIBUTE)) {
        if (index >= 0) blocks[index].nodes = nodes;
        else if (nodes.length > 0) throw new BlockMarkerError();
        index++;
        nodes = [];
        node.remove();
      } else {
        nodes.push(node);
      }
    }
    // Nodes after the last marker are ones the parser moved there (out of a table, say).
    if (index !== blocks.length || nodes.length > 0) throw new BlockMarkerError();
    this.prepare(fragment);
    return fragment;
  }

  private converted(block: Block): string {
    const checked = block.checked;
    if (checked !== null && sameIds(checked.ids, block.ids)) return checked.html;
    return convertTokens(tokensOf(block), block.ids);
  }
}
