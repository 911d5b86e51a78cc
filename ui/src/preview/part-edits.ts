// An edit inside a table or list lexed, converted and put in again for the
// rows or items it touches only. Lexing, converting and drawing a 200 KB
// table or list again for each key typed in it took 0.4 to 0.6 s, and a
// keystroke at the end of a 5 MB document ending in a long list a quarter of
// a second. A table's rows are its lines, each read on its own once the
// header and the delimiter row (its columns and their alignment) are known; a
// list's items are each lexed on their own once the list's marker is known,
// save that an item's end depends on the lines after it (a line losing its
// marker joins the item before) and the list's looseness on all of them. So
// the parts from the one before the change on are lexed again, with the
// table's header before them, until the lexing is back in step with the old
// parts: a part after the change that starts where it started, with the same
// text, and is not the last lexed (which the window may cut short). Where it
// cannot be (a header changed, a list turned loose or tight, markup of the
// document's own, headings, link definitions or footnote marks among the
// parts) the caller converts the whole block again.
import type { Token, Tokens } from "marked";
import { convertTokens, sanitizeToFragment } from "./markdown-renderer";
import { blockTokensWithInline, newLexer, OPEN_ENDED, setLinks, walk } from "./block-lexing";
import { collect, FOOTNOTE_MARK, holdsOwnTag, lastTokenOf, type Block, type LinkTarget } from "./block-model";
import { indexOfKey, lastAtOrBefore } from "./sorted-index";

type Part = Tokens.ListItem | Tokens.TableCell[];

/** An edit of the text, as the block list reads it. */
export interface TextEdit {
  /** The text after the edit. */
  text: string;
  spans: readonly number[];
  /** The first offset that changed (the same before and after). */
  changeStart: number;
  /** Where the change ends in the text before it. */
  changeEnd: number;
  /** How much longer the text became. */
  delta: number;
  links: ReadonlyMap<string, LinkTarget>;
}

/** A table's or list's token after an edit, and the parts it replaced. */
export interface PartEdit {
  token: Token;
  /** The first part replaced, and how many old parts were. */
  from: number;
  removed: number;
  parts: Part[];
  /** The tokens after the block to the text's end, when the edit reached past its parts (blank lines only). */
  after: Token[] | null;
  /** The blocks a list's first item became, now before the list (which starts at its second); null when none. */
  before: Token[] | null;
}

/** Where a block stands among the others, which decides how far an edit of its parts may reach. */
export interface BlockPlace {
  /** Only blank lines follow it. */
  last: boolean;
  /** It opens the text or follows a blank line that no block before reaches over: what it starts with cannot join a block before. */
  standsAlone: boolean;
}

/** Old parts after the change lexed again before looking for one in step; doubled on each miss. */
const FIRST_WINDOW_PARTS = 1;
const MAX_WINDOW_PARTS = 64;

/** A block's parts: the text put before them when they are lexed alone (a table's header and delimiter row), each one's source. */
interface Parts {
  lead: string;
  raws: string[];
  parts: Part[];
}

/** The parts of a table or list; null for any other block, or one whose parts do not add up to it. */
function partsOf(token: Token): Parts | null {
  let lead = "";
  let raws: string[];
  let parts: Part[];
  if (token.type === "list") {
    parts = (token as Tokens.List).items;
    raws = parts.map((item) => (item as Tokens.ListItem).raw);
  } else if (token.type === "table") {
    const table = token as Tokens.Table;
    const lines = table.raw.replace(/\n$/, "").split("\n");
    // A row is a line; a blank line the rule kept would shift them.
    if (lines.length - 2 !== table.rows.length || table.rows.length === 0) return null;
    lead = `${lines[0]}\n${lines[1]}\n`;
    raws = lines.slice(2).map((line, i) => (i < table.rows.length - 1 ? `${line}\n` : line));
    parts = table.rows;
  } else {
    return null;
  }
  // The line break after a block is its own when a single one follows it.
  const extra = token.raw.length - lead.length - raws.reduce((sum, raw) => sum + raw.length, 0);
  if (extra === 1 && token.raw.endsWith("\n") && raws.length > 0) raws[raws.length - 1] += "\n";
  else if (extra !== 0) return null;
  return { lead, raws, parts };
}

function withParts(token: Token, raw: string, parts: Part[]): Token {
  if (token.type === "list") return { ...token, raw, items: parts } as Token;
  return { ...token, raw, rows: parts } as Token;
}

