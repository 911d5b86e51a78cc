// The blocks of a render from scratch past its first screenful left unconverted where they
// may be (see far-blocks): each stands in the converted document as an empty element until the
// window is about to draw it, or a jump targets it, and is then converted (a long list drawn in
// slices) where it stands, as a full render would have converted it there. A reader of the whole
// document has them converted for its copy alone. The showing in order, the edits and the
// lexing off the page are the classes' it extends and that extend it (see block-showing and
// block-render).
import type { Block } from "./block-model";
import { BlockMarkerError, drawnInSlices, FOOTNOTE_MARK } from "./block-model";
import { BlockShowing } from "./block-showing";
import { OffPageError } from "./block-lexing";
import { SliceError } from "./sliced-drawing";
import { mayWaitFar, waitingContent, waitingElement } from "./far-blocks";
import type { FarContent } from "./far-units";

export abstract class FarShowing extends BlockShowing {
  /**
   * The first screenful is shown: the blocks shown after it are left unconverted where they
   * may be (see far-blocks), each standing in the page as an empty element until the window
   * draws it.
   */
  protected leaveFar = false;
  /** The blocks left unconverted, by the element that stands for each. */
  protected far = new WeakMap<ChildNode, Block>();
  /**
   * Whether the lexer was inside a link left open by markup of the document's own where each
   * unconverted block stands (its bare addresses are no links then): it is lexed out of order.
   */
  protected inLinkAt = new WeakMap<Block, boolean>();

  protected override leftWhereItStands(into: ParentNode): boolean {
    const block = this.blocks[this.shown];
    if (!this.leaveFar || !mayWaitFar(block, this.footnotes)) return false;
    this.leave(block);
    into.insertBefore(block.nodes[0], this.endOf(into));
    this.shown++;
    this.countShown(into, block.chars);
    return true;
  }

  protected override lexedLeft(index: number, refers: boolean): boolean {
    const block = this.blocks[index];
    if (!refers || index >= this.shown || !this.isWaitingFar(block)) return false;
    this.lexLeftInline([block]);
    return true;
  }

  /** Forgets the blocks left (another document, or the same from scratch). */
  protected forgetLeft(): void {
    this.leaveFar = false;
    this.far = new WeakMap();
    this.inLinkAt = new WeakMap();
  }

  /**
   * The nodes of the waiting `batch`, converted now, or once the first screenful is shown, the
   * blocks that may be left unconverted standing for themselves (see far-blocks).
   */
  protected override convertOrLeave(batch: readonly Block[], atStart: boolean): DocumentFragment {
    const left = this.leaveFar ? batch.filter((block) => mayWaitFar(block, this.footnotes)) : [];
    const now = left.length === 0 ? batch : batch.filter((block) => !left.includes(block));
    const leaving = new Set(left);
    try {
      // In document order, so each block left knows the lexer's state where it stands.
      for (let i = 0; i < batch.length; ) {
        let end = i;
        while (end < batch.length && !leaving.has(batch[end])) end++;
        this.lexWaitingInline(batch.slice(i, end));
        while (end < batch.length && leaving.has(batch[end])) this.leave(batch[end++]);
        i = end;
      }
    } catch (error) {
      if (error instanceof OffPageError) error.blocksWhole = true;
      throw error;
    }
    // Numbers change only with references: a batch of none leaves every block's as it was.
    if (now.some((block) => block.token.raw.includes(FOOTNOTE_MARK))) this.numberFootnotes(this.shown + batch.length);
    // A block left before the first converted one opens the body, which that one is read in.
    const converted = this.convert(now, atStart && (now.length === 0 || batch[0] === now[0]));
    if (left.length === 0) return converted;
    const fragment = document.createDocumentFragment();
    for (const block of batch) {
      if (leaving.has(block)) this.leave(block);
      fragment.append(...block.nodes);
    }
    return fragment;
  }

  /** Leaves `block` unconverted, an empty element standing for it, the lexer's state where it stands noted. */
  private leave(block: Block): void {
    const element = waitingElement(block);
    block.nodes = [element];
    this.far.set(element, block);
    this.inLinkAt.set(block, this.inlineLexer?.state.inLink ?? false);
  }

  /** Whether `block` stands in the page unconverted. */
  protected isWaitingFar(block: Block): boolean {
    return block.nodes.length === 1 && this.far.get(block.nodes[0]) === block;
  }

  /** The unconverted block `node` stands for; null for any other node. */
  private waitingBlock(node: ChildNode): Block | null {
    const block = this.far.get(node);
    return block !== undefined && block.nodes[0] === node ? block : null;
  }

  /** What the page reads of the unconverted block `node` stands for; null for any other node. */
  waitingContentOf(node: ChildNode): FarContent | null {
    const block = this.waitingBlock(node);
    return block === null ? null : waitingContent(block, node as Element);
  }

  /**
   * Converts, in place, the unconverted blocks `nodes` stand for (the window is about to draw
   * them), consecutive ones in one pass; answers each element replaced and the nodes now in its
   * place. A block whose inline work would overrun the page's budget stays as it is.
   */
  bringIn(nodes: readonly ChildNode[]): { replaced: ChildNode; nodes: ChildNode[] }[] {
    try {
      return this.bringBlocksIn(nodes);
    } catch (error) {
      // Blocks the markers or the slices could not follow through sanitising: the full render is always right.
      if (!(error instanceof BlockMarkerError || error instanceof SliceError)) throw error;
      this.onAdded(this.renderWhole(this.source));
      return [];
    }
  }

