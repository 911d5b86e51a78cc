// A long code block drawn a few runs of lines a task (see code-runs): its
// first slice is the block itself holding its first runs, each slice after it
// the next runs, highlighted and sanitised then and put at the end of the code
// element. A run is whole spans of the highlighter's text, so parsed on its
// own it gives the nodes the parse of the whole block gives it. An edit inside
// the block puts in again only the runs that changed.
import type { Tokens } from "marked";
import { CODE_RUN_CLASS, CodeRuns, cutIntoRuns, runElement } from "./code-runs";
import { codeBlockParts, isDiagram } from "./markdown-converter";
import { codeHighlighter, convertTokens, sanitizeToFragment } from "./markdown-renderer";
import type { Block } from "./block-model";
import { drawRest, readiedWhole, sanitizedSlice, SliceError, type BlockDrawing, type DrawingPlace } from "./sliced-drawing";

/**
 * Code characters after which a slice takes no further run: a slice is then mostly one run,
 * which in the web view took about 10 ms to highlight with the checks of its cut and as long
 * again to sanitise (a 200 KB block's 60 runs, on a loaded machine).
 */
const CODE_SLICE_CHARS = 2 * 1024;

/** What a drawn code element holds: the runs in it, and what its block was converted with around them. */
interface DrawnRuns {
  start: string;
  highlighted: boolean;
  runs: string[];
}

const drawnRuns = new WeakMap<Element, DrawnRuns>();

/** Whether `token` is a code block drawn a few runs at a time. */
export function drawnInRuns(token: Tokens.Generic): boolean {
  return token.type === "code" && !isDiagram(token as Tokens.Code) && cutIntoRuns((token as Tokens.Code).text);
}

/** The code element of a code block, where its runs are. */
function codeElementOf(element: Node | null): Element | null {
  if (!(element instanceof Element) || !element.classList.contains("code-block")) return null;
  return element.querySelector(":scope > pre > code");
}

/** A fragment of runs only: what the parse of their HTML must give. */
function runsFragment(html: string): DocumentFragment {
  const fragment = sanitizeToFragment(html);
  for (const node of fragment.childNodes) {
    if (!(node instanceof Element) || !node.classList.contains(CODE_RUN_CLASS)) throw new SliceError("a run of code was not one element");
  }
  return fragment;
}

export class CodeDrawing implements BlockDrawing {
  readonly nodes: ChildNode[] = [];
  readonly cut = false;
  done = false;
  private readonly start: string;
  private readonly end: string;
  private readonly runs: CodeRuns;
  private readonly drawn: DrawnRuns;
  private code: Element | null = null;

  constructor(
    private readonly token: Tokens.Code,
    private readonly place: DrawingPlace,
  ) {
    const parts = codeBlockParts(token, codeHighlighter());
    this.start = parts.start;
    this.end = parts.end;
    this.runs = new CodeRuns(token.text, parts.how);
    this.drawn = { start: parts.start, highlighted: parts.how !== null, runs: [] };
  }

  step(): ChildNode[] {
    if (this.done) return [];
    const html = this.nextRuns();
    const added = this.code === null ? this.putBlock(html) : this.putRuns(html);
    if (this.runs.done) {
      this.done = true;
      drawnRuns.set(this.code!, this.drawn);
    }
    return added;
  }

  finish(): ChildNode[] {
    return drawRest(this);
  }

  wholeFragment(): DocumentFragment {
    return readiedWhole(convertTokens([this.token], []), this.place);
  }

  /** The HTML of the runs of the next slice. */
  private nextRuns(): string {
    const from = this.runs.position;
    let html = "";
    while (!this.runs.done && (html === "" || this.runs.position - from < CODE_SLICE_CHARS)) {
      const run = this.runs.next()!;
      this.drawn.runs.push(run);
      html += runElement(run);
    }
    return html;
  }