/** The block tokens of `source` lexed alone, their inline work done with `links`. */
function lexAlone(source: string, links: ReadonlyMap<string, LinkTarget>): Token[] {
  const lexer = newLexer();
  setLinks(lexer, links);
  const { tokens, inline } = blockTokensWithInline(lexer, source);
  for (const items of inline) {
    for (const item of items) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(item.src, item.tokens);
    }
  }
  walk(tokens);
  return tokens;
}

/** Whether parts may be replaced on their own: none holds a heading, a link definition or a footnote. */
function keepToThemselves(parts: readonly Part[], raws: readonly string[]): boolean {
  if (raws.some((raw) => raw.includes(FOOTNOTE_MARK))) return false;
  const slugs: string[] = [];
  const defs: [string, LinkTarget][] = [];
  for (const part of parts) {
    const token = (Array.isArray(part) ? { type: "table", header: [], rows: [part] } : part) as Token;
    if (collect(token, slugs, defs) || slugs.length > 0 || defs.length > 0) return false;
  }
  return true;
}

/** An edit placed among a block's parts. */
class PartLexing {
  readonly starts: number[] = [];
  readonly end: number;

  constructor(
    readonly token: Token,
    readonly old: Parts,
    readonly start: number,
    readonly edit: TextEdit,
  ) {
    let offset = start + old.lead.length;
    for (const raw of old.raws) {
      this.starts.push(offset);
      offset += raw.length;
    }
    this.end = start + token.raw.length;
  }

  /**
   * Lexes the parts from `first` to the one after `inStep`: the edit, when a part from
   * `inStep` on is back in step; null when the block must be converted whole; undefined when
   * no part in the window is in step.
   */
  inStep(first: number, inStep: number): PartEdit | null | undefined {
    const { starts, edit, old } = this;
    const windowEnd = (inStep + 2 < starts.length ? starts[inStep + 2] : this.end) + edit.delta;
    const lexed = this.lexed(first, windowEnd);
    if (lexed === null) return null;
    let at = starts[first];
    // The part in step is not the last lexed, which the window may have cut short.
    for (let m = 0; m + 1 < lexed.parts.length; at += lexed.raws[m].length, m++) {
      if (at - edit.delta < edit.changeEnd) continue;
      const oldIndex = indexOfKey(starts, at - edit.delta, (offset) => offset);
      if (oldIndex < 0 || old.raws[oldIndex] !== lexed.raws[m]) continue;
      const parts = lexed.parts.slice(0, m);
      if (!this.replaceable(first, oldIndex, parts, lexed.raws.slice(0, m), at)) return null;
      const raw = edit.text.slice(this.start, this.end + edit.delta);
      const all = [...old.parts.slice(0, first), ...parts, ...old.parts.slice(oldIndex)];
      return { token: withParts(this.token, raw, all), from: first, removed: oldIndex - first, parts, after: null, before: null };
    }
    return undefined;
  }

  /**
   * Lexes the parts from `first` to the text's end, where only blank lines may follow them,
   * or (`blockEnd`) to the block's end: a table ends at a blank line or a line starting
   * another block, which its rows do not change.
   */
  toEnd(first: number, blockEnd: boolean): PartEdit | null {
    const { starts, edit, old } = this;
    const lexed = this.lexed(first, blockEnd ? this.end + edit.delta : edit.text.length);
    if (lexed === null || (blockEnd && lexed.after.length > 0)) return null;
    const partsEnd = starts[first] + lexed.raws.reduce((sum, raw) => sum + raw.length, 0);
    if (!this.replaceable(first, old.parts.length, lexed.parts, lexed.raws, partsEnd)) return null;
    const all = [...old.parts.slice(0, first), ...lexed.parts];
    return {
      token: withParts(this.token, edit.text.slice(this.start, partsEnd), all),
      from: first,
      removed: old.parts.length - first,
      parts: lexed.parts,
      after: blockEnd ? null : lexed.after,
      before: null,
    };
  }

  /**
   * A list's first item edited into other blocks before the list, which now starts at its
   * second item: lexed from the list's start to its fourth item, the second and third
   * coming after those blocks as a list of the same kind. Null for any other outcome.
   */
  firstItemOut(): PartEdit | null {
    const { starts, edit, old, token } = this;
    if (starts.length < 4 || edit.changeEnd > starts[1]) return null;
    const tokens = lexAlone(edit.text.slice(this.start, starts[3] + edit.delta), edit.links);
    const listAt = tokens.findIndex((each) => each.type === "list");
    const list = tokens[listAt] as Tokens.List | undefined;
    if (list === undefined || listAt === 0 || tokens.slice(listAt + 1).some((each) => each.type !== "space") || list.items.length < 2) return null;
    if (list.items[0].raw !== old.raws[1] || !sameFrame(token, list)) return null;
    const before = tokens.slice(0, listAt);
    const listStart = starts[1] + edit.delta;
    if (!keepToThemselves(before as Part[], before.map((each) => each.raw)) || holdsOwnTag(edit.text, this.start, listStart, edit.spans)) return null;
    if (!keepToThemselves(old.parts.slice(0, 1), old.raws.slice(0, 1))) return null;
    const moved = { ...token, start: list.start } as Token;
    const raw = edit.text.slice(listStart, this.end + edit.delta);
    return { token: withParts(moved, raw, old.parts.slice(1)), from: 0, removed: 1, parts: [], after: null, before };
  }

