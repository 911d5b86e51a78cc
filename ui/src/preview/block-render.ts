// The preview kept up to date block by block: an edit re-lexes only from a
// block before the change until the lexer is back in step with the previous
// render's blocks, converts and sanitises only the new blocks and replaces
// only their elements. The result is always what a full render of the whole
// text gives; where that cannot be assured cheaply (hand-written HTML whose
// markup reaches beyond the run of blocks it spans, changed link definitions,
// a note defined or undefined) the whole document is rendered again. An
// element written by hand with blank lines inside (a folded section) is
// several blocks to the converter: the run from its opening to its closing
// block is followed as one; markup that never closes makes a run of every
// block to the document's end. Footnote numbering and definitions span the
// document: the blocks number the references and draw the list of notes
// themselves (see block-footnotes), so an edit converts again only the blocks
// whose numbers it changed and the notes it changed.
//
// A render from scratch lexes the blocks of a text of a few screens at once,
// of a longer one only its first part (the rest part by part as the blocks
// are shown, a part in each task), then shows them in order, the first
// screenful at once and the rest in small tasks that leave the page free for
// input between them; an edit while blocks wait is applied to the block list
// as usual, among the blocks lexed so far (past them it changes only the text
// still to lex). A link or footnote definition lexed after the blocks that use
// it were shown has them converted again (and the shown blocks whose footnote
// numbers that changes), so the end is always the full render's. Blocks with
// markup of their own are followed as their turn comes. A large block (and a
// run to the document's end) is drawn in slices, one a task (see
// sliced-drawing).
//
// Every lexing step runs within the page's budget. A step that overruns it
// sends the text to the off-page lexer (a worker), and so does every text
// after it until the answer has come; meanwhile an edit leaves the render as
// it was, and a new document shows as text. The answer is converted and put
// in as the page's own lexing would have been.
//
// An edit inside a table's rows or a list's items is placed among the blocks as
// any other and then handed to part-edits, which lexes only the parts it
// touches; the placing and both ways of patching read and change the same
// block list, which is why this file runs past 600 lines.
import type { Token } from "marked";
import { forgetRenderings, forgetStoppedLexing, lexWhole, preRenderMath, renderTokensFragment } from "./markdown-renderer";
import { emojiLibrary, katexLibrary } from "../common/lazy-libraries";
import { isAsText, pendingElement } from "./as-text";
import type { LexedDocument } from "./conversion-job";
import type { ConversionGuard, OffPageLexer } from "./conversion-worker";
import { sharedEnds } from "./common-affix";
import { loadMathFaces, MathPrePass, type MathRendered } from "./math";
import { SliceError, SlicedDrawing } from "./sliced-drawing";
import { firstStepBudget } from "./conversion-budget";
import { editParts, partsBlockAt, redrawBlockParts } from "./part-edits";
import { keepCodeBlocks } from "./code-drawing";
import { DefinedNotes, manyLateReferences, NOTES_TITLE, notesHoldHeadingsOrLinks, numberReferences } from "./block-footnotes";
import {
  BlockMarkerError, describeBlocks, diagramSources, FOOTNOTE_MARK, sameLinks, SLICED_BLOCK_CHARS, startSensitiveAtStart, type Block,
} from "./block-model";
import {
  blockTokens, blockTokensAhead, blockTokensWithInline, installLexed, installLexedFrom, lexInline, newLexer, OffPageError, pointInStep, resetFootnotes,
  restartBlock, setLinks, type LexedPart, type Lexer,
} from "./block-lexing";
import { BlockShowing, type ChunkOptions, type DiagramsAhead, type NodesAdded, type PrepareFragment } from "./block-showing";

export { DEFAULT_CHUNKS, type ChunkOptions, type DiagramsAhead, type NodesAdded, type PrepareFragment } from "./block-showing";

/** A text that keeps at least this share of what is shown is an edit of it; any other is a new document. */
const EDIT_SHARE = 1 / 2;

/** Whether `after` keeps most of `before` (around one changed stretch). */
function isEditOf(before: string, after: string): boolean {
  const { prefix, suffix } = sharedEnds(before, after);
  return prefix + suffix >= after.length * EDIT_SHARE;
}

/** Carriage returns as the converter's lexer turns them into line breaks before lexing. */
const CARRIAGE_RETURNS = /\r\n|\r/g;

