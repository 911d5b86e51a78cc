// The blocks of a render from scratch shown in order: the first screenful at
// once, the rest batch by batch in small tasks that leave the page free for
// input between them, a large block in slices (see sliced-drawing). A block
// with markup of its own is followed (joined into a run with the blocks its
// markup reaches) as its turn comes. What starts afresh, patches an edit in
// and lexes off the page is the preview's own (see block-render). A long
// text's blocks are lexed here part by part, as the showing needs them: the
// lexing ahead, the following of markup and the link and footnote definitions
// lexed late all change the same list of waiting blocks, which is why this
// file runs past 600 lines rather than split that list's keeping across two.
import type { Token, Tokens } from "marked";
import { convertTokens, forgetStoppedLexing, sanitizeToFragment } from "./markdown-renderer";
import { runBudgeted } from "./conversion-budget";
import { DEFAULT_GUARD, type ConversionGuard } from "./conversion-worker";
import { afterNextPaint } from "../common/tasks";
import { HtmlFollower } from "./html-reach";
import { parsedReach } from "./parsed-reach";
import { MAX_FOLLOWED_DEPTH, SliceError, SlicedDrawing, type BlockDrawing, type UnitSource } from "./sliced-drawing";
import { CodeDrawing, drawnInRuns } from "./code-drawing";
import { htmlSource, joinedSources, listSource, paragraphSource, tableSource } from "./sliced-sources";
import {
  BLOCK_END, BLOCK_END_ATTRIBUTE, BlockMarkerError, convertedHtml, describeBlocks, diagramSources, drawnInSlices,
  linkStateAfter, mayUseLabel, normalLabel, openRunOf, RUN, RUN_LIMIT, runOf, sameIds, tokensOf, type Block, type LinkTarget, type RunToken,
} from "./block-model";
import { blockTokensAhead, lexBlocksAgain, newLexer, OffPageError, setLinks, walk, type Lexer } from "./block-lexing";
import { DefinedNotes, NotesList, notesHoldHeadingsOrLinks, numberReferences, ReferenceNumbering, refersTo, type ListedNote } from "./block-footnotes";

/** How a render from scratch is cut into pieces that each take little time. */
export interface ChunkOptions {
  /** Texts up to this many characters are shown whole at once (cutting them up costs more than it saves). */
  wholeChars: number;
  /** Source characters shown at once, in the render call itself: a screenful and the window's margin below it. */
  firstChars: number;
  /** Source characters whose blocks are lexed in one step; a longer text is lexed part by part as its blocks are shown. */
  lexChars: number;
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
  /**
   * Runs `task` soon, after whatever input and drawing the page has waiting, and after a frame:
   * the web view runs tasks posted one after another before it draws (three of them made a
   * tenth of a second without a frame).
   */
  schedule: (task: () => void) => void;
}

export const DEFAULT_CHUNKS: ChunkOptions = {
  wholeChars: 4 * 1024,
  firstChars: 4 * 1024,
  lexChars: 16 * 1024,
  batchChars: 8 * 1024,
  taskMs: 16,
  attachChars: 32 * 1024,
  attachShare: 1 / 8,
  attachMaxChars: 256 * 1024,
  schedule: afterNextPaint,
};

/** Called on each fragment before it goes into the page. */
export type PrepareFragment = (fragment: DocumentFragment) => void;
/** Told of the top-level nodes a later piece of a render put in. */
export type NodesAdded = (nodes: ChildNode[]) => void;
/** Told of the diagram sources of a render shown piece by piece, before most of it is shown. */
export type DiagramsAhead = (sources: string[]) => void;

