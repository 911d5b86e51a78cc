// The preview drawn in a window. The converted document is kept off the page
// (the model: the top-level nodes a full render gives, in a detached element,
// which costs no style or layout); the pane holds copies of only the nodes in
// the viewport and a screen's margin on each side, between two spacers that
// stand for the height of the rest. A node's height is measured once it has
// been drawn and estimated from its text and kind until then; when a
// measurement replaces an estimate the pane is scrolled by the difference, so
// what the user is looking at stays where it is. A copy is made afresh when
// its node changes (a diagram drawn into it, a block drawn in slices growing),
// and dropped when it leaves the window, so the page's memory and layout
// follow what is shown. The model's units themselves keep their content only until they have
// been read: then it is kept as HTML (see far-units), and a copy is read back from it.
//
// A table of many rows or a list of many items is one node of the model but
// many units of the window: the node itself stands for its start (a table's
// header), each row or item after it for itself. Rows drawn are put in a
// frame, a copy of the node holding only its start (the header rows stay with
// their table) and the rows in the window, so a table of 300,000 cells lays
// out and keeps in the page only the rows near the viewport.
//
// What it draws, measures and scrolls is one state (the units, their heights
// and the drawn range, kept in step on every change): the class holding it
// runs past 600 lines, and the parts that read none of it (units and their
// estimates, the pane's layout, the reading of list changes) are modules of
// their own.

import { estimateFrom, estimateHeight, estimateStart, frameOf, numberFrom, SPLIT_PARTS, splitOf, type Frame, type SplitNode } from "./window-units";
import { empty, filledCopy, mayEmpty, type FarContent } from "./far-units";
import { firstAbove } from "./sorted-index";
import type { PaneLayout } from "./pane-layout";
import { putInStep } from "./in-step";
import { inStep } from "./common-affix";
import { listAfter, partsAfter, type ChangedList } from "./list-changes";
import { afterNextPaint } from "../common/tasks";

export interface WindowOptions {
  /** Screens drawn above and below the viewport, so a scroll of less lands on drawn content. */
  marginScreens: number;
  /** Runs `refresh` soon, once a change of the model has come. */
  schedule: (refresh: () => void) => void;
  /** Told after each refresh. */
  refreshed: () => void;
  /** Told of each copy made of a unit, to give it what the page keeps of the unit's elements. */
  copied: (unit: ChildNode, copy: ChildNode) => void;
  /** Runs a step of a glide in the next frame. */
  animate: (step: () => void) => void;
  /**
   * Whether a unit of the model keeps its content once read, rather than as HTML (see
   * far-units): the page changes it in place (a block drawn in slices). By default every unit
   * keeps it, for a model changed in place anywhere.
   */
  keepsContent: (unit: ChildNode) => boolean;
  /** Runs `task` once the pane has been still a while (the last of those asked for counts). */
  whenStill: (task: () => void) => void;
  /** Runs the next piece of the emptying of units read (see `emptyRead`) after the page has drawn a frame. */
  emptyLater: (task: () => void) => void;
}

const DEFAULT_OPTIONS: WindowOptions = {
  marginScreens: 1,
  schedule: (refresh) => requestAnimationFrame(refresh),
  refreshed: () => {},
  copied: () => {},
  animate: (step) => requestAnimationFrame(step),
  keepsContent: () => true,
  whenStill: (task) => setTimeout(task, STILL_MS),
  emptyLater: (task) => afterNextPaint(task),
};

/** How long after its last refresh the pane counts as still: longer than a frame of a key's scroll. */
const STILL_MS = 200;

/**
 * Time one piece of the emptying of units read spends before the rest waits for a later task:
 * a batch of a few hundred kilobytes put in at once is thousands of units, which took a tenth of
 * a second to serialise in the task that drew them.
 */
const EMPTYING_SLICE_MS = 6;

/** The class of the two spacers; they carry no margin, so their height is all they add. */
export const SPACER_CLASS = "preview-spacer";