/** The longest text a render from scratch lexes whole on the page before its first screenful: a few lexing parts. */
const WHOLE_ON_PAGE_CHARS = 64 * 1024;

/** Old blocks lexed again past the change before looking for a point back in step; doubled on each miss. */
const FIRST_WINDOW_BLOCKS = 4;

export class BlockPreview extends BlockShowing {
  private readonly math = new MathPrePass();
  /** The last text the math pre-pass rendered (and with which KaTeX), for a text sent off the page right after. */
  private lastMath: { source: string; katex: unknown; rendered: MathRendered } | null = null;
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

  constructor(
    content: HTMLElement,
    prepare: PrepareFragment,
    onAdded: NodesAdded = () => {},
    private readonly diagramsAhead: DiagramsAhead = () => {},
    chunks: Partial<ChunkOptions> = {},
    guard: Partial<ConversionGuard> = {},
  ) {
    super(content, prepare, onAdded, chunks, guard);
  }

  /** Forgets the blocks, so the next update renders everything. */
  reset(): void {
    this.blocks = [];
    this.text = null;
    this.links = new Map();
    this.footnotes = false;
    this.notes = new DefinedNotes();
    this.numbering.forget();
    this.shown = 0;
    this.inlineLexer = null;
    this.generation++;
    this.taskPending = false;
    this.staged = null;
    this.stagedChars = 0;
    this.attachedChars = 0;
    this.notesList = null;
    this.notesDrawing = null;
    this.retriedAt = -1;
    this.drawing = null;
    this.lexedTo = null;
    this.spans = [];
    if (!this.landing) this.forgetOffPage();
  }

  /**
   * Forgets the blocks and lets go of everything kept for the document (it was closed): the
   * last text and its math, the off-page lexer and its worker, the converter's renderings.
   */
  forget(): void {
    this.reset();
    this.shownSource = null;
    this.source = "";
    this.lastMath = null;
    this.math.forget();
    this.offPageLexer?.close();
    this.offPageLexer = null;
    forgetRenderings();
  }

  /** Whether some blocks of the text are not in the page yet. */
  get waiting(): boolean {
    return this.waitingWork || this.staged !== null || this.offPage !== null;
  }

  /** Resolves once no text sent off the page waits for its answer; null when none waits. */
  get offPageDone(): Promise<void> | null {
    if (this.offPage === null) return null;
    return new Promise((resolve) => this.offPageSettled.push(resolve));
  }

  /** Shows every waiting block now (for a reader of the whole preview, such as an export); an answer still to come shows when it comes. */
  finish(): void {
    if (this.offPage !== null) return;
    this.attachStaged();
    if (!this.waitingWork) return;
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
    // Another document is rendered from scratch, its first screenful first: as an edit of the one
    // shown, all of it would be lexed and converted at once.
    if (this.text !== null && !isEditOf(this.text, text)) this.text = null;
    try {
      const added = this.text === null ? this.rebuild(text, spans) : this.patch(text, spans);
      return added ?? this.renderWhole(source);
    } catch (error) {
      // A block the markers could not follow through sanitising: the full render is always right.
      if (!(error instanceof BlockMarkerError || error instanceof SliceError)) throw error;
      return this.renderWhole(source);
    }
  }