  private bringBlocksIn(nodes: readonly ChildNode[]): { replaced: ChildNode; nodes: ChildNode[] }[] {
    const found: [number, Block][] = [];
    let hint = 0;
    for (const node of nodes) {
      const block = this.waitingBlock(node);
      if (block === null) continue;
      // The nodes come in document order: the search goes on from the last one found.
      let index = this.blocks.indexOf(block, hint);
      if (index < 0) index = this.blocks.indexOf(block);
      if (index < 0) continue;
      hint = index;
      found.push([index, block]);
    }
    found.sort((a, b) => a[0] - b[0]);
    const brought: { replaced: ChildNode; nodes: ChildNode[] }[] = [];
    for (let i = 0; i < found.length; ) {
      // Blocks that convert to nothing (the blank lines between) leave a run unbroken; one drawn in slices is drawn alone.
      let end = i + 1;
      while (end < found.length && !drawnInSlices(found[end][1]) && !drawnInSlices(found[i][1]) && this.nothingBetween(found[end - 1][0], found[end][0])) end++;
      const group = found.slice(i, end).map(([, block]) => block);
      const start = found[i][0];
      const last = found[end - 1][0];
      i = end;
      // A text sent off the page whose answer came at once has had them converted already.
      if (!group.every((block) => this.isWaitingFar(block))) continue;
      const elements = group.map((block) => block.nodes[0]);
      if (drawnInSlices(group[0])) {
        const nodes = this.startDrawingAt(group[0], start);
        if (nodes !== null) brought.push({ replaced: elements[0], nodes });
        continue;
      }
      try {
        this.lexInlineOrSend(group);
        // Blocks holding references are left only once the notes are known: an answer from off the page may have brought some.
        if (group.some((block) => block.token.raw.includes(FOOTNOTE_MARK))) this.numberFootnotes(last + 1);
        const fragment = this.convert(group, this.atDocumentStart(start));
        elements[0].before(fragment);
      } catch (error) {
        // The others wait for the answer from off the page.
        if (error instanceof OffPageError) break;
        group.forEach((block, k) => {
          block.nodes = [elements[k]];
        });
        throw error;
      }
      group.forEach((block, k) => {
        elements[k].remove();
        brought.push({ replaced: elements[k], nodes: block.nodes });
      });
    }
    return brought;
  }

  /**
   * Starts drawing in slices, where it stands, the unconverted `block` at `index` (its first
   * slice now, the rest a slice a task, as in a render from scratch); answers the nodes in
   * place of its element, or null when another block is being drawn (it waits for a refresh
   * after that one).
   */
  private startDrawingAt(block: Block, index: number): ChildNode[] | null {
    if (this.drawing !== null) return null;
    const element = block.nodes[0];
    try {
      this.lexInlineOrSend([block]);
    } catch (error) {
      if (error instanceof OffPageError) return null;
      throw error;
    }
    const drawing = this.drawingOf(block, { parent: this.content, before: element }, this.atDocumentStart(index));
    this.drawing = { block, drawing };
    this.drawNextSlice();
    element.remove();
    if (this.waitingWork) this.scheduleWaiting();
    return block.nodes;
  }

  /** Whether the blocks between the ones at `from` and `to` have no nodes. */
  private nothingBetween(from: number, to: number): boolean {
    for (let k = from + 1; k < to; k++) if (this.blocks[k].nodes.length > 0) return false;
    return true;
  }

  /**
   * The nodes the unconverted blocks `nodes` stand for would be, converted now for a reader of
   * the whole document, which leaves them unconverted in the page (they are drawn when in view).
   */
  convertedCopy(nodes: readonly ChildNode[]): DocumentFragment {
    const blocks = nodes.map((node) => this.waitingBlock(node)).filter((block): block is Block => block !== null);
    const fragment = document.createDocumentFragment();
    if (blocks.length === 0) return fragment;
    const kept = blocks.map((block) => block.nodes);
    this.lexLeftInline(blocks);
    this.numberFootnotes(this.blocks.length);
    for (let i = 0, atStart = this.atDocumentStart(this.blocks.indexOf(blocks[0])); i < blocks.length; atStart = false) {
      let end = i;
      for (let size = 0; end < blocks.length && size < this.chunks.attachMaxChars; end++) size += blocks[end].chars;
      fragment.appendChild(this.convert(blocks.slice(i, end), atStart));
      i = end;
    }
    blocks.forEach((block, k) => {
      block.nodes = kept[k];
    });
    return fragment;
  }

  /**
   * The inline work of the unconverted `blocks`, tried once more when it overruns the page's
   * budget (a pause of the page stops an ordinary block as surely as a runaway one); a second
   * overrun sends the text off the page, whose answer fills it in (the blocks stay unconverted
   * until then).
   */
  private lexInlineOrSend(blocks: readonly Block[]): void {
    for (let tries = 0; ; tries++) {
      try {
        this.lexLeftInline(blocks);
        return;
      } catch (error) {
        if (!(error instanceof OffPageError) || tries > 0) {
          if (error instanceof OffPageError) this.convertOffPage(this.source);
          throw error;
        }
      }
    }
  }

  /**
   * The inline work of the unconverted `blocks`, out of document order: each is lexed in the
   * lexer's state where it stands, and the lexer is left in the state it was in.
   */
  private lexLeftInline(blocks: readonly Block[]): void {
    const state = this.inlineLexer?.state;
    if (state === undefined) return;
    const now = state.inLink;
    try {
      for (let i = 0; i < blocks.length; ) {
        const inLink = this.inLinkAt.get(blocks[i]) ?? false;
        let end = i + 1;
        while (end < blocks.length && (this.inLinkAt.get(blocks[end]) ?? false) === inLink) end++;
        state.inLink = inLink;
        this.lexWaitingInline(blocks.slice(i, end));
        i = end;
      }
    } finally {
      state.inLink = now;
    }
  }
}
