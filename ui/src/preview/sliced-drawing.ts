// A block whose converted HTML is large, parsed, sanitised and put into the
// page a slice at a time. Sanitising costs in proportion to the elements of
// one call and the page's layout after it to the elements put in, so a block
// of hundreds of thousands of elements drawn at once held the page for
// seconds. The HTML is cut where the page's parser is in a state the model of
// html-reach knows: the slice after a cut is parsed with the start tags of the
// elements open there written again before it, and what the parse puts inside
// those copies is moved into the real elements in the page. The result is the
// DOM the parse of the whole block gives.
//
// Where the model loses the parser (markup it does not follow, or nesting
// deeper than it follows) the rest of the block must be parsed whole: it is,
// up to a budget, and a note stands for what is beyond it. A source may leave
// out part of its own HTML the same way (a table's rows beyond the cells the
// page can lay out in time). Readers of the whole document get the whole
// block from `wholeFragment`.
import { escapeHtml } from "./escape";
import { HtmlFollower } from "./html-reach";
import { sanitizeToFragment } from "./markdown-renderer";

/** The HTML of one block, piece by piece: the pieces in order make the HTML a slice is cut from. */
export interface UnitSource {
  /** The next piece; null once the source has given all it gives. */
  next(): string | null;
  /** The block's whole HTML, nothing left out. */
  whole(): string;
  /** Whether the pieces left something out (a note in them says what). */
  readonly cut: boolean;
}

/** A block put in a slice at a time. */
export interface BlockDrawing {
  /** The block's top-level nodes put in so far. */
  readonly nodes: ChildNode[];
  readonly done: boolean;
  /** Whether part of the block is not shown (a note stands for it). */
  readonly cut: boolean;
  /** Puts the next slice in; answers the nodes put in whose subtrees are new. */
  step(): ChildNode[];
  /** Draws the rest now. */
  finish(): ChildNode[];
  /** The whole block sanitised and readied, for readers of the whole document. */
  wholeFragment(): DocumentFragment;
}

/** Where a drawing puts a block's top-level nodes, and how it readies each piece. */
export interface DrawingPlace {
  parent: ParentNode;
  before: ChildNode | null;
  /** The block opens the document: nothing before it puts the parser in the body. */
  atStart: boolean;
  prepare: (fragment: DocumentFragment) => void;
}

/** A slice's nodes could not be told from the copies of the open elements around them. */
export class SliceError extends Error {
  constructor(reason: string) {
    super(`a slice of a large block could not be put in: ${reason}`);
  }
}

/**
 * Nesting followed when cutting. The page's parser nests no deeper than 510
 * elements below the body (deeper ones become siblings); a slice's parse,
 * the copies of the open elements included, must stay well below that to
 * build what the parse of the whole builds.
 */
export const MAX_FOLLOWED_DEPTH = 256;
/**
 * Start tags and comments in one slice: about 5 ms of sanitising for bare
 * elements. A slice of a table's or list's rows with inline markup in them
 * (converted, sanitised and put in with their inline work) took 30 to 50 ms
 * in the web view on a loaded machine at this size, and twice that at 1000.
 */
export const SLICE_TAGS = 500;
/**
 * Tags of a block's rest parsed whole once the model has lost the parser:
 * sanitised and laid out in 50 to 90 ms in the web view (bare elements to
 * folded sections). Beyond it a note stands for the rest.
 */
export const UNFOLLOWED_TAG_BUDGET = 5000;

/**
 * Elements a slice may end inside: those holding blocks, to which the page's
 * layout adds a slice's children without laying out again what it holds
 * already. Text and inline elements are laid out line by line as a whole: a
 * paragraph of 25,000 inline elements grown a slice at a time was laid out
 * again for each, 0.5 to 1.7 s a time.
 */
const SLICED_CONTAINERS = new Set([
  "div", "section", "article", "aside", "nav", "main", "header", "footer", "address", "blockquote", "details",
  "figure", "center", "fieldset", "hgroup", "search", "ul", "ol", "dl", "table", "thead", "tbody", "tfoot", "tr",
]);
/** Start tags of containers the page readies whole: a code block (its copy button), a diagram (its drawing). */
const UNSLICED_TAGS = new Set(['<div class="code-block">', '<div class="mermaid-block">']);

function sliceInside(name: string, tag: string): boolean {
  return SLICED_CONTAINERS.has(name) && !UNSLICED_TAGS.has(tag);
}

/** Ends a parse's leading part; the converter never writes this attribute. */
const SLICE_START_ATTRIBUTE = "data-tessoly-slice-start";
const SLICE_START = `<hr ${SLICE_START_ATTRIBUTE}="">`;

const OMITTED_CLASS = "preview-omitted";

/** The note standing for what the preview leaves out of a block; `text` says what. */
export function omittedNote(text: string): string {
  return `<div class="${OMITTED_CLASS}" role="note">${escapeHtml(text)}</div>\n`;
}

