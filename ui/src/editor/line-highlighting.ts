// Syntax highlighting of the editor's lines on screen, as the language reads them, except that a
// line longer than MAX_HIGHLIGHTED_LINE_CHARS is drawn plain, as editors commonly leave such lines.
// A line that long is data more than prose (an encoded picture, a generated table, minified code),
// and the web view lays a line out whole as one paragraph: highlighted, its thousands of styled
// pieces were laid out with it when the document opened and again on each key typed into it.
// Its text stays whole and editable; only its colours are missing.
import { syntaxTree, type HighlightStyle } from "@codemirror/language";
import { Prec, RangeSetBuilder, type Extension, type Text } from "@codemirror/state";
import { Decoration, type DecorationSet, EditorView, ViewPlugin, type ViewUpdate } from "@codemirror/view";
import type { Tree } from "@lezer/common";
import { highlightTree } from "@lezer/highlight";

/**
 * Lines longer than this are not highlighted: as long as the editor draws of a line around the
 * view (it leaves the rest of a longer one out), about two screens of wrapped text.
 */
export const MAX_HIGHLIGHTED_LINE_CHARS = 10_000;

export interface TextRange {
  from: number;
  to: number;
}

/** The parts of `from`..`to` in `doc` outside lines longer than MAX_HIGHLIGHTED_LINE_CHARS, in order. */
export function highlightedRanges(doc: Text, from: number, to: number): TextRange[] {
  const ranges: TextRange[] = [];
  let start = from;
  for (let pos = from; pos < to; ) {
    const line = doc.lineAt(pos);
    if (line.length > MAX_HIGHLIGHTED_LINE_CHARS) {
      if (line.from > start) ranges.push({ from: start, to: line.from });
      start = line.to + 1;
    }
    pos = line.to + 1;
  }
  if (to > start) ranges.push({ from: start, to });
  return ranges;
}

class LineHighlighter {
  decorations: DecorationSet;
  private tree: Tree;
  /** Where the colours drawn end, in the text as it is now. */
  private decoratedTo: number;
  private readonly marks = new Map<string, Decoration>();

  constructor(
    view: EditorView,
    private readonly style: HighlightStyle,
  ) {
    this.tree = syntaxTree(view.state);
    this.decorations = this.build(view);
    this.decoratedTo = view.viewport.to;
  }

  update(update: ViewUpdate): void {
    const tree = syntaxTree(update.state);
    const { viewport } = update.view;
    const decoratedTo = update.changes.mapPos(this.decoratedTo, 1);
    if (tree.length < viewport.to && tree.type === this.tree.type && decoratedTo >= viewport.to) {
      // The parse has not reached the view's end since the edit: the colours drawn move with the
      // edit until it has, rather than the view losing those the tree has not reached again.
      this.decorations = this.decorations.map(update.changes);
      this.decoratedTo = decoratedTo;
    } else if (tree !== this.tree || update.viewportChanged) {
      this.tree = tree;
      this.decorations = this.build(update.view);
      this.decoratedTo = viewport.to;
    }
  }

  private build(view: EditorView): DecorationSet {
    if (this.tree.length === 0) return Decoration.none;
    const builder = new RangeSetBuilder<Decoration>();
    const put = (from: number, to: number, style: string) => builder.add(from, to, this.mark(style));
    for (const visible of view.visibleRanges) {
      for (const { from, to } of highlightedRanges(view.state.doc, visible.from, visible.to)) highlightTree(this.tree, this.style, put, from, to);
    }
    return builder.finish();
  }

  private mark(style: string): Decoration {
    let mark = this.marks.get(style);
    if (!mark) {
      mark = Decoration.mark({ class: style });
      this.marks.set(style, mark);
    }
    return mark;
  }
}

/** Colours the lines on screen with `style`, lines longer than MAX_HIGHLIGHTED_LINE_CHARS left plain. */
export function highlightedLines(style: HighlightStyle): Extension {
  const plugin = ViewPlugin.define((view) => new LineHighlighter(view, style), { decorations: (highlighter) => highlighter.decorations });
  // At the precedence of the editor's own highlighting, so that other marks are drawn as they were beside it.
  return [Prec.high(plugin), style.module ? EditorView.styleModule.of(style.module) : []];
}