/** How long a glide to a block takes, about as long as the web view's own smooth scroll. */
const GLIDE_MS = 300;
/** Passes of drawing and measuring a refresh makes at most, while measurements move the window. */
const MAX_PASSES = 3;
export class PreviewWindow {
  private readonly options: WindowOptions;
  /** The model's top-level nodes, their index, and each one's height (measured, else estimated). */
  private units: ChildNode[] = [];
  /** Each unit's index when it was last read; see `indexOfUnit`. */
  private slots = new WeakMap<ChildNode, number>();
  /** How far the units after the change moved at the last reading. */
  private shiftBy = 0;
  /** Units whose height must be learnt again (their copies changed). */
  private readonly dirty = new Set<ChildNode>();
  /** The heights were read with a layout, at the current width: the unchanged units keep theirs. */
  private heightsValid = false;
  private heights = new Float64Array(0);
  /** `tops[k]`: the heights of the units before k summed; one more entry than units. */
  private tops = new Float64Array(1);
  private measured = new WeakMap<ChildNode, number>();
  private estimated = new WeakMap<ChildNode, number>();
  /** The units drawn, first to last, each with its copy in the pane. */
  private readonly copies = new Map<ChildNode, ChildNode>();
  private readonly unitOfCopy = new WeakMap<Node, ChildNode>();
  /** The split nodes among the units read, and the node each split body belongs to. */
  private heads = new Map<ChildNode, SplitNode>();
  private bodies = new Map<Node, ChildNode>();
  /** The frames in the pane, by the split node they copy. */
  private readonly frames = new Map<ChildNode, Frame>();
  private first = 0;
  private end = 0;
  private readonly topSpacer: HTMLElement;
  private readonly bottomSpacer: HTMLElement;
  /** The model's list of top-level nodes changed since the units were read. */
  private stale = true;
  /** The changes of that list since, in order; null when it is to be read whole. */
  private listChanges: MutationRecord[] | null = null;
  /** Everything is drawn (for a printout or an export that reads the page). */
  private wholeShown = false;
  /** The pane has been laid out: a pane of no height since then is hidden, not one of a page that lays out nothing. */
  private laidOut = false;
  private scheduled = false;
  /** Where the window last scrolled the pane itself to keep a block in place; null once its scroll event came. */
  private placedTop: number | null = null;
  /**
   * What the top spacer holds beyond the heights above the drawn range: a measurement above
   * what the user looks at is taken up there rather than by moving the scroll position, which
   * would stop a scroll the page is animating (a page up pressed moved a few lines).
   */
  private slack = 0;
  /** Counts the folds of the slack asked for; only the last one runs. */
  private folds = 0;
  /** Counts the glides started, so a frame of an earlier one knows it is stopped. */
  private glides = 0;
  private readonly observer: MutationObserver;
  /** The content of the model's units emptied (see far-units). */
  private far = new WeakMap<ChildNode, FarContent>();
  /** Units read since they came, still holding their content, that may be emptied. */
  private readonly holding = new Set<ChildNode>();
  /** A piece of the emptying waits for its task. */
  private emptyingDue = false;

  constructor(
    private readonly model: HTMLElement,
    private readonly live: HTMLElement,
    private readonly layout: PaneLayout,
    options: Partial<WindowOptions> = {},
  ) {
    this.options = { ...DEFAULT_OPTIONS, ...options };
    this.topSpacer = this.spacer();
    this.bottomSpacer = this.spacer();
    this.observer = new MutationObserver((records) => {
      this.takeChanges(records);
      this.scheduleRefresh();
    });
    this.observer.observe(model, { childList: true, subtree: true, characterData: true, attributes: true });
  }

  /** Whether every unit is drawn, whatever the viewport. */
  get whole(): boolean {
    return this.wholeShown;
  }

  /** Draws every unit (true) or the window again (false). */
  setWhole(whole: boolean): void {
    if (this.wholeShown === whole) return;
    this.wholeShown = whole;
    this.refresh();
  }

  /** Forgets what was measured (the pane's width changed, so every height may have). */
  remeasure(): void {
    this.measured = new WeakMap();
    this.estimated = new WeakMap();
    this.heightsValid = false;
    this.stale = true;
    this.refresh();
  }

  /** Drops every copy and what was learnt of the model's nodes (another document comes). */
  reset(): void {
    this.observer.takeRecords();
    this.live.replaceChildren();
    this.copies.clear();
    this.frames.clear();
    this.heads = new Map();
    this.bodies = new Map();
    this.units = [];
    this.slots = new WeakMap();
    this.dirty.clear();
    this.heightsValid = false;
    this.heights = new Float64Array(0);
    this.tops = new Float64Array(1);
    this.measured = new WeakMap();
    this.estimated = new WeakMap();
    this.far = new WeakMap();
    this.holding.clear();
    this.first = 0;
    this.end = 0;
    this.slack = 0;
    this.stale = true;
    this.listChanges = null;
  }