export abstract class BlockShowing {
  protected blocks: Block[] = [];
  /** The math-rendered text the blocks were lexed from; null when the last render was a full one. */
  protected text: string | null = null;
  protected links = new Map<string, LinkTarget>();
  /**
   * The document defines a footnote, so its footnote marks are references,
   * numbered in document order; without a definition they are plain text
   * (a character class in a pattern, say) and change nothing beyond their block.
   */
  protected footnotes = false;
  /** The notes defined by the blocks lexed so far. */
  protected notes = new DefinedNotes();
  /** The footnote numbers of the blocks shown so far, carried from batch to batch. */
  protected readonly numbering = new ReferenceNumbering();
  /** The leading blocks that are shown; the ones after wait for their turn. */
  protected shown = 0;
  /** The lexer that lexed the waiting blocks, holding the document's link definitions for their inline work. */
  protected inlineLexer: Lexer | null = null;
  /** Counts renders from scratch, so a task of an earlier one knows it is stale. */
  protected generation = 0;
  protected taskPending = false;
  /** Blocks converted by the tasks but not yet put into the page, and their source length. */
  protected staged: DocumentFragment | null = null;
  protected stagedChars = 0;
  /** The render from scratch (its generation) whose staged blocks go into the page in the next task; -1 for none. */
  private attachDue = -1;
  /** Source length of the blocks whose nodes are in the page. */
  protected attachedChars = 0;
  /** The list of notes after the blocks (none without footnotes, and none until every block is shown). */
  protected notesList: NotesList | null = null;
  /** The list of notes drawn part by part once every block is shown, and the notes it holds. */
  protected notesDrawing: { list: NotesList; notes: readonly ListedNote[] } | null = null;
  /** The heading of the list of notes, as the lexer's footnote list names it. */
  protected notesTitle = "";
  /** The shown block still being drawn in slices, one slice a task. */
  protected drawing: { block: Block; drawing: BlockDrawing } | null = null;
  protected slicesDrawn = 0;
  /** Cells of waiting tables whose inline work is done, the table's first. */
  protected readonly cellsLexed = new WeakMap<Block, number>();
  /**
   * Where the blocks lexed so far end in `text`, while a render from scratch
   * lexes a long text part by part; null once every block is lexed.
   */
  protected lexedTo: number | null = null;
  /** The math markup's spans in `text`, for the blocks lexed later. */
  protected spans: readonly number[] = [];
  /** The text last asked for, for a full render when a waiting block cannot be followed. */
  protected source = "";
  protected readonly chunks: ChunkOptions;
  protected readonly guard: ConversionGuard;
  /** The number of blocks shown when the inline work of the next batch stopped once; -1 when none stopped. */
  protected retriedAt = -1;
  /** Blocks joined into runs that are not in the block list yet (see `followWaiting`). */
  private joining = new Set<Block>();

  constructor(
    protected readonly content: HTMLElement,
    protected readonly prepare: PrepareFragment,
    protected readonly onAdded: NodesAdded = () => {},
    chunks: Partial<ChunkOptions> = {},
    guard: Partial<ConversionGuard> = {},
  ) {
    this.chunks = { ...DEFAULT_CHUNKS, ...chunks };
    this.guard = { ...DEFAULT_GUARD, ...guard };
  }

  /** Whether `node`, a top-level node of the preview, is still being drawn into (a block drawn in slices). */
  changing(node: ChildNode): boolean {
    return this.drawing?.block.nodes.includes(node) ?? false;
  }

  /** Sends `source` to the off-page lexer; its answer is put in when it comes. */
  protected abstract convertOffPage(source: string, whole?: boolean): ChildNode[];

  /** The plain full render, for documents the blocks cannot follow. */
  protected abstract renderWhole(source: string): ChildNode[];

  /** The nodes after the blocks: the list of notes. */
  protected get tail(): ChildNode[] {
    return this.notesList?.nodes ?? [];
  }

  /** Where waiting blocks go in `into`: before the list of notes when it is there (it may still be staged). */
  protected endOf(into: ParentNode): ChildNode | null {
    const list = this.tail[0];
    return list !== undefined && list.parentNode === into ? list : null;
  }

  /** Every block is shown in a document with footnotes, and its list of notes is still to be drawn. */
  protected get notesDue(): boolean {
    return this.footnotes && this.notesList === null && this.drawing === null && !this.unconverted;
  }

  /** Whether some blocks are still to be converted (or lexed). */
  protected get unconverted(): boolean {
    return this.shown < this.blocks.length || this.lexedTo !== null;
  }

  /** Told of the diagram sources of blocks lexed after the render call. */
  protected diagramsLexed(_sources: string[]): void {}