/** What the notes say. */
export const OMITTED_TEXTS = {
  rows: (shown: number, total: number, cells: number) =>
    `The preview shows the first ${shown.toLocaleString("en")} of this table's ${total.toLocaleString("en")} rows: ` +
    `the other ${(total - shown).toLocaleString("en")} (${cells.toLocaleString("en")} cells) are more than it can ` +
    "lay out in time. Export, copy and print include every row.",
  rest:
    "The preview stops here: the rest of this block nests too deep or too irregularly to be drawn in pieces, " +
    "and is more than it draws at once. Export, copy and print include all of it.",
};

/**
 * Counts the tags HTML parsed whole puts in, as far as a budget: every "<"
 * outside comments stands for one (a tag's cost is its element's). A comment
 * may run on from one piece to the next.
 */
class TagCounter {
  private inComment = false;

  constructor(private budget: number) {}

  /**
   * Counts the tags of `html` from `from` on; answers where the one beyond
   * the budget starts, or -1 when they all fit.
   */
  count(html: string, from = 0): number {
    let at = from;
    while (at < html.length) {
      if (this.inComment) {
        const end = html.indexOf("-->", at);
        if (end < 0) return -1;
        this.inComment = false;
        at = end + 3;
        continue;
      }
      const lt = html.indexOf("<", at);
      if (lt < 0) return -1;
      if (html.startsWith("<!--", lt)) {
        this.inComment = true;
        at = lt + 4;
        continue;
      }
      if (this.budget === 0) return lt;
      this.budget--;
      at = lt + 1;
    }
    return -1;
  }
}

/** The children of `parent` after `after` (all of them when null), moved into a fragment. */
function takeChildrenAfter(parent: ParentNode, after: ChildNode | null): DocumentFragment {
  const taken = document.createDocumentFragment();
  let node = after === null ? parent.firstChild : after.nextSibling;
  while (node !== null) {
    const next = node.nextSibling;
    taken.appendChild(node);
    node = next;
  }
  return taken;
}

export class SlicedDrawing implements BlockDrawing {
  /** The block's top-level nodes put in so far. */
  readonly nodes: ChildNode[] = [];
  private readonly follower = new HtmlFollower(MAX_FOLLOWED_DEPTH, sliceInside);
  /** The elements in the page that the parser holds open where the next slice starts, outermost first. */
  private chain: Element[] = [];
  private piece = "";
  private at = 0;
  private sourceEnded = false;
  private restLeftOut = false;
  private slices = 0;
  done = false;

  constructor(
    private readonly source: UnitSource,
    private readonly place: DrawingPlace,
  ) {}

  /** Whether part of the block is not shown (a note stands for it). */
  get cut(): boolean {
    return this.restLeftOut || this.source.cut;
  }

  /** Puts the next slice in; answers the nodes put in whose subtrees are new. */
  step(): ChildNode[] {
    if (this.done) return [];
    const open = this.follower.openElements.slice();
    const { html, final } = this.gather();
    const added = html === "" ? [] : this.put(open, html, final);
    this.slices++;
    if (final) {
      this.done = true;
      if (this.restLeftOut) added.push(...this.putRestNote());
    }
    return added;
  }

  finish(): ChildNode[] {
    return drawRest(this);
  }

  wholeFragment(): DocumentFragment {
    return readiedWhole(this.source.whole(), this.place);
  }

  /**
   * The HTML of the next slice: up to SLICE_TAGS tags, ending where the model
   * knows the parser's state; once it does not, the rest up to the budget.
   */
  private gather(): { html: string; final: boolean } {
    const follower = this.follower;
    follower.markLowWater();
    const startTags = follower.tagsRead;
    let html = "";
    for (;;) {
      if (this.at >= this.piece.length && !this.nextPiece()) return { html, final: true };
      if (!follower.following) return this.gatherUnfollowed(html);
      const wanted = Math.max(SLICE_TAGS - (follower.tagsRead - startTags), 1);
      const stop = follower.read(this.piece, this.at, wanted);
      html += this.piece.slice(this.at, stop);
      this.at = stop;
      if (follower.tagsRead - startTags >= SLICE_TAGS && follower.atCut) return { html, final: false };
    }
  }

  private nextPiece(): boolean {
    const next = this.sourceEnded ? null : this.source.next();
    if (next === null) {
      this.sourceEnded = true;
      return false;
    }
    this.piece = next;
    this.at = 0;
    return true;
  }