  /** Whether old parts [first, until) may be replaced by `parts`, whose source ends at `end` of the new text. */
  private replaceable(first: number, until: number, parts: Part[], raws: string[], end: number): boolean {
    const { old, edit } = this;
    return (
      keepToThemselves(old.parts.slice(first, until), old.raws.slice(first, until)) &&
      keepToThemselves(parts, raws) &&
      !holdsOwnTag(edit.text, this.starts[first], end, edit.spans)
    );
  }

  /**
   * The parts of the new text from the start of old part `first` to `to`, lexed alone after
   * the lead: null unless they make one block of the same kind (only blank lines after it),
   * with the same columns or marker and as loose a list.
   */
  private lexed(first: number, to: number): (Parts & { after: Token[] }) | null {
    const { token, old, edit } = this;
    const source = old.lead + edit.text.slice(this.starts[first], to);
    const tokens = lexAlone(source, edit.links);
    const block = tokens[0];
    if (block === undefined || block.type !== token.type) return null;
    const after = tokens.slice(1);
    if (after.some((each) => each.type !== "space")) return null;
    if (block.raw.length + after.reduce((sum, each) => sum + each.raw.length, 0) !== source.length) return null;
    const lexed = partsOf(block);
    if (lexed === null || lexed.lead !== old.lead || !sameFrame(token, block)) return null;
    // Lexed from its first item, an ordered list numbers from it.
    if (first === 0 && (block as Tokens.List).start !== (token as Tokens.List).start) return null;
    return { ...lexed, after };
  }
}

/**
 * What every part's HTML depends on besides the part: a table's columns and their alignment,
 * a list's kind and looseness (a list turned loose or tight draws every item otherwise, and
 * parts lexed alone as tight in a list loose for another item take the tight shape).
 */
function sameFrame(token: Token, lexed: Token): boolean {
  if (token.type === "table") {
    const [a, b] = [token as Tokens.Table, lexed as Tokens.Table];
    return a.header.length === b.header.length && a.align.every((align, i) => align === b.align[i]);
  }
  const [a, b] = [token as Tokens.List, lexed as Tokens.List];
  return a.ordered === b.ordered && a.loose === b.loose;
}

/**
 * The table or list `token` starting at `start` after `edit`, which begins among its parts,
 * with the parts it replaced; null when the block must be converted whole. `last`: only
 * blank lines follow the block, so the edit may reach them and the lexing run to the end.
 */
export function editParts(token: Token, start: number, edit: TextEdit, place: BlockPlace): PartEdit | null {
  const { last } = place;
  const old = partsOf(token);
  if (old === null || old.parts.length < 2) return null;
  const lexing = new PartLexing(token, old, start, edit);
  const { starts } = lexing;
  if (edit.changeStart < starts[0] || (edit.changeEnd > lexing.end && !last)) return null;
  let touched = 0;
  while (touched + 1 < starts.length && starts[touched + 1] <= edit.changeStart) touched++;
  // A list's first item decides its kind and whether it interrupts a paragraph before it.
  if (touched === 0 && token.type === "list") {
    if (!place.standsAlone) return null;
    const out = lexing.firstItemOut();
    if (out !== null) return out;
  }
  // The part before may take in the changed one's lines (one that lost its marker).
  const first = Math.max(touched - 1, 0);
  let next = touched + 1;
  while (next < starts.length && starts[next] < edit.changeEnd) next++;
  for (let window = FIRST_WINDOW_PARTS; window <= MAX_WINDOW_PARTS; window *= 2) {
    const inStep = next + window - 1;
    if (inStep + 1 < starts.length) {
      const found = lexing.inStep(first, inStep);
      if (found !== undefined) return found;
      continue;
    }
    if (last) return lexing.toEnd(first, false);
    // An edit past a list's end may make the text after it its last item's.
    return token.type === "table" && edit.changeEnd <= lexing.end ? lexing.toEnd(first, true) : null;
  }
  return null;
}