  /**
   * Lexes the next part of the text's blocks. Their link and footnote
   * definitions join the document's; a definition new to it changes the
   * blocks before that use it, which are converted again (see `relink`).
   */
  protected lexMore(): void {
    const from = this.lexedTo;
    const text = this.text;
    if (from === null || text === null) return;
    const part = this.lexing(() => blockTokensAhead(newLexer(), text, from, this.chunks.lexChars));
    const blocks = describeBlocks(part.tokens, text, from, this.spans);
    const defined: string[] = [];
    blocks.forEach((block, i) => {
      block.inline = part.inline[i];
      for (const [tag, target] of block.defs) {
        if (this.links.has(tag)) continue;
        this.links.set(tag, target);
        defined.push(tag);
      }
    });
    const notes = this.notes.add(blocks);
    // The list of notes is converted with the blocks' heading ids and links, which do not count its own.
    if (notesHoldHeadingsOrLinks(notes)) throw new BlockMarkerError();
    if (notes.length > 0) this.footnotes = true;
    const before = this.blocks.length;
    for (const block of blocks) this.blocks.push(block);
    this.lexedTo = part.end < text.length ? part.end : null;
    this.assignIds();
    const sources = diagramSources(blocks);
    if (sources.length > 0) this.diagramsLexed(sources);
    if (defined.length === 0 && notes.length === 0) return;
    setLinks(this.inlineLexer!, this.links);
    this.relink(defined, new Set(notes.map((note) => note.label)), before);
  }

  /** Lexes until the block at `index` is lexed, or the text is. */
  protected lexAhead(index: number): void {
    while (this.lexedTo !== null && this.blocks.length <= index) this.lexMore();
  }

  /** Lexes every block still to lex (an edit, or a run of markup, needs them all). */
  protected lexRest(): void {
    while (this.lexedTo !== null) this.lexMore();
  }

  /**
   * Lexes again the blocks among the first `count` whose inline work is done
   * and that may use one of the link definitions `tags` or the notes `labels`
   * just lexed (their text holds the label), and converts again the shown
   * ones, and the shown ones whose footnote numbers that changed, as a full
   * render would have converted them; a block of markup of its own is
   * checked again when its turn comes, a run's blocks are lexed again in
   * order. A run to the document's end, a block drawn in slices, or a table
   * whose rows were lexed in part would need more: the whole is rendered
   * again instead (BlockMarkerError).
   */
  private relink(tags: readonly string[], labels: ReadonlySet<string>, count: number): void {
    const changed = new Set<Block>();
    const links = new Set(tags.map(normalLabel));
    for (let i = 0; i < count; i++) {
      const block = this.blocks[i];
      const raw = block.token.raw;
      if (!mayUseLabel(block.token, links) && !refersTo(raw, labels)) continue;
      if (block.inline !== null && !this.cellsLexed.get(block)) continue;
      if (block.inline !== null || block.members || block.drawing || this.joining.has(block)) throw new BlockMarkerError();
      const tokens = lexBlocksAgain(tokensOf(block), this.links, this.notes);
      if (tokens === null) throw new BlockMarkerError();
      block.token = block.token.type === RUN ? ({ type: RUN, raw, tokens } satisfies RunToken as unknown as Token) : tokens[0];
      block.checked = null;
      changed.add(block);
    }
    // A reference found in a block shown before numbers the notes of the shown blocks after it anew.
    if (this.footnotes && changed.size > 0) {
      const numbered = numberReferences(this.blocks);
      if (numbered === null) throw new BlockMarkerError();
      for (const block of numbered.renumbered) {
        block.checked = null;
        changed.add(block);
      }
    }
    const redrawn: { index: number; previous: readonly ChildNode[] }[] = [];
    for (let i = 0; i < this.shown; i++) {
      const block = this.blocks[i];
      if (!changed.has(block)) continue;
      if (block.members || block.drawing) throw new BlockMarkerError();
      redrawn.push({ index: i, previous: block.nodes });
    }
    // Converted in one pass, but those read at the document's start: sanitising costs much per
    // call, and notes defined at a long document's end change every paragraph shown before.
    const inBody = redrawn.filter(({ index }) => !this.atDocumentStart(index)).map(({ index }) => this.blocks[index]);
    if (inBody.length > 0) this.convert(inBody, false);
    // From the last: a block that had no nodes goes before the next one's, already in place.
    const added: ChildNode[][] = [];
    for (const { index, previous } of redrawn.reverse()) {
      const block = this.blocks[index];
      if (this.atDocumentStart(index)) this.convert([block], true);
      const replacement = [...block.nodes];
      if (previous.length > 0) previous[0].before(...replacement);
      else this.firstNodeAfter(index)?.before(...replacement);
      for (const node of previous) node.remove();
      added.push(replacement.filter((node) => node.parentNode !== this.staged));
    }
    if (added.length > 0) this.onAdded(added.reverse().flat());
  }