  /**
   * Sends `source` to the off-page lexer; its answer is put in when it comes,
   * as a full render when `whole` (the blocks cannot follow the text). Until
   * then an edit of what is shown leaves it as it is, and anything else shows
   * as text.
   */
  protected convertOffPage(source: string, whole = source.includes("\r")): ChildNode[] {
    if (this.offPage === source) return [];
    this.offPage = source;
    if (!this.showsEditOf(source)) this.showPending(source);
    // Texts the blocks cannot follow are lexed as a full render lexes them.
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
    // Blocks not lexed yet are the answer's too: it is put in whole.
    if (this.lexedTo !== null) return false;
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
  protected renderWhole(source: string): ChildNode[] {
    this.reset();
    // The blocks may have numbered references they never converted before giving up on the
    // text: left so, the converter would count on from them (a first note shown as 3).
    forgetStoppedLexing();
    const text = preRenderMath(source);
    let tokens: Token[];
    try {
      tokens = this.lexing(() => lexWhole(text));
    } catch (error) {
      // What is shown stays until the answer comes (a render the blocks gave up on half-way, say).
      if (error instanceof OffPageError) return this.convertOffPage(source, true);
      throw error;
    }
    return this.showFragment(renderTokensFragment(tokens));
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
    const { tokens, inline, end } = lexed
      ? { ...installLexed(lexer, lexed), end: text.length }
      : this.lexing(() => this.lexFirstPart(lexer, text), firstStepBudget(this.guard.budget));
    const blocks = describeBlocks(tokens, text, 0, spans);
    blocks.forEach((block, i) => {
      block.inline = inline[i];
    });
    this.reset();
    this.spans = spans;
    if (end < text.length) this.lexedTo = end;
    this.links = this.linksOf(blocks);
    const notes = this.notes.add(blocks);
    this.footnotes = notes.length > 0;
    setLinks(lexer, this.links);
    this.inlineLexer = lexer;
    this.blocks = blocks;
    this.text = text;
    this.assignIds();
    this.content.replaceChildren();
    // The list of notes is converted with the blocks' heading ids and links, which do not count its own.
    if (notesHoldHeadingsOrLinks(notes)) {
      resetFootnotes(lexer);
      return null;
    }
    this.notesTitle = (lexer.tokens.find((token) => token.type === "footnotes") as { raw?: string } | undefined)?.raw ?? NOTES_TITLE;
    if (text.length <= this.chunks.wholeChars) return this.showWaiting(Infinity, this.content, Infinity);
    // Only with diagrams: asking for none still fetches and starts the diagram library.
    const sources = diagramSources(blocks);
    if (sources.length > 0) this.diagramsAhead(sources);
    if (spans.length > 0) loadMathFaces();
    return this.showWaiting(this.chunks.firstChars);
  }

  /**
   * The blocks of `text` a render from scratch lexes before it shows
   * anything: all of them for a text of a few screens, or one whose notes are
   * defined far after many of their references; else the first part, the
   * rest lexed as it is shown.
   */
  private lexFirstPart(lexer: Lexer, text: string): LexedPart {
    const whole = text.length <= this.chunks.lexChars || manyLateReferences(text, this.chunks.lexChars);
    if (!whole) return blockTokensAhead(lexer, text, 0, this.chunks.lexChars);
    // Lexed whole, a long text holds the first frame for as long as that takes (345 KB of notes
    // defined at its end, 70 ms and more): it is lexed off the page from the start.
    if (text.length > WHOLE_ON_PAGE_CHARS) throw new OffPageError();
    return { ...blockTokensWithInline(lexer, text), end: text.length };
  }

  protected override diagramsLexed(sources: string[]): void {
    this.diagramsAhead(sources);
  }

  private patch(text: string, spans: readonly number[], lexed?: LexedDocument): ChildNode[] | null {
    const oldText = this.text ?? "";
    const { prefix, suffix } = sharedEnds(oldText, text);
    if (!lexed && this.lexedTo !== null) {
      // Typed while a render from scratch still lexes the text part by part: past the blocks lexed
      // so far it changes only the text still to lex (they end where lexing starts afresh)...
      if (prefix >= this.lexedTo) {
        this.text = text;
        this.spans = spans;
        return [];
      }
      // ...and among them it is placed among them. Else it is placed among all the blocks of the text.
      if (oldText.length - suffix > this.lexedTo) this.lexRest();
    }
    const old = this.blocks;
    const delta = text.length - oldText.length;
    const lexedEnd = lexed ? oldText.length : (this.lexedTo ?? oldText.length);
    const starts: number[] = [];
    let offset = 0;
    for (const block of old) {
      starts.push(offset);
      offset += block.chars;
    }
    if (offset !== lexedEnd) return null;
    const changeEnd = text.length - suffix;
    // Only among blocks lexed to the text's end: an edit in a list's last item may reach it.
    const parts = lexed || this.lexedTo !== null ? null : this.patchParts(text, spans, starts, { prefix, changeEnd: changeEnd - delta, delta });
    if (parts !== null) return parts;

    const first = restartBlock(old, starts, Math.max(prefix - 1, 0));
    const from = first < old.length ? starts[first] : lexedEnd;

    for (let window = FIRST_WINDOW_BLOCKS; ; window *= 2) {
      let until = first;
      while (until < old.length && starts[until] < oldText.length - suffix) until++;
      // The first window stops before a large block past the few after the change, which would be
      // lexed whole (a 200 KB list after an edited heading) while the blocks before are back in step.
      let end = Math.min(until + window, old.length);
      if (window === FIRST_WINDOW_BLOCKS) for (let k = until + 3; k < end; k++) if (old[k].chars > SLICED_BLOCK_CHARS) end = k;
      until = end;
      const windowEnd = (until < old.length ? starts[until] : lexedEnd) + delta;
      const lexer = newLexer();
      // An answer from off the page holds the blocks of the whole text.
      const tokens = lexed
        ? installLexedFrom(lexer, lexed, from)
        : this.lexing(() => blockTokens(lexer, text.slice(from, windowEnd)));
      if (tokens === null) return null;
      const reached = lexed !== undefined || windowEnd === text.length;
      const resume = pointInStep(tokens, old, starts, from, changeEnd, delta);
      if (resume === null && !reached) {
        resetFootnotes(lexer);
        if (until < old.length) continue;
        // Not back in step within the blocks lexed so far: the rest of the text is lexed first.
        this.lexRest();
        return this.patch(text, spans);
      }
      const taken = resume === null ? tokens : tokens.slice(0, resume.taken);
      const keptFrom = resume === null ? old.length : resume.oldIndex;
      return this.splice(lexer, taken, text, from, spans, first, keptFrom);
    }
  }

  /**
   * An edit within a table's rows or a list's items after the first, shown by lexing and
   * converting again only the parts it touches (see part-edits); null when it is not one.
   */
  private patchParts(text: string, spans: readonly number[], starts: readonly number[], change: { prefix: number; changeEnd: number; delta: number }): ChildNode[] | null {
    const old = this.blocks;
    const { index, place } = partsBlockAt(old, starts, change.prefix);
    const block = old[index];
    if (block === undefined || index >= this.shown || block.ownHtml || block.inline !== null || this.drawing?.block === block) return null;
    const edit = { text, spans, changeStart: change.prefix, changeEnd: change.changeEnd, delta: change.delta, links: this.links };
    const partEdit = this.lexing(() => editParts(block.token, starts[index], edit, place));
    const added = partEdit === null ? null : redrawBlockParts(block, partEdit, this.prepare);
    if (partEdit === null || added === null) return null;
    // Kept to make the whole block for readers of the whole document.
    if (block.drawing) {
      const place = { parent: this.content, before: null, atStart: this.atDocumentStart(index), prepare: this.prepare };
      block.drawing = new SlicedDrawing(this.sourceOf(block), place);
    }
    if (partEdit.before !== null) {
      // The blocks the list's first item became go before it.
      const before = describeBlocks(partEdit.before, text, starts[index], spans);
      const fragment = this.convert(before, this.atDocumentStart(index));
      added.push(...(Array.from(fragment.childNodes) as Element[]));
      block.nodes[0].before(fragment);
      this.blocks = [...old.slice(0, index), ...before, ...old.slice(index)];
      this.shown += before.length;
    }
    if (partEdit.after !== null) {
      const after = describeBlocks(partEdit.after, text, text.length - partEdit.after.reduce((sum, each) => sum + each.raw.length, 0), spans);
      this.blocks = [...old.slice(0, index + 1), ...after];
      this.shown = this.shown >= old.length ? this.blocks.length : Math.min(this.shown, this.blocks.length);
    }
    this.text = text;
    return added;
  }

  private splice(
    lexer: Lexer,
    tokens: Token[],
    text: string,
    from: number,
    spans: readonly number[],
    first: number,
    keptFrom: number,
  ): ChildNode[] | null {
    let fresh = describeBlocks(tokens, text, from, spans);
    // The blocks kept end where the text lexed so far ends, or the fresh ones end the text.
    const toEnd = keptFrom === this.blocks.length;
    const lexedTo = toEnd || this.lexedTo === null ? null : this.lexedTo + text.length - (this.text ?? "").length;
    const blocks = [...this.blocks.slice(0, first), ...fresh, ...this.blocks.slice(keptFrom)];
    const removed = this.blocks.slice(first, keptFrom);
    // The document's links and heading ids change only with the blocks that hold some (read over
    // every block, they would cost a large document's keystroke more than its lexing).
    const replaced = [...fresh, ...removed];
    const links = replaced.some((block) => block.defs.length > 0) ? this.linksOf(blocks) : this.links;
    // A note defined or no longer defined changes what every "[^" of the document is.
    const notes = this.footnotes || replaced.some((block) => block.notes) ? blocks.some((block) => block.notes) : false;
    const defined = notes ? DefinedNotes.of(blocks) : this.notes;
    if (!sameLinks(links, this.links) || notes !== this.footnotes || (notes && defined.labels !== this.notes.labels)) {
      resetFootnotes(lexer);
      return null;
    }
    this.notes = defined;
    // References are numbered in document order: blocks without a footnote mark change no number
    // once every block is numbered (blocks still waiting are numbered as they are shown).
    const marks = notes && (this.waitingWork || replaced.some((block) => block.token.raw.includes(FOOTNOTE_MARK)));
    if (marks) defined.install(lexer);
    this.lexing(() => lexInline(lexer, links));
    const shown = this.shown;
    // Nothing waits to be shown (an empty document, say): blocks added at the end go in now.
    const allShown = shown === this.blocks.length;
    const startBefore = startSensitiveAtStart(this.blocks);
    this.blocks = blocks;
    this.text = text;
    this.spans = spans;
    this.lexedTo = lexedTo;
    const freshSet = new Set(fresh);
    const renamed = replaced.some((block) => block.slugs.length > 0) ? this.assignIds(freshSet) : [];
    const numbered = marks ? numberReferences(blocks) : { renumbered: [], notes: null };
    if (numbered === null) return null;
    // Kept blocks whose heading ids or footnote numbers changed are converted again.
    for (const block of numbered.renumbered) {
      block.checked = null;
      if (!freshSet.has(block) && !renamed.includes(block)) renamed.push(block);
    }
    const followed = this.ownHtmlKeptWithin(fresh, toEnd);
    if (followed === null) return null;
    const drawingBefore = this.drawing;
    const drawn = drawingBefore?.block;
    if (drawn && (removed.includes(drawn) || renamed.includes(drawn))) this.drawing = null;
    // Most edits join no blocks into runs: the list (a large document's is long) stays as it is.
    const joined = followed.length !== fresh.length || followed.some((block, i) => block !== fresh[i]);
    if (joined) this.blocks = [...blocks.slice(0, first), ...followed, ...blocks.slice(first + fresh.length)];
    fresh = followed;
    // A kept block's leading comment was read where it stood: at the document's start or in its body.
    if (!this.sameStart(startBefore, fresh, removed)) return null;

    const added: ChildNode[] = [];
    // Nodes put among the staged ones are told of when those go into the page.
    const addedNow = (nodes: readonly ChildNode[]) => {
      for (const node of nodes) if (node.parentNode !== this.staged) added.push(node);
    };
    if (first < shown || allShown) {
      // Long code blocks keep their nodes (see keepCodeBlocks); the other new blocks are put in around them.
      const kept = keepCodeBlocks(fresh, removed, drawingBefore);
      addedNow(kept.added);
      if (kept.drawing !== null) this.drawing = kept.drawing;
      let from = 0;
      for (let i = 0; i <= fresh.length; i++) {
        if (i < fresh.length && !kept.blocks.has(fresh[i])) continue;
        if (i > from) {
          const anchor = i < fresh.length ? fresh[i].nodes[0] ?? null : this.firstNodeFrom(first + fresh.length);
          const fragment = this.convert(fresh.slice(from, i), this.atDocumentStart(first + from));
          const nodes = Array.from(fragment.childNodes);
          // Blocks after the page's own nodes are staged ones, when some are.
          (anchor?.parentNode ?? this.staged ?? this.content).insertBefore(fragment, anchor);
          addedNow(nodes);
        }
        from = i + 1;
      }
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
    if (this.notesList && numbered.notes !== null) added.push(...this.notesList.update(numbered.notes, this.content, null));
    if (this.notesDrawing) {
      // Drawn for the notes before the edit: drawn again once it is due.
      this.notesDrawing.list.remove();
      this.notesDrawing = null;
    }
    if (this.waitingWork) this.scheduleWaiting();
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
}