  /** The range of units drawn, [first, end). */
  get drawnRange(): { first: number; end: number } {
    return { first: this.first, end: this.end };
  }

  /** The model's unit a node of the pane belongs to (null for a spacer, or a node not drawn by the window). */
  unitOf(node: Node): ChildNode | null {
    for (let at: Node | null = node; at !== null && at !== this.live; at = at.parentNode) {
      const unit = this.unitOfCopy.get(at);
      if (unit !== undefined && this.copies.get(unit) === at) return unit;
      if (at.parentNode === this.live) return null;
    }
    return null;
  }

  /** The node of the model that `copy`, a copy the window drew (a frame included), stands for; null for any other node. */
  originalOf(copy: Node): ChildNode | null {
    for (const [owner, frame] of this.frames) if (frame.root === copy) return owner;
    const unit = this.unitOfCopy.get(copy);
    return unit !== undefined && this.copies.get(unit) === copy ? unit : null;
  }

  /** The unit of the model holding `node`, a node of the model: a row or item of a split node, else its top-level node. */
  unitHolding(node: Node): ChildNode | null {
    this.readModel();
    return this.holderOf(node);
  }

  private holderOf(node: Node): ChildNode | null {
    let at: Node | null = node;
    while (at !== null && at.parentNode !== this.model && !(at.parentNode !== null && this.bodies.has(at.parentNode))) {
      at = at.parentNode;
    }
    return at as ChildNode | null;
  }

  /** The split node a unit is the start or a part of; null for a unit drawn whole. */
  private ownerOf(unit: ChildNode): ChildNode | null {
    if (this.heads.has(unit)) return unit;
    const parent = unit.parentNode;
    return parent === null ? null : this.bodies.get(parent) ?? null;
  }

  /** Whether `unit` is among the units read: a top-level node of the model, or a part of a split one. */
  private isUnit(unit: ChildNode): boolean {
    const parent = unit.parentNode;
    return parent === this.model || (parent !== null && this.bodies.has(parent));
  }

  /** The copy in the pane of `unit`, when it is drawn. */
  copyOf(unit: ChildNode): ChildNode | null {
    return this.copies.get(unit) ?? null;
  }

  /** What the emptied `unit` keeps of its content; null for a unit that holds its own. */
  farContent(unit: ChildNode): FarContent | null {
    return this.far.get(unit) ?? null;
  }

  /**
   * A copy of `node`, a unit or a top-level node of the model, with all its content, whether or
   * not it holds it: a split node's parts each read back (for a reader of the whole document).
   */
  wholeCopyOf(node: ChildNode): ChildNode {
    this.readModel();
    const far = this.far.get(node);
    if (far !== undefined) return filledCopy(node as Element, far);
    const copy = node.cloneNode(true) as Element;
    const split = this.heads.get(node);
    if (split === undefined) return copy;
    // A list is its own body; a table's is among its sections, a code block's below its pre.
    let body: Element = copy;
    const path: number[] = [];
    for (let at = split.body; at !== node && at.parentElement !== null; at = at.parentElement) {
      path.unshift(Array.from(at.parentElement.children).indexOf(at));
    }
    for (const index of path) body = body.children[index];
    const parts = Array.from(body.children);
    split.parts.forEach((part, k) => {
      const emptied = this.far.get(part);
      if (emptied !== undefined) parts[k].replaceWith(filledCopy(part, emptied));
    });
    return copy;
  }

  /** The units of the model in document order, a split node before its parts. */
  unitsInOrder(): readonly ChildNode[] {
    this.readModel();
    return this.units;
  }

  /** Whether `unit` is a split node's start, its parts units of their own. */
  isSplit(unit: ChildNode): boolean {
    this.readModel();
    return this.heads.has(unit);
  }

  /** The top of a unit of the model in the pane's scroll coordinates: where it is drawn, else where it would be. */
  topOf(unit: ChildNode): number {
    return this.topsOf([unit])[0];
  }

  /** The tops of `units` (see `topOf`); where the model starts in the pane is found once for them all. */
  topsOf(units: readonly ChildNode[]): number[] {
    this.readModel();
    let origin: number | undefined;
    return units.map((unit) => {
      const copy = this.copies.get(unit);
      if (copy instanceof Element) return this.layout.topOf(copy);
      const index = this.indexOfUnit(unit);
      origin ??= this.origin();
      return origin + (index === undefined ? 0 : this.tops[index]);
    });
  }