/** Whether a block is a table or list, whose rows or items an edit may convert on their own. */
function hasParts(block: Block): boolean {
  return block.token.type === "table" || block.token.type === "list";
}

/**
 * The block among `blocks` (starting at `starts`) whose parts an edit at `offset` may
 * change, and whether only blank lines follow it: text typed right after a table's or
 * list's last character, or in the blank lines ending the text, goes on its last part.
 */
export function partsBlockAt(blocks: readonly Block[], starts: readonly number[], offset: number): { index: number; place: BlockPlace } {
  let index = lastAtOrBefore(starts, offset);
  if (index > 0 && starts[index] === offset && !hasParts(blocks[index]) && hasParts(blocks[index - 1])) index--;
  let lastContent = blocks.length - 1;
  while (lastContent > 0 && blocks[lastContent].token.type === "space") lastContent--;
  index = Math.min(index, lastContent);
  const standsAlone = index === 0 || (blocks[index - 1].token.type === "space" && (index < 2 || !OPEN_ENDED.has(lastTokenOf(blocks[index - 2]).type)));
  return { index: hasParts(blocks[index]) ? index : -1, place: { last: index === lastContent, standsAlone } };
}

/**
 * Puts the parts of `edit` into the drawn nodes of `block` and gives the block its new
 * token; answers the parts put in, or null when the block must be converted whole. A table
 * drawn without its last rows holds the rows it shows, the same number before and after.
 */
export function redrawBlockParts(block: Block, edit: PartEdit, prepare: (fragment: DocumentFragment) => void): Element[] | null {
  const cut = block.drawing?.cut === true;
  if (cut && (block.token.type !== "table" || partsCountOf(block.token) !== partsCountOf(edit.token))) return null;
  const added = redrawParts(block.nodes, edit, cut ? null : partsCountOf(block.token), prepare);
  if (added === null) return null;
  const [before, after] = [block.token as Tokens.List, edit.token as Tokens.List];
  const list = block.nodes[0];
  // A list starting at its second item now numbers from it.
  if (before.ordered && before.start !== after.start && list instanceof Element) {
    if (after.start === 1) list.removeAttribute("start");
    else list.setAttribute("start", String(after.start));
  }
  block.token = edit.token;
  block.chars = edit.token.raw.length;
  block.checked = null;
  return added;
}

/** How many rows or items a table or list has. */
function partsCountOf(token: Token): number {
  return token.type === "list" ? (token as Tokens.List).items.length : (token as Tokens.Table).rows.length;
}

/** The element holding a drawn table's rows or list's items among a block's nodes. */
function partsElement(nodes: readonly ChildNode[], token: Token): Element | null {
  const element = nodes[0];
  if (!(element instanceof Element)) return null;
  if (token.type === "list") return element.tagName === "UL" || element.tagName === "OL" ? element : null;
  const body = element.tagName === "TABLE" ? element.lastElementChild : null;
  return body?.tagName === "TBODY" ? body : null;
}

/**
 * Puts the parts of `edit` in place of the ones it replaced, in the block's drawn nodes
 * (the converter writes each row or item followed by a line break); answers the parts put
 * in, or null when the nodes do not hold the parts replaced. `drawn`: how many parts the
 * nodes hold before the edit (null for a table drawn without its last rows).
 */
function redrawParts(
  nodes: readonly ChildNode[], edit: PartEdit, drawn: number | null, prepare: (fragment: DocumentFragment) => void,
): Element[] | null {
  const container = partsElement(nodes, edit.token);
  if (container === null || (drawn !== null && container.childElementCount !== drawn)) return null;
  if (edit.from + edit.removed > container.childElementCount) return null;
  // A table without rows is written without a body.
  const fragment = edit.parts.length === 0 ? null : sanitizeToFragment(convertTokens([withParts(edit.token, "", edit.parts)], []));
  const converted = fragment === null ? null : partsElement(Array.from(fragment.children), edit.token);
  if (fragment !== null && (converted === null || converted.childElementCount !== edit.parts.length)) return null;
  if (fragment !== null) prepare(fragment);
  const removed = Array.from(container.children).slice(edit.from, edit.from + edit.removed);
  const before = container.children[edit.from + edit.removed] ?? null;
  for (const part of removed) {
    if (part.nextSibling instanceof Text) part.nextSibling.remove();
    part.remove();
  }
  const added = converted === null ? [] : Array.from(converted.children);
  const moved = document.createDocumentFragment();
  for (const part of added) {
    const lineBreak = part.nextSibling;
    moved.appendChild(part);
    if (lineBreak instanceof Text) moved.appendChild(lineBreak);
  }
  container.insertBefore(moved, before);
  return added;
}