  /** The first node of a shown block after the block at `index`. */
  private firstNodeAfter(index: number): ChildNode | null {
    for (let i = index + 1; i < this.shown; i++) if (this.blocks[i].nodes.length > 0) return this.blocks[i].nodes[0];
    return null;
  }

  /** Runs a lexing step within the page's budget; one that overruns it sends the text off the page. */
  protected lexing<T>(step: () => T, budget = this.guard.budget): T {
    const lexed = runBudgeted(budget, step);
    if (lexed.ok) return lexed.value;
    forgetStoppedLexing();
    throw new OffPageError();
  }

  /**
   * Shows waiting blocks in order, batch by batch, until about `chars` source
   * characters are shown; the rest waits for a task of its own. A block drawn
   * in slices is drawn one slice at a time, unless `chars` is unbounded.
   */
  protected showWaiting(chars: number, into: ParentNode = this.content, batchChars = this.chunks.batchChars): ChildNode[] {
    const added: ChildNode[] = [];
    let budget = chars;
    while (budget > 0 && this.waitingWork) {
      if (this.notesDue) {
        added.push(...this.drawNotesSlice(into));
        if (chars !== Infinity) break;
        continue;
      }
      // A slice is laid out in the frame after it: one a time, unless everything is shown now.
      if (this.drawing !== null) {
        added.push(...this.drawNextSlice());
        if (chars !== Infinity) break;
        continue;
      }
      this.lexAhead(this.shown);
      if (this.shown >= this.blocks.length) break;
      this.followWaiting(this.shown, batchChars);
      if (drawnInSlices(this.blocks[this.shown])) {
        added.push(...this.startDrawing(into));
        if (chars !== Infinity) break;
        continue;
      }
      const batch: Block[] = [];
      let size = 0;
      // No more than is asked for: the first screenful is a batch smaller than the tasks'.
      const batchEnd = Math.min(batchChars, budget);
      for (let i = this.shown; i < this.blocks.length && (batch.length === 0 || size < batchEnd); i++) {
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
      this.numberFootnotes(this.shown + batch.length);
      const fragment = this.convert(batch, this.atDocumentStart(this.shown));
      for (const node of fragment.childNodes) added.push(node);
      // Every block after the shown ones waits, so none of them has nodes to keep ahead of.
      into.insertBefore(fragment, this.endOf(into));
      this.shown += batch.length;
      this.countShown(into, size);
      budget -= size;
    }
    if (this.waitingWork) this.scheduleWaiting();
    return added;
  }

  /** Whether blocks wait to be converted, a block to be drawn whole, or the list of notes to be drawn. */
  protected get waitingWork(): boolean {
    return this.unconverted || this.drawing !== null || this.notesDue;
  }

  /**
   * Numbers the footnote references of the blocks before `end` whose inline work is done: the
   * blocks are shown in order, so the numbers of those shown never change by it.
   */
  protected numberFootnotes(end: number): void {
    if (!this.footnotes) return;
    const renumbered = this.numbering.renumber(this.blocks, end);
    if (renumbered === null) throw new BlockMarkerError();
    // A block followed before its numbers were known was checked with others.
    for (const block of renumbered) block.checked = null;
  }

  /** Draws the next part of the list of notes, one a task as a slice is. */
  protected drawNotesSlice(into: ParentNode): ChildNode[] {
    if (this.notesDrawing === null) {
      const numbered = numberReferences(this.blocks);
      if (numbered === null) throw new BlockMarkerError();
      this.notesDrawing = { list: new NotesList(this.notesTitle, this.prepare), notes: numbered.notes };
    }
    const { list, notes } = this.notesDrawing;
    const { added, done } = list.drawPart(notes, into);
    this.slicesDrawn++;
    if (done) {
      this.notesList = list;
      this.notesDrawing = null;
    }
    return added;
  }

  protected countShown(into: ParentNode, size: number): void {
    if (into === this.content) this.attachedChars += size;
    else this.stagedChars += size;
  }

  /** Starts drawing the next waiting block in slices; answers the nodes its first slice put in. */
  protected startDrawing(into: ParentNode): ChildNode[] {
    const block = this.blocks[this.shown];
    // Its references are numbered before any of it is converted.
    if (this.footnotes) {
      this.lexWaitingInline([block]);
      this.numberFootnotes(this.shown + 1);
    }
    const drawing = this.drawingOf(block, { parent: into, before: this.endOf(into) }, this.atDocumentStart(this.shown));
    this.shown++;
    this.countShown(into, block.token.raw.length);
    this.drawing = { block, drawing };
    return this.drawNextSlice();
  }

  protected drawNextSlice(): ChildNode[] {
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
  protected drawingOf(block: Block, place: { parent: ParentNode; before: ChildNode | null }, atStart: boolean): BlockDrawing {
    const at = { ...place, atStart, prepare: this.prepare };
    const drawing = !block.members && drawnInRuns(block.token)
      ? new CodeDrawing(block.token as Tokens.Code, at)
      : new SlicedDrawing(this.sourceOf(block), at);
    block.nodes = drawing.nodes;
    block.drawing = drawing;
    return drawing;
  }

  /** The converted HTML of `block` in the pieces it is drawn from, its inline work done as they are made. */
  protected sourceOf(block: Block): UnitSource {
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
    return htmlSource(convertedHtml(block));
  }

  /**
   * Does the inline work of a waiting table's header and rows before `end`
   * (its queue holds one item a cell, the header's first, row by row). Rows
   * drawn after the blocks that follow the table (for an export, past the
   * drawn ones) are lexed out of document order, which changes nothing for a
   * table without markup of its own.
   */
  protected lexRows(block: Block, end: number): void {
    const items = block.inline;
    if (items === null) return;
    const lexer = this.inlineLexer!;
    this.notes.install(lexer);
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
  protected *memberSources(members: readonly Block[], ids: readonly string[]): Generator<UnitSource> {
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

  protected lexWaitingInline(batch: readonly Block[]): void {
    const lexer = this.inlineLexer;
    const tokens: Token[] = [];
    try {
      this.lexing(() => {
        for (const block of batch) {
          if (block.inline === null) continue;
          if (tokens.length === 0) this.notes.install(lexer!);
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
  protected attachStaged(): void {
    if (!this.staged) return;
    const added = Array.from(this.staged.childNodes);
    this.content.insertBefore(this.staged, this.endOf(this.content));
    this.attachedChars += this.stagedChars;
    this.staged = null;
    this.stagedChars = 0;
    this.onAdded(added);
  }

  protected scheduleWaiting(): void {
    if (this.taskPending) return;
    this.taskPending = true;
    const generation = this.generation;
    this.chunks.schedule(() => {
      if (generation !== this.generation) return;
      this.taskPending = false;
      // An edit may have taken away the blocks that were left. Staged blocks due in the page go
      // in a task of their own: the window reads and draws what came after it, which took as long
      // as the batches before.
      if (this.attachDue === generation || !this.waitingWork) {
        this.attachDue = -1;
        this.attachStaged();
        if (this.waitingWork) this.scheduleWaiting();
        return;
      }
      const start = performance.now();
      const staged = (this.staged ??= document.createDocumentFragment());
      const slices = this.slicesDrawn;
      const added: ChildNode[] = [];
      try {
        // The lexing keeps ahead of the showing, so an edit soon finds every block lexed.
        this.lexMore();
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
      if (!this.waitingWork || this.stagedChars >= threshold) {
        this.attachDue = generation;
        this.scheduleWaiting();
      }
    });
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
  protected ownHtmlKeptWithin(blocks: readonly Block[], toEnd: boolean): Block[] | null {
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
  protected followWaiting(index: number, chars: number): void {
    const followed: Block[] = [];
    let end = index;
    try {
      for (let size = 0; end < this.blocks.length && (end === index || size < chars); ) {
        const block = this.blocks[end];
        if (!block.ownHtml || block.checked !== null || block.members) {
          followed.push(block);
          end++;
        } else {
          // Following does the block's inline work now: the blocks before it come first, as a link
          // its markup leaves open reaches only the blocks after it.
          this.lexWaitingInline(followed);
          // Waiting blocks run to the document's end.
          const result = this.followLexed(end);
          if (result === null) throw new BlockMarkerError();
          followed.push(result.block);
          // A definition lexed before they are in the list changes the blocks, not the run of them.
          if (result.count > 1) for (let k = end; k < end + result.count; k++) this.joining.add(this.blocks[k]);
          end += result.count;
        }
        size += followed.at(-1)!.token.raw.length;
        if (drawnInSlices(followed.at(-1)!)) break;
        this.lexAhead(end);
      }
    } finally {
      this.joining.clear();
    }
    if (followed.length !== end - index) this.blocks.splice(index, end - index, ...followed);
  }

  /**
   * The waiting block at `index` followed as `followFrom` follows it to the
   * document's end, the blocks its markup may reach lexed first: a run's
   * most, or every block when it does not close within them.
   */
  private followLexed(index: number): { block: Block; count: number } | null {
    this.lexAhead(index + RUN_LIMIT);
    if (this.lexedTo !== null) {
      const within = this.followFrom(this.blocks, index, false);
      if (within !== null) return within;
      this.lexRest();
    }
    return this.followFrom(this.blocks, index, true);
  }

  /**
   * The block at `index` as it is followed and how many of `blocks` it
   * stands for: itself, recorded as keeping its markup within it; a run of
   * it and the blocks after it up to the one that closes what it opened; or,
   * where `toEnd` allows in a document without footnotes, a run of it and
   * every block after it. Null when its markup reaches beyond that.
   */
  protected followFrom(blocks: readonly Block[], index: number, toEnd: boolean): { block: Block; count: number } | null {
    const first = blocks[index];
    if (!first.ownHtml) return { block: first, count: 1 };
    const follower = new HtmlFollower(MAX_FOLLOWED_DEPTH);
    const html: string[] = [];
    let link: "open" | "closed" | "untouched" = "untouched";
    for (let last = index; last < blocks.length && last - index < RUN_LIMIT; last++) {
      const block = blocks[last];
      if (block.inline !== null) this.lexWaitingInline([block]);
      const state = linkStateAfter(block.token);
      if (state !== "untouched") link = state;
      // A link left open carries into the blocks after the run, whose lexing it changes.
      if (link === "open") break;
      const converted = convertTokens(tokensOf(block), block.ids);
      html.push(converted);
      if (follower.following) follower.read(converted);
      // Where the model loses the parser, the parser itself is asked (the run's start is where a block's is).
      const reach = follower.following ? follower : parsedReach(html.join(""));
      if (!reach.within) continue;
      if (last === index) {
        first.opensBody = reach.opensBody;
        first.startSensitive = reach.startSensitive;
        first.checked = { ids: first.ids, html: converted };
        return { block: first, count: 1 };
      }
      return { block: runOf(blocks.slice(index, last + 1), html.join(""), reach), count: last + 1 - index };
    }
    // Markup left open holds the list of notes too, which comes after the last block.
    if (!toEnd || this.footnotes) return null;
    return { block: openRunOf(blocks.slice(index), follower), count: blocks.length - index };
  }

  /** Whether the blocks before `index` convert to nothing, so a parse from there starts at the document's start. */
  protected atDocumentStart(index: number): boolean {
    for (let i = 0; i < index; i++) if (this.blocks[i].opensBody) return false;
    return true;
  }

  protected linksOf(blocks: readonly Block[]): Map<string, LinkTarget> {
    const links = new Map<string, LinkTarget>();
    for (const block of blocks) {
      for (const [tag, target] of block.defs) if (!links.has(tag)) links.set(tag, target);
    }
    return links;
  }

  /**
   * Works out every heading id over the whole document (a repeated slug gets
   * "-1", "-2", … in order); returns the kept blocks whose ids changed (none
   * when every block is `fresh`, as it is by default).
   */
  protected assignIds(fresh: ReadonlySet<Block> | null = null): Block[] {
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
  protected convert(blocks: readonly Block[], atStart: boolean): DocumentFragment {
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
  protected convertBatch(blocks: readonly Block[], atStart: boolean): DocumentFragment {
    const html = blocks.map((block) => convertedHtml(block) + BLOCK_END).join("");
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
}