  /**
   * Whether a scroll of the pane to `top` is the window's own (a block kept in place as others
   * were measured) rather than the user's; asked once for each scroll event.
   */
  isOwnScroll(top: number): boolean {
    const own = this.placedTop !== null && Math.abs(top - this.placedTop) < 1;
    this.placedTop = null;
    return own;
  }

  /** Draws the window with `unit` at the viewport's top; answers its copy. */
  reveal(unit: ChildNode): ChildNode | null {
    this.readModel();
    if (this.indexOfUnit(unit) === undefined) return null;
    for (let pass = 0; pass < MAX_PASSES; pass++) {
      this.layout.setScrollTop(this.topOf(unit));
      this.refresh();
    }
    return this.copyOf(unit);
  }

  /**
   * Scrolls the pane to `unit` over a few frames, drawing the window at each,
   * and ends as `reveal` does, with `landed` told of the unit's copy. The
   * unit's top is asked again at each frame, since what is drawn on the way
   * is measured. A glide started later stops this one. False when `unit` is
   * not the model's.
   */
  glide(unit: ChildNode, landed: (copy: ChildNode | null) => void): boolean {
    this.readModel();
    if (this.indexOfUnit(unit) === undefined) return false;
    const glide = ++this.glides;
    const from = this.layout.scrollTop();
    const start = performance.now();
    const step = () => {
      if (glide !== this.glides) return;
      const share = Math.min(1, (performance.now() - start) / GLIDE_MS);
      if (share === 1) {
        landed(this.reveal(unit));
        return;
      }
      // Fast at first and slowing down as it arrives, as a smooth scroll moves.
      const eased = 1 - (1 - share) ** 3;
      this.layout.setScrollTop(from + (this.topOf(unit) - from) * eased);
      this.refresh();
      this.options.animate(step);
    };
    this.options.animate(step);
    return true;
  }

  /** Redraws the window for the current viewport, keeping what is looked at in place. */
  refresh(): void {
    this.scheduled = false;
    const anchor = this.anchor();
    this.takeChanges(this.observer.takeRecords());
    this.readModel();
    for (let pass = 0; pass < MAX_PASSES; pass++) {
      const { first, end } = this.rangeForViewport();
      const moved = first !== this.first || end !== this.end;
      this.draw(first, end);
      const remeasured = this.measure();
      this.placeSpacers();
      if (anchor !== null) this.restore(anchor);
      if (!moved && !remeasured) break;
    }
    this.emptyRead();
    if (this.slack !== 0) this.foldWhenStill();
    this.options.refreshed();
  }

  /**
   * Input that may scroll the pane came (a key, the wheel, the pointer): the slack waits for
   * the pane to be still after it, since a scroll the page starts for it has not moved the
   * pane yet and would be stopped.
   */
  inputCame(): void {
    if (this.slack !== 0) this.foldWhenStill();
  }

  private foldWhenStill(): void {
    const fold = ++this.folds;
    this.options.whenStill(() => {
      if (fold === this.folds) this.foldSlack();
    });
  }

  /** Moves the slack from the spacer into the scroll position, once no scroll of the page runs to be stopped by it. */
  private foldSlack(): void {
    if (this.slack === 0) return;
    if (this.first > 0) {
      const spacer = Number.parseFloat(this.topSpacer.style.height) || 0;
      this.topSpacer.style.height = `${Math.max(spacer - this.slack, 0)}px`;
      this.layout.setScrollTop(this.layout.scrollTop() - this.slack);
      this.placedTop = this.layout.scrollTop();
    }
    this.slack = 0;
  }

  private spacer(): HTMLElement {
    const spacer = document.createElement("div");
    spacer.className = SPACER_CLASS;
    spacer.setAttribute("aria-hidden", "true");
    spacer.style.margin = "0";
    spacer.style.padding = "0";
    spacer.style.border = "0";
    return spacer;
  }

  private scheduleRefresh(): void {
    if (this.scheduled) return;
    this.scheduled = true;
    this.options.schedule(() => {
      if (this.scheduled) this.refresh();
    });
  }

