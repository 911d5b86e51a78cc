// The source map as the preview keeps it between renders: the block start lines of the text
// last mapped (lexing them again would cost a long text's every scroll more than the pairing)
// and each element's entry, so a block converted where it waited (see far-blocks) takes its
// entry's place without the whole document being paired again.
import type { MarkdownEngine } from "../common/library-loader";
import type { SourceMapEntry } from "./source-map";

export class KeptSourceMap {
  entries: SourceMapEntry[] = [];
  private index = new WeakMap<Element, number>();
  private lines: { source: string; lines: number[] } | null = null;

  /** Pairs the blocks of `source` with the mapped elements of `rendered`; `runLines` tells a code run's line breaks. */
  build(engine: MarkdownEngine, source: string, rendered: HTMLElement, runLines: (run: Element) => number): void {
    if (this.lines?.source !== source) this.lines = { source, lines: engine.blockStartLines(source) };
    this.entries = engine.withCodeRuns(engine.pairSourceMap(this.lines.lines, engine.mappedBlocks(rendered)), source, runLines);
    this.index = new WeakMap();
    this.entries.forEach((entry, k) => this.index.set(entry.el, k));
  }

  /**
   * Gives the entry of `replaced` the element among `nodes`, now in its place; false when they
   * hold other than one element the map pairs (the map is to be built again).
   */
  replace(engine: MarkdownEngine, replaced: ChildNode, nodes: readonly ChildNode[]): boolean {
    const index = replaced instanceof Element ? this.index.get(replaced) : undefined;
    if (index === undefined) return true;
    const mapped = nodes.filter(engine.isMappedBlock);
    if (mapped.length !== 1) return false;
    this.entries[index] = { el: mapped[0], line: this.entries[index].line };
    this.index.set(mapped[0], index);
    return true;
  }

  /** Forgets the entries and the lines (the document was closed). */
  clear(): void {
    this.entries = [];
    this.index = new WeakMap();
    this.lines = null;
  }
}
