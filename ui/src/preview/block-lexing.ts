// The converter's lexer as the block list drives it: block tokens with each
// one's share of the inline work, an off-page answer installed as the page's
// own lexing would leave it, and where an edit's lexing starts and where it
// is back in step with the blocks lexed before.
import type { Token } from "marked";
import { forgetPlacedNotes, markdownRenderer } from "./markdown-renderer";
import type { LexedDocument } from "./conversion-job";
import { indexOfKey } from "./sorted-index";
import { lastTokenOf, type Block, type InlineItem, type LinkTarget } from "./block-model";
import type { DefinedNotes } from "./block-footnotes";

/** A lexing step overran the page's budget: the text goes to the off-page lexer. */
export class OffPageError extends Error {
  /** Set when it stopped the inline work of blocks waiting to be shown: the blocks themselves are whole. */
  blocksWhole = false;

  constructor() {
    super("lexing overran the page's budget");
  }
}

/**
 * Blocks that can swallow what follows them across a blank line (an
 * indented line continues a list item, indented code or a footnote), so
 * lexing never restarts right after one.
 */
export const OPEN_ENDED: ReadonlySet<string> = new Set(["list", "code", "footnote"]);

function continuesParagraph(token: Token | undefined): boolean {
  return token?.type === "paragraph" || token?.type === "text";
}

/** The converter's lexer, as `newLexer` makes it. */
export type Lexer = ReturnType<typeof newLexer>;

/**
 * The lexer of the preview's converter, its per-document state fresh. The footnote
 * extension marks that it placed its list until the tokens are walked: a lexer given up
 * before that would leave the next one without a list, and its first reference would fail.
 */
export function newLexer() {
  forgetPlacedNotes();
  return new markdownRenderer.Lexer({ ...markdownRenderer.defaults });
}

/** Lets the converter's extensions see the tokens (alerts take their form; footnote state resets). */
export function walk(tokens: Token[]): void {
  const walkTokens = markdownRenderer.defaults.walkTokens;
  if (walkTokens) markdownRenderer.walkTokens(tokens, walkTokens);
}

/**
 * Resets the footnote extension's state for a lexer whose inline work is left undone (the
 * tokens are given up): only the footnote list is walked, since the alert extension's walk
 * reads a paragraph's inline tokens, which were never lexed.
 */
export function resetFootnotes(lexer: Lexer): void {
  walk(lexer.tokens.filter((token) => token.type === "footnotes"));
}

/** Block tokens of `text`, without the footnote list the converter adds to every document. */
export function blockTokens(lexer: Lexer, text: string): Token[] {
  lexer.blockTokens(text, lexer.tokens);
  return lexer.tokens.filter((token) => token.type !== "footnotes");
}

export function setLinks(lexer: Lexer, links: ReadonlyMap<string, LinkTarget>): void {
  const table = lexer.tokens.links as Record<string, LinkTarget>;
  for (const key of Object.keys(table)) delete table[key];
  for (const [tag, target] of links) table[tag] = target;
}