  /** Marks the units a change of the model touched: their copies are made again, their heights learnt again. */
  private takeChanges(records: readonly MutationRecord[]): void {
    for (const record of records) {
      // Parts that come and go (a table drawn in slices growing) change the units, not the frame.
      if (record.target === this.model || (record.type === "childList" && this.bodies.has(record.target))) {
        this.stale = true;
        this.listChanges?.push(record);
        continue;
      }
      const changed = this.holderOf(record.target);
      if (changed === null) continue;
      // Changed in place, it holds what it holds now.
      this.far.delete(changed);
      this.holding.add(changed);
      this.measured.delete(changed);
      this.estimated.delete(changed);
      this.dirty.add(changed);
      const copy = this.copies.get(changed);
      if (copy) {
        copy.remove();
        this.copies.delete(changed);
      }
      // The parts' copies are put into the frame made afresh.
      this.frames.get(changed)?.root.remove();
      this.frames.delete(changed);
      // Its height changes the sums after it.
      this.stale = true;
    }
  }

  /**
   * Reads the model's units again when they changed: their order, heights and tops. An edit
   * changes a few units among many: the units in step at the start and at the end keep their
   * heights, and only the tops from the first change on are summed again.
   */
  private readModel(): void {
    // Changes not yet delivered would be applied to a list that already holds them.
    this.takeChanges(this.observer.takeRecords());
    if (!this.stale) return;
    this.stale = false;
    const old = this.units;
    // A pane not laid out draws everything and places nothing: the heights wait for a layout.
    const placed = this.layout.viewportHeight() > 0;
    const width = this.layout.textWidth();
    const changes = this.listChanges;
    this.listChanges = [];
    const changed =
      !this.heightsValid || !placed || changes === null
        ? null
        : this.changesSplitNodes(changes)
          ? this.partsChanged(old, changes)
          : listAfter(old, changes, (unit) => this.slots.get(unit), this.shiftBy);
    const fresh = changed?.units ?? this.readUnits();
    const count = fresh.length;
    const { head, tail } = changed ?? (this.heightsValid && placed ? inStep(old, fresh) : { head: 0, tail: 0 });
    const heights = new Float64Array(count);
    heights.set(this.heights.subarray(0, head));
    heights.set(this.heights.subarray(old.length - tail, old.length), count - tail);
    for (let k = head; k < count - tail; k++) {
      this.slots.set(fresh[k], k);
      this.holding.add(fresh[k]);
      if (placed) heights[k] = this.heightOf(fresh[k], width);
    }
    this.units = fresh;
    this.shiftBy = count - old.length;
    let from = head;
    for (const unit of this.dirty) {
      const index = this.indexOfUnit(unit);
      if (index === undefined || !placed) continue;
      heights[index] = this.heightOf(unit, width);
      from = Math.min(from, index);
    }
    this.dirty.clear();
    this.heights = heights;
    this.heightsValid = placed;
    for (const [unit, copy] of this.copies) {
      // A node split since it was drawn whole, or drawn whole since it was split, is copied afresh.
      if (this.isUnit(unit) && this.heads.has(unit) === (this.frames.get(unit)?.root === copy)) continue;
      copy.remove();
      this.copies.delete(unit);
    }
    for (const [owner, frame] of this.frames) {
      if (this.heads.has(owner)) continue;
      frame.root.remove();
      this.frames.delete(owner);
    }
    this.sumTops(from);
    // Read again once there is a layout to place them by.
    if (!placed) this.stale = true;
  }

  /**
   * Whether `changes` touch the split nodes: their parts came or went, a node split (or to be)
   * came or went, or one changed became split or whole. The units are then read whole, as the
   * changes place only top-level nodes.
   */
  private changesSplitNodes(changes: readonly MutationRecord[]): boolean {
    // A node changed within may have grown or shrunk past what splits it.
    for (const unit of this.dirty) if (unit.parentNode === this.model && this.heads.has(unit) !== (splitOf(unit) !== null)) return true;
    for (const change of changes) {
      if (change.target !== this.model) return true;
      for (const node of change.removedNodes) if (this.heads.has(node as ChildNode)) return true;
      for (const node of change.addedNodes) if (splitOf(node as ChildNode) !== null) return true;
    }
    return false;
  }

  /**
   * The units after `changes` that replaced a run of parts of one split node which stays
   * split (an edit of some rows of a large table); null for any other changes.
   */
  private partsChanged(old: readonly ChildNode[], changes: readonly MutationRecord[]): ChangedList | null {
    const body = changes[0]?.target;
    const owner = body === undefined ? undefined : this.bodies.get(body);
    if (owner === undefined || !(body instanceof Element) || body.childElementCount <= SPLIT_PARTS) return null;
    for (const unit of this.dirty) if (unit.parentNode === this.model && this.heads.has(unit) !== (splitOf(unit) !== null)) return null;
    const partTag = body.tagName === "TBODY" ? "TR" : "LI";
    for (const change of changes) {
      for (const node of change.addedNodes) if (node instanceof Element && node.tagName !== partTag) return null;
    }
    return partsAfter(old, body, changes, (unit) => this.slots.get(unit), this.shiftBy);
  }

