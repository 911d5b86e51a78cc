// The preview's blocks: what each top-level block of the document records of
// itself (headings, link definitions, footnotes, markup of its own), the runs
// that join blocks whose hand-written markup spans several, and the checks on
// tokens the block list makes. Knows nothing of the page.
import type { Token, Tokens } from "marked";
import { convertTokens, headingSlug, markdownRenderer } from "./markdown-renderer";
import type { BlockReach, HtmlFollower } from "./html-reach";
import type { BlockDrawing } from "./sliced-drawing";

export interface LinkTarget {
  href: string;
  title: string | null | undefined;
}

export interface Block {
  token: Token;
  /**
   * The length of its source, its token's raw text: read here, since tokens of
   * different kinds differ in shape and reading theirs for every block of a
   * large document costs a keystroke more than its lexing.
   */
  chars: number;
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
  drawing?: BlockDrawing;
}

export interface InlineItem {
  src: string;
  tokens: Token[];
}

/** Ends each block in a batch; the converter never writes this attribute. */
export const BLOCK_END_ATTRIBUTE = "data-tessoly-block-end";
export const BLOCK_END = `<hr ${BLOCK_END_ATTRIBUTE}="">`;
export class BlockMarkerError extends Error {
  constructor() {
    super("block markers lost in sanitising");
  }
}

/** How every footnote reference and definition begins. */
export const FOOTNOTE_MARK = "[^";
/** What follows "<" at the start of a tag, comment or declaration the document wrote itself. */
const TAG_NAME_START = /^[A-Za-z!?/]$/;

/** Most blocks one run of hand-written markup may span and still be followed as one. */
export const RUN_LIMIT = 32;
/** The token type of such a run: the converter never sees it, only its members. */
export const RUN = "tessolyRun";

export interface RunToken {
  type: typeof RUN;
  raw: string;
  tokens: Token[];
}

/** The top-level tokens a block converts: a run's members, or the block's own token. */
export function tokensOf(block: Block): Token[] {
  return block.token.type === RUN ? (block.token as unknown as RunToken).tokens : [block.token];
}

/** The last top-level token of a block, which decides what may follow it. */
export function lastTokenOf(block: Block): Token {
  return tokensOf(block).at(-1)!;
}

/** The fields a run of `blocks` takes from them, gathered in one pass (a run may hold 100,000 blocks). */
function runFields(blocks: readonly Block[]): Pick<Block, "token" | "chars" | "slugs" | "ids" | "defs" | "notes" | "nodes"> {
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
  return { token: run as unknown as Token, chars: run.raw.length, slugs, ids, defs, notes, nodes };
}

/** One block of the run `blocks` (their inline work done), its HTML checked to stay within it. */
export function runOf(blocks: readonly Block[], html: string, reach: BlockReach): Block {
  const fields = runFields(blocks);
  return {
    ...fields,
    ownHtml: true,
    opensBody: reach.opensBody,
    startSensitive: reach.startSensitive,
    checked: { ids: fields.ids, html },
    inline: null,
  };
}

/**
 * The run of `blocks` to the document's end, for markup that never closes;
 * `follower` has read its first blocks. Nothing comes after it, so the
 * parser's state it ends in reaches no other block.
 */
