// Soft wrap opportunities in very long words of the editor's lines on screen: a zero-width <wbr>
// each MAX_UNBROKEN_CHARS characters of a word (see there for why). A line that is one word of
// 150,000 characters took most of a second to lay out without; the text is not touched.
import { Decoration, type DecorationSet, type EditorView, ViewPlugin, type ViewUpdate, WidgetType } from "@codemirror/view";
import type { Range } from "@codemirror/state";
import { longWordCuts, MAX_UNBROKEN_CHARS } from "../common/text-utils";

class SoftBreak extends WidgetType {
  override toDOM(): HTMLElement {
    return document.createElement("wbr");
  }

  override eq(): boolean {
    return true;
  }
}

const softBreak = Decoration.widget({ widget: new SoftBreak(), side: 1 });

function softBreaksOnScreen(view: EditorView): DecorationSet {
  const breaks: Range<Decoration>[] = [];
  let lastLine = -1;
  for (const { from, to } of view.visibleRanges) {
    for (let pos = from; pos <= to; ) {
      const line = view.state.doc.lineAt(pos);
      if (line.number !== lastLine && line.length > MAX_UNBROKEN_CHARS) {
        const cuts: number[] = [];
        longWordCuts(line.text, 0, cuts);
        for (const at of cuts) breaks.push(softBreak.range(line.from + at));
      }
      lastLine = line.number;
      pos = line.to + 1;
    }
  }
  return Decoration.set(breaks);
}

/** Draws soft wrap opportunities into the very long words of the lines on screen. */
export const softBreaksInLongWords = ViewPlugin.fromClass(
  class {
    decorations: DecorationSet;

    constructor(view: EditorView) {
      this.decorations = softBreaksOnScreen(view);
    }

    update(update: ViewUpdate): void {
      if (update.docChanged || update.viewportChanged) this.decorations = softBreaksOnScreen(update.view);
    }
  },
  { decorations: (plugin) => plugin.decorations },
);