  /** The model's top-level nodes in order, each split one followed by its parts. */
  private readUnits(): ChildNode[] {
    const units: ChildNode[] = [];
    this.heads = new Map();
    this.bodies = new Map();
    for (const node of this.model.childNodes) {
      units.push(node);
      const split = splitOf(node);
      if (split === null) continue;
      this.heads.set(node, split);
      this.bodies.set(split.body, node);
      for (const part of split.parts) units.push(part);
    }
    return units;
  }

  /**
   * The index of a unit among the units read, from the one it had when read (or that moved
   * by the last change); the units are numbered again when neither holds.
   */
  private indexOfUnit(unit: ChildNode): number | undefined {
    if (!this.isUnit(unit)) return undefined;
    const slot = this.slots.get(unit);
    if (slot !== undefined) {
      if (this.units[slot] === unit) return slot;
      if (this.units[slot + this.shiftBy] === unit) {
        this.slots.set(unit, slot + this.shiftBy);
        return slot + this.shiftBy;
      }
    }
    this.units.forEach((each, k) => this.slots.set(each, k));
    const found = this.slots.get(unit);
    return found !== undefined && this.units[found] === unit ? found : undefined;
  }

  private heightOf(unit: ChildNode, width: number): number {
    const measured = this.measured.get(unit);
    if (measured !== undefined) return measured;
    let estimate = this.estimated.get(unit);
    if (estimate === undefined) {
      const far = this.far.get(unit);
      if (this.heads.has(unit)) estimate = estimateStart(unit as Element);
      else estimate = far === undefined ? estimateHeight(unit, width) : estimateFrom(far.summary, width);
      this.estimated.set(unit, estimate);
    }
    return estimate;
  }

  private sumTops(from: number): void {
    const count = this.units.length;
    if (this.tops.length !== count + 1) {
      const tops = new Float64Array(count + 1);
      tops.set(this.tops.subarray(0, Math.min(from + 1, this.tops.length, count + 1)));
      this.tops = tops;
    }
    for (let k = from; k < count; k++) this.tops[k + 1] = this.tops[k] + this.heights[k];
  }

  /** Where the model's positions start in the pane: a drawn unit is where it is drawn. */
  private origin(): number {
    for (const [unit, copy] of this.copies) {
      if (!(copy instanceof Element) || !this.live.contains(copy)) continue;
      const index = this.indexOfUnit(unit);
      if (index !== undefined) {
        return this.layout.topOf(copy) - this.tops[index];
      }
    }
    return this.layout.topOf(this.live);
  }

  private rangeForViewport(): { first: number; end: number } {
    const count = this.units.length;
    const height = this.layout.viewportHeight();
    if (height > 0) this.laidOut = true;
    if (this.wholeShown || count === 0 || (height <= 0 && !this.laidOut)) return { first: 0, end: count };
    // Hidden: what is drawn stays drawn, and nothing more is, until the pane is shown again.
    if (height <= 0) {
      const first = Math.min(this.first, count - 1);
      return { first, end: Math.max(Math.min(this.end, count), first + 1) };
    }
    const origin = this.origin();
    const margin = height * this.options.marginScreens;
    const top = this.layout.scrollTop() - origin - margin;
    const bottom = this.layout.scrollTop() - origin + height + margin;
    // The first unit whose bottom is below the top, up to the first whose top is below the bottom.
    const first = Math.min(Math.max(firstAbove(this.tops, top, 1, count) - 1, 0), count - 1);
    const end = Math.max(firstAbove(this.tops, bottom, first, count), first + 1);
    return { first, end };
  }