  /** The rest of the block after `html`, as far as UNFOLLOWED_TAG_BUDGET, and a note for anything beyond. */
  private gatherUnfollowed(html: string): { html: string; final: true } {
    const counter = new TagCounter(UNFOLLOWED_TAG_BUDGET);
    let rest = html;
    let end = counter.count(html);
    if (end >= 0) {
      rest = html.slice(0, end);
      this.at = this.piece.length;
    }
    while (end < 0) {
      end = counter.count(this.piece, this.at);
      rest += this.piece.slice(this.at, end < 0 ? this.piece.length : end);
      this.at = this.piece.length;
      if (end < 0 && !this.nextPiece()) return { html: rest, final: true };
    }
    // The pieces after this one are never made.
    this.restLeftOut = true;
    this.sourceEnded = true;
    return { html: rest, final: true };
  }

  /** Sanitises a slice parsed inside copies of `open` and moves what it adds into the real elements. */
  private put(open: readonly { name: string; tag?: string }[], html: string, final: boolean): ChildNode[] {
    const wrapper = open.map((element) => element.tag ?? "").join("");
    const fragment = sanitizedSlice(wrapper + html, !(this.place.atStart && this.slices === 0));
    const copies = this.copiesOf(fragment, open);
    const added: ChildNode[] = [];
    for (let level = copies.length - 1; level >= 0; level--) {
      const moved = takeChildrenAfter(copies[level], copies[level + 1] ?? null);
      added.push(...Array.from(moved.childNodes));
      this.place.prepare(moved);
      this.chain[level].appendChild(moved);
    }
    const top = takeChildrenAfter(fragment, copies[0] ?? null);
    const topNodes = Array.from(top.childNodes);
    this.place.prepare(top);
    this.insertTop(top);
    this.nodes.push(...topNodes);
    added.push(...topNodes);
    if (!final) this.followChain();
    return added;
  }

  /** The copies of the open elements the parse of a slice made, outermost first. */
  private copiesOf(fragment: DocumentFragment, open: readonly { name: string }[]): Element[] {
    if (open.length !== this.chain.length) throw new SliceError("the open elements were not followed");
    const copies: Element[] = [];
    let parent: ParentNode = fragment;
    for (const element of open) {
      const copy = parent.firstChild;
      if (!(copy instanceof Element) || copy.localName.toLowerCase() !== element.name) throw new SliceError("an open element was not made again");
      copies.push(copy);
      parent = copy;
    }
    return copies;
  }

  /** Finds the elements left open by the slice just put in: the ones opened in it are the last children down from the ones still open. */
  private followChain(): void {
    const open = this.follower.openElements;
    const kept = Math.min(this.follower.lowWater, this.chain.length);
    this.chain.length = kept;
    for (let level = kept; level < open.length; level++) {
      const element = level === 0 ? this.nodes.at(-1) : this.chain[level - 1].lastChild;
      if (!(element instanceof Element) || element.localName.toLowerCase() !== open[level].name) {
        throw new SliceError("an element left open is not where the parser left it");
      }
      this.chain.push(element);
    }
  }

  /**
   * The note for the rest left out goes after the block's top-level nodes:
   * within the markup it would sit as deep as the nesting, and the page draws
   * nothing nested deeper than about 500 elements.
   */
  private putRestNote(): ChildNode[] {
    const note = document.createElement("div");
    note.className = OMITTED_CLASS;
    note.setAttribute("role", "note");
    note.textContent = OMITTED_TEXTS.rest;
    const nodes = [note, document.createTextNode("\n")];
    const fragment = document.createDocumentFragment();
    fragment.append(...nodes);
    this.insertTop(fragment);
    this.nodes.push(...nodes);
    return nodes;
  }

  private insertTop(nodes: DocumentFragment): void {
    const last = this.nodes.at(-1);
    const parent = last?.parentNode ?? this.place.parent;
    parent.insertBefore(nodes, last ? last.nextSibling : this.place.before);
  }
}

/** Every slice left of `drawing`, drawn now; answers the nodes put in whose subtrees are new. */
export function drawRest(drawing: BlockDrawing): ChildNode[] {
  const added: ChildNode[] = [];
  while (!drawing.done) added.push(...drawing.step());
  return added;
}

/** A block's whole HTML sanitised and readied as a drawing in `place` readies its slices. */
export function readiedWhole(html: string, place: DrawingPlace): DocumentFragment {
  const fragment = sanitizedSlice(html, !place.atStart);
  place.prepare(fragment);
  return fragment;
}

/**
 * `html` sanitised into a fragment. `marked`: a marker before it puts the
 * parser in the body, as the blocks before the block have (every slice
 * after the first is read in the body).
 */
export function sanitizedSlice(html: string, marked: boolean): DocumentFragment {
  const fragment = sanitizeToFragment(marked ? SLICE_START + html : html);
  if (marked) {
    const marker = fragment.firstChild;
    if (!(marker instanceof Element) || !marker.hasAttribute(SLICE_START_ATTRIBUTE)) throw new SliceError("the marker was lost");
    marker.remove();
  }
  return fragment;
}