export function lexInline(lexer: Lexer, links: ReadonlyMap<string, LinkTarget>): void {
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
export function blockTokensWithInline(lexer: Lexer, text: string): { tokens: Token[]; inline: InlineItem[][] } {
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

/** Block tokens of part of a text, with their inline work, and where the text lexed ends. */
export interface LexedPart {
  tokens: Token[];
  inline: InlineItem[][];
  end: number;
}

/**
 * The block tokens of `text` from `from` on, about `chars` of it: lexed up
 * to a blank line past that, and kept only up to the last point where the
 * lexing may start again as it does when patching an edit (after a blank
 * line no open-ended block reaches over; the last two tokens never count, as
 * the cut may shorten them). The rest of the text when no such point comes,
 * or little is left after it.
 */
export function blockTokensAhead(lexer: Lexer, text: string, from: number, chars: number): LexedPart {
  const blank = text.indexOf("\n\n", from + chars);
  const cut = blank < 0 || text.length - blank < chars / 2 ? text.length : blank + 2;
  const lexed = blockTokensWithInline(lexer, text.slice(from, cut));
  if (cut === text.length) return { ...lexed, end: text.length };
  let keep = lexed.tokens.length - 2;
  while (keep > 0 && !restartsAfter(lexed.tokens, keep)) keep--;
  // One block spans the part (a long list, say): the rest is lexed whole.
  if (keep <= 0) return { ...blockTokensWithInline(newLexer(), text.slice(from)), end: text.length };
  let end = from;
  for (let i = 0; i < keep; i++) end += lexed.tokens[i].raw.length;
  return { tokens: lexed.tokens.slice(0, keep), inline: lexed.inline.slice(0, keep), end };
}

/** Whether lexing may start again before `tokens[index]`: it follows a blank line no open-ended block reaches over. */
function restartsAfter(tokens: readonly Token[], index: number): boolean {
  if (tokens[index - 1].type !== "space") return false;
  return index < 2 || !OPEN_ENDED.has(tokens[index - 2].type);
}

/**
 * Top-level tokens of the document lexed again, each from its text alone,
 * their inline work done in order with the document's `links` and `notes`
 * and walked; null when a text alone lexes otherwise.
 */
export function lexBlocksAgain(tokens: readonly Token[], links: ReadonlyMap<string, LinkTarget>, notes: DefinedNotes): Token[] | null {
  const fresh: Token[] = [];
  const work: InlineItem[] = [];
  for (const token of tokens) {
    const lexed = blockTokensWithInline(newLexer(), token.raw);
    if (lexed.tokens.length !== 1) return null;
    fresh.push(lexed.tokens[0]);
    for (const item of lexed.inline[0]) work.push(item);
  }
  // One lexer for all of them: a tag of a block's own leaves the next one inside or outside a link.
  const lexer = newLexer();
  setLinks(lexer, links);
  notes.install(lexer);
  for (const item of work) {
    lexer.state.inRawBlock = false;
    lexer.inlineTokens(item.src, item.tokens);
  }
  // After the walk, which gives an alert its form.
  walk(fresh);
  return fresh.every((token, i) => token.type === tokens[i].type) ? fresh : null;
}

/**
 * Puts an answer of the off-page lexer into `lexer` as its own lexing of the
 * whole text would leave it (the footnote list first, the link table filled),
 * with no inline work left: each block's is done (null), and its tokens walked
 * off the page (walked again, a list of 200 KB held the task drawing its first
 * slice 20 ms and more).
 */
export function installLexed(lexer: Lexer, lexed: LexedDocument): { tokens: Token[]; inline: null[] } {
  if (lexed.footnotes) lexer.tokens.push(lexed.footnotes);
  for (const token of lexed.tokens) lexer.tokens.push(token);
  setLinks(lexer, new Map(lexed.links));
  return { tokens: lexed.tokens, inline: lexed.tokens.map(() => null) };
}

/** The answer's tokens from the block starting at `from` to the end, put into `lexer`; null when no block starts there. */
export function installLexedFrom(lexer: Lexer, lexed: LexedDocument, from: number): Token[] | null {
  let start = 0;
  let index = 0;
  while (start < from && index < lexed.tokens.length) start += lexed.tokens[index++].raw.length;
  if (start !== from) return null;
  const tokens = lexed.tokens.slice(index);
  for (const token of tokens) lexer.tokens.push(token);
  setLinks(lexer, new Map(lexed.links));
  return tokens;
}

/**
 * Whether the block starting at `start` begins with a line before `offset`
 * (the change) that is not indented: no block before it reaches over a blank
 * line to take such a line in (a run of footnote definitions was lexed again
 * whole for a change in its last).
 */
function startsUnindented(block: Block, start: number, offset: number): boolean {
  const raw = block.token.raw;
  const lineEnd = raw.indexOf("\n");
  return lineEnd >= 0 && start + lineEnd < offset && raw.length > 0 && raw[0] !== " " && raw[0] !== "\t";
}

/**
 * The block to lex again from, for a change at `offset`: at or before the
 * block holding it, right after a blank line that no open-ended block
 * before could reach over.
 */
export function restartBlock(old: readonly Block[], starts: readonly number[], offset: number): number {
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
    const reachable = beyond !== undefined && OPEN_ENDED.has(beyond.type) && !startsUnindented(old[index], starts[index], offset);
    if (before.type === "space" && !reachable) break;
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
export function pointInStep(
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