  /**
   * Puts in the pane the copies of units [first, end) between the spacers, in order, the parts
   * of a split node in its frame, and drops the others.
   */
  private draw(first: number, end: number): void {
    for (const [unit, copy] of this.copies) {
      const index = this.indexOfUnit(unit);
      if (index !== undefined && index >= first && index < end) continue;
      // A frame stays while parts of its node are drawn, without standing for the node's start.
      if (this.frames.get(unit)?.root !== copy) copy.remove();
      this.copies.delete(unit);
    }
    const wanted: ChildNode[] = [];
    /** The copies of the parts drawn of each split node, and the index among its parts of the first. */
    const framed = new Map<ChildNode, { parts: ChildNode[]; from: number }>();
    if (first > 0) wanted.push(this.topSpacer);
    for (let k = first; k < end; k++) {
      const unit = this.units[k];
      const owner = this.ownerOf(unit);
      if (owner === null) {
        wanted.push(this.copyFor(unit));
        continue;
      }
      const frame = this.frameFor(owner);
      if (wanted.at(-1) !== frame.root) wanted.push(frame.root);
      let drawnParts = framed.get(owner);
      if (drawnParts === undefined) {
        drawnParts = { parts: [], from: owner === unit ? 0 : k - (this.indexOfUnit(owner) ?? k - 1) - 1 };
        framed.set(owner, drawnParts);
      }
      if (owner === unit) {
        this.copies.set(unit, frame.root);
        this.unitOfCopy.set(frame.root, unit);
      } else {
        drawnParts.parts.push(this.copyFor(unit));
      }
    }
    if (end < this.units.length) wanted.push(this.bottomSpacer);
    for (const [owner, frame] of this.frames) {
      const drawnParts = framed.get(owner);
      if (drawnParts === undefined) {
        frame.root.remove();
        this.frames.delete(owner);
        continue;
      }
      const body = this.heads.get(owner)!.body;
      if (body instanceof HTMLOListElement) numberFrom(body, frame.body, drawnParts.from);
      putInStep(frame.body, drawnParts.parts);
    }
    // Sized for the new range before anything reads the layout: the spacers of the range drawn
    // before would make the pane shorter than where it is scrolled to (a jump to its end), and
    // the page would pull the scroll position back into it.
    this.topSpacer.style.height = `${first > 0 ? Math.max(this.tops[first] + this.slack, 0) : 0}px`;
    this.bottomSpacer.style.height = `${Math.max(this.tops[this.units.length] - this.tops[end], 0)}px`;
    putInStep(this.live, wanted);
    this.first = first;
    this.end = end;
  }

  private frameFor(owner: ChildNode): Frame {
    let frame = this.frames.get(owner);
    if (frame === undefined) {
      frame = frameOf(owner as Element, this.heads.get(owner)!);
      this.frames.set(owner, frame);
    }
    return frame;
  }

  private copyFor(unit: ChildNode): ChildNode {
    let copy = this.copies.get(unit);
    if (copy === undefined) {
      copy = this.wholeCopyOf(unit);
      this.options.copied(unit, copy);
      this.unitOfCopy.set(copy, unit);
      this.copies.set(unit, copy);
    }
    return copy;
  }

  /**
   * Empties the units read since they came (their copies, if drawn, are made already, and their
   * heights known or estimated), keeping their content as HTML, a piece of EMPTYING_SLICE_MS at
   * a time, the rest in later tasks. Split nodes keep theirs, their parts being units of their
   * own, and so do the ones the page says keep it. A pane not laid out, or drawn whole, reads
   * the model again at the next refresh: its units wait until then.
   */
  private emptyRead(): void {
    if (this.holding.size === 0 || this.layout.viewportHeight() <= 0 || this.wholeShown) return;
    this.takeChanges(this.observer.takeRecords());
    const start = performance.now();
    const waiting: ChildNode[] = [];
    let cut = false;
    for (const unit of this.holding) {
      if (performance.now() - start >= EMPTYING_SLICE_MS) {
        cut = true;
        break;
      }
      this.holding.delete(unit);
      if (!this.isUnit(unit) || this.heads.has(unit)) continue;
      // A part is changed in place with its node.
      if (this.options.keepsContent(this.ownerOf(unit) ?? unit)) waiting.push(unit);
      else if (mayEmpty(unit)) this.far.set(unit, empty(unit));
    }
    for (const unit of waiting) this.holding.add(unit);
    // Emptying changes nothing the window follows.
    this.observer.takeRecords();
    if (cut) this.emptyLater();
  }

  private emptyLater(): void {
    if (this.emptyingDue) return;
    this.emptyingDue = true;
    this.options.emptyLater(() => {
      this.emptyingDue = false;
      // Changes made since are the window's to draw, not the emptying's to drop.
      const changes = this.observer.takeRecords();
      if (changes.length > 0) {
        this.takeChanges(changes);
        this.scheduleRefresh();
      }
      this.emptyRead();
    });
  }