  private putBlock(html: string): ChildNode[] {
    const fragment = sanitizedSlice(this.start + html + this.end, !this.place.atStart);
    this.code = codeElementOf(fragment.firstChild);
    if (this.code === null) throw new SliceError("the code block was not one element");
    this.place.prepare(fragment);
    const nodes = Array.from(fragment.childNodes);
    this.place.parent.insertBefore(fragment, this.place.before);
    this.nodes.push(...nodes);
    return nodes;
  }

  /** Runs are put in as they come: what the page readies in a piece (long words broken, pictures) is not in code. */
  private putRuns(html: string): ChildNode[] {
    const fragment = runsFragment(html);
    const nodes = Array.from(fragment.childNodes);
    this.code!.appendChild(fragment);
    return nodes;
  }
}

/**
 * Makes the drawn code block `nodes` (a block drawn in runs) the block `token` converts to by
 * putting in again only the runs that changed; answers the runs put in, or null when the block
 * must be converted afresh (it is not one drawn in runs, or its language changed).
 */
function redrawChangedRuns(nodes: readonly ChildNode[], token: Tokens.Generic): ChildNode[] | null {
  if (nodes.length !== 1 || !drawnInRuns(token)) return null;
  const code = codeElementOf(nodes[0]);
  const drawn = code === null ? undefined : drawnRuns.get(code);
  if (code === null || drawn === undefined || code.childElementCount !== drawn.runs.length) return null;
  const parts = codeBlockParts(token as Tokens.Code, codeHighlighter());
  if (parts.start !== drawn.start || (parts.how !== null) !== drawn.highlighted) return null;
  const runs = new CodeRuns((token as Tokens.Code).text, parts.how).rest();
  const old = drawn.runs;
  let head = 0;
  while (head < old.length && head < runs.length && old[head] === runs[head]) head++;
  let tail = 0;
  while (tail < old.length - head && tail < runs.length - head && old[old.length - 1 - tail] === runs[runs.length - 1 - tail]) tail++;
  const fragment = runsFragment(runs.slice(head, runs.length - tail).map(runElement).join(""));
  const added = Array.from(fragment.childNodes);
  const replaced = Array.from(code.children).slice(head, old.length - tail);
  code.insertBefore(fragment, code.children[old.length - tail] ?? null);
  for (const run of replaced) run.remove();
  drawn.runs = runs;
  return added;
}

/** A block being drawn, and its drawing. */
export interface DrawingOf {
  block: Block;
  drawing: BlockDrawing;
}

/**
 * Gives each new long code block of an edit (`fresh`) the nodes of the old one in its place
 * (`removed`), when that was drawn in runs: only the runs of lines the edit changed are put in
 * again (an edit inside the block), and one still being drawn, unchanged, goes on being drawn
 * (an edit just after it, whose lexing restarted before it). Answers the new blocks that kept
 * their nodes, the runs put in, and the drawing that goes on, if one does.
 */
export function keepCodeBlocks(
  fresh: readonly Block[],
  removed: readonly Block[],
  drawing: DrawingOf | null,
): { blocks: Set<Block>; added: ChildNode[]; drawing: DrawingOf | null } {
  const kept = { blocks: new Set<Block>(), added: [] as ChildNode[], drawing: null as DrawingOf | null };
  for (let i = 0; i < Math.min(fresh.length, removed.length); i++) {
    const [now, before] = [fresh[i], removed[i]];
    if (!drawnInRuns(now.token) || before.members || now.members) continue;
    if (drawing?.block === before) {
      if (before.token.raw !== now.token.raw) continue;
      now.drawing = before.drawing;
      kept.drawing = { block: now, drawing: drawing.drawing };
    } else {
      const redrawn = redrawChangedRuns(before.nodes, now.token);
      if (redrawn === null) continue;
      kept.added.push(...redrawn);
    }
    now.nodes = before.nodes;
    before.nodes = [];
    kept.blocks.add(now);
  }
  return kept;
}