export function openRunOf(blocks: readonly Block[], follower: HtmlFollower): Block {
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
export const SLICED_BLOCK_CHARS = 32 * 1024;
/** Cells of a table laid out in about 50 ms. */
const SLICED_TABLE_CELLS = 1000;

export function drawnInSlices(block: Block): boolean {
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

export function childTokens(token: Token): Token[] {
  if (token.type === "list") return (token as Tokens.List).items;
  if (token.type === "table") {
    const table = token as Tokens.Table;
    return [...table.header, ...table.rows.flat()].flatMap((cell) => cell.tokens);
  }
  const nested = (token as { tokens?: Token[] }).tokens;
  return Array.isArray(nested) ? nested : [];
}

/** Tokens whose children are inline only: a table's cells, a paragraph's or heading's text. */
const INLINE_CONTENT = new Set(["table", "paragraph", "heading", "text"]);

/**
 * The children of `token` that may be blocks (headings, definitions, notes, code): none for a
 * token of inline content, whose walk would visit every token of a table's cells for nothing.
 */
function blockChildren(token: Token): Token[] {
  return INLINE_CONTENT.has(token.type) ? [] : childTokens(token);
}

/** Headings and link definitions of a lexed block, in document order; whether it holds a footnote definition. */
export function collect(token: Token, slugs: string[], defs: [string, LinkTarget][]): boolean {
  let notes = token.type === "footnote";
  if (token.type === "heading") slugs.push(headingSlug((token as Tokens.Heading).text));
  if (token.type === "def") {
    const def = token as Tokens.Def;
    defs.push([def.tag, { href: def.href, title: def.title }]);
  }
  for (const child of blockChildren(token)) notes = collect(child, slugs, defs) || notes;
  return notes;
}

/**
 * Whether the converter's lexer leaves `token` inside a link opened by a
 * hand-written "<a " tag ("open"), outside one ("closed"), or as it found it
 * (no tag of its own): an open one it carries into every later block (their
 * bare addresses stop being links). A link of the converter's own restores
 * what it found, so what its text holds does not count.
 */
export function linkStateAfter(token: Token): "open" | "closed" | "untouched" {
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
export function startSensitiveAtStart(blocks: readonly Block[]): Set<Block> {
  const found = new Set<Block>();
  for (const block of blocks) {
    if (block.startSensitive) found.add(block);
    if (block.opensBody) break;
  }
  return found;
}

/** The sources of the diagram fences among `blocks`, nested ones included, in document order. */
export function diagramSources(blocks: readonly Block[]): string[] {
  const sources: string[] = [];
  const visit = (token: Token) => {
    if (token.type === "code" && (token as Tokens.Code).lang === "mermaid") sources.push((token as Tokens.Code).text);
    for (const child of blockChildren(token)) visit(child);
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
export function holdsOwnTag(text: string, from: number, to: number, spans: readonly number[]): boolean {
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

export function sameLinks(a: ReadonlyMap<string, LinkTarget>, b: ReadonlyMap<string, LinkTarget>): boolean {
  if (a.size !== b.size) return false;
  for (const [tag, target] of a) {
    const other = b.get(tag);
    if (!other || other.href !== target.href || other.title !== target.title) return false;
  }
  return true;
}

export function sameIds(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((id, i) => id === b[i]);
}

/** Blocks for lexed tokens starting at `offset` of `text`. */
export function describeBlocks(tokens: Token[], text: string, offset: number, spans: readonly number[]): Block[] {
  const blocks: Block[] = [];
  let start = offset;
  for (const token of tokens) {
    const end = start + token.raw.length;
    const ownHtml = token.type !== "code" && holdsOwnTag(text, start, end, spans);
    const slugs: string[] = [];
    const defs: [string, LinkTarget][] = [];
    const notes = collect(token, slugs, defs);
    const opensBody = !EMPTY_BLOCKS.has(token.type);
    blocks.push({
      token, chars: end - start, slugs, ids: [], defs, notes, ownHtml, opensBody, startSensitive: false, checked: null, nodes: [], inline: null,
    });
    start = end;
  }
  return blocks;
}

/** The HTML of `block`: as its check converted it when the heading ids are still those, else converted now. */
export function convertedHtml(block: Block): string {
  const checked = block.checked;
  if (checked !== null && sameIds(checked.ids, block.ids)) return checked.html;
  return convertTokens(tokensOf(block), block.ids);
}

/** A link label as the converter matches labels (its ends trimmed, spaces joined, case folded), or more loosely. */
export function normalLabel(label: string): string {
  return label.trim().replace(/\s+/g, " ").toLowerCase().toUpperCase().toLowerCase();
}

const BACKSLASH = 92;
const OPEN_BRACKET = 91;
const CLOSE_BRACKET = 93;

/** What each token's text holds between brackets, read once (see `mayUseLabel`). */
const bracketed = new WeakMap<Token, string[]>();

/**
 * The texts between a "[" and the next "]" of `raw` with no bracket between
 * them (escaped ones aside), as `normalLabel` makes them: a reference's label
 * holds no bracket, so every label `raw` uses is among them. Each character is
 * read once.
 */
function bracketedTexts(raw: string): string[] {
  const found: string[] = [];
  for (let open = raw.indexOf("["); open >= 0; ) {
    let at = open + 1;
    while (at < raw.length) {
      const code = raw.charCodeAt(at);
      if (code === OPEN_BRACKET || code === CLOSE_BRACKET) break;
      at += code === BACKSLASH ? 2 : 1;
    }
    if (at >= raw.length) break;
    if (raw.charCodeAt(at) === CLOSE_BRACKET) {
      found.push(normalLabel(raw.slice(open + 1, at)));
      open = raw.indexOf("[", at + 1);
    } else {
      open = at;
    }
  }
  return found;
}

/** Whether `token`'s text may use one of the link labels `tags` (made by `normalLabel`). */
export function mayUseLabel(token: Token, tags: ReadonlySet<string>): boolean {
  if (tags.size === 0) return false;
  let texts = bracketed.get(token);
  if (texts === undefined) {
    texts = bracketedTexts(token.raw);
    bracketed.set(token, texts);
  }
  return texts.some((text) => tags.has(text));
}