  /** Measures the drawn units; answers whether a height changed (the tops after it are summed again). */
  private measure(): boolean {
    // Drawn whole for a reader of the page, nothing is placed by the heights.
    if (this.layout.viewportHeight() <= 0 || this.wholeShown) return false;
    let changedFrom = -1;
    let previous = -1;
    let previousTop = 0;
    const settle = (index: number, height: number) => {
      const unit = this.units[index];
      this.measured.set(unit, height);
      if (Math.abs(this.heights[index] - height) < 0.5) return;
      this.heights[index] = height;
      if (changedFrom < 0) changedFrom = index;
    };
    for (let k = this.first; k < this.end; k++) {
      const copy = this.copies.get(this.units[k]);
      if (!(copy instanceof Element)) {
        settle(k, 0);
        continue;
      }
      const top = this.layout.topOf(copy);
      if (previous >= 0) settle(previous, top - previousTop);
      previous = k;
      previousTop = top;
    }
    if (previous >= 0) {
      const last = this.copies.get(this.units[previous]) as Element;
      settle(previous, this.layout.endOf(last) - previousTop);
    }
    if (changedFrom < 0) return false;
    this.sumTops(changedFrom);
    return true;
  }

  private placeSpacers(): void {
    const firstUnit = this.first < this.end ? this.units[this.first] : undefined;
    const firstCopy = firstUnit === undefined ? undefined : this.copies.get(firstUnit);
    let margin = firstCopy instanceof Element ? this.layout.marginTop(firstCopy) : 0;
    // A part drawn first has its frame's start (a table's header) and margin above it.
    const owner = firstUnit === undefined ? null : this.ownerOf(firstUnit);
    const frame = owner === null || owner === firstUnit ? undefined : this.frames.get(owner);
    if (frame !== undefined && firstCopy instanceof Element) {
      margin = this.layout.topOf(firstCopy) - this.layout.topOf(frame.root) + this.layout.marginTop(frame.root);
    }
    // Without a spacer above, the units are drawn where their heights put them; a spacer holds
    // no less than nothing (the scroll position is kept by the block looked at, as before).
    if (this.first === 0) this.slack = 0;
    this.slack = Math.max(this.slack, margin - this.tops[this.first]);
    this.topSpacer.style.height = `${Math.max(this.tops[this.first] - margin + this.slack, 0)}px`;
    this.bottomSpacer.style.height = `${Math.max(this.tops[this.units.length] - this.tops[this.end], 0)}px`;
  }

  /** The first drawn unit seen in the viewport and how far below its top it is drawn; null when none is seen. */
  private anchor(): { unit: ChildNode; offset: number } | null {
    const height = this.layout.viewportHeight();
    if (height <= 0 || this.wholeShown) return null;
    const top = this.layout.scrollTop();
    for (let k = this.first; k < this.end && k < this.units.length; k++) {
      const unit = this.units[k];
      const copy = this.copies.get(unit);
      if (!(copy instanceof Element) || !this.live.contains(copy)) continue;
      const at = this.layout.topOf(copy);
      if (at >= top + height) return null;
      if (this.endOfDrawn(k, copy) > top) return { unit, offset: at - top };
    }
    return null;
  }

  /** Where drawn unit `k` ends: a split node's start where its first part drawn begins. */
  private endOfDrawn(k: number, copy: Element): number {
    const next = k + 1 < this.end ? this.copies.get(this.units[k + 1]) : undefined;
    if (this.heads.has(this.units[k]) && next instanceof Element) return this.layout.topOf(next);
    return this.layout.endOf(copy);
  }

  private restore(anchor: { unit: ChildNode; offset: number }): void {
    const copy = this.copies.get(anchor.unit);
    if (!(copy instanceof Element)) return;
    const wanted = this.layout.topOf(copy) - anchor.offset;
    const by = wanted - this.layout.scrollTop();
    if (Math.abs(by) < 0.5) return;
    const spacer = this.first > 0 ? Number.parseFloat(this.topSpacer.style.height) || 0 : -1;
    if (spacer - by >= 0) {
      this.slack -= by;
      this.topSpacer.style.height = `${spacer - by}px`;
      return;
    }
    this.layout.setScrollTop(wanted);
    this.placedTop = this.layout.scrollTop();
  }
}
