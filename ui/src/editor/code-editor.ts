// The CodeMirror view behind `Editor`, with the language packages it needs: the biggest part of
// the page's script, in a chunk of its own that `Editor` loads after the page's first frame.
import { autocompletion, closeBrackets, closeBracketsKeymap, completionKeymap } from "@codemirror/autocomplete";
import { defaultKeymap, history, historyKeymap, indentWithTab } from "@codemirror/commands";
import { bracketMatching, foldGutter, foldKeymap, indentOnInput } from "@codemirror/language";
import { highlightSelectionMatches, searchKeymap } from "@codemirror/search";
import { type ChangeSet, Compartment, EditorSelection, EditorState, type Extension } from "@codemirror/state";
import {
  crosshairCursor,
  drawSelection,
  dropCursor,
  EditorView,
  highlightActiveLine,
  highlightActiveLineGutter,
  highlightSpecialChars,
  keymap,
  lineNumbers,
  rectangularSelection,
  type ViewUpdate,
} from "@codemirror/view";
import { boundedMarkdown } from "./bounded-markdown";
import { softBreaksInLongWords } from "./soft-breaks";
import { completionInputHandler, completionSources } from "./editor-completions";
import { formattingKeymap } from "./editor-formatting";
import { buildFontTheme, type EditorFontSettings } from "./font-theme";
import { editorHighlightStyle } from "./highlight-style";
import { highlightedLines } from "./line-highlighting";
import { clipboardPicture, pastedImageItem, readAsBase64 } from "./image-paste";
import { countWords } from "../common/word-count";

/**
 * Scroll offsets are rounded to whole pixels while line tops are not, and a
 * line's bottom edge counts as part of it; without this nudge a line scrolled
 * to the top would read back as the line above, and every restore of a tab's
 * top line would creep one line up.
 */
const TOP_LINE_TOLERANCE_PX = 1;
/** Scroll offsets are whole pixels: a move smaller than one leaves the scroller where it is. */
const SCROLL_SLACK_PX = 1;

export type ContentChangeCallback = (text: string) => void;
export type CursorChangeCallback = (line: number, column: number) => void;
export type TopLineCallback = (line: number) => void;
export type ImagePasteCallback = (base64: string) => void;

function basicSetup(): Extension {
  return [
    lineNumbers(),
    highlightActiveLineGutter(),
    highlightSpecialChars(),
    history(),
    foldGutter(),
    drawSelection(),
    dropCursor(),
    EditorState.allowMultipleSelections.of(true),
    indentOnInput(),
    bracketMatching(),
    closeBrackets(),
    rectangularSelection(),
    crosshairCursor(),
    highlightActiveLine(),
    highlightSelectionMatches(),
    keymap.of([
      ...closeBracketsKeymap,
      ...defaultKeymap,
      ...searchKeymap,
      ...historyKeymap,
      ...foldKeymap,
      ...completionKeymap,
    ]),
  ];
}

/** The Markdown language of every editor state, made once: each state made anew reuses it. */
let markdownLanguageSupport: Extension | null = null;
function markdownSupport(): Extension {
  markdownLanguageSupport ??= boundedMarkdown();
  return markdownLanguageSupport;
}

export class CodeEditor {
  readonly view: EditorView;
  readonly fontCompartment = new Compartment();
  private changeCallback: ContentChangeCallback | null = null;
  private cursorCallback: CursorChangeCallback | null = null;
  private suppressChanges = false;
  private fontTheme: Extension;
  private words = 0;
  /**
   * The document as one string, kept from each edit's changes; null until read after a text
   * whose line breaks the editor changed. The editor joins its lines anew on each reading, 25 ms
   * for 5 MB on every key typed, and the pieces joined made every reader of the string copy it again.
   */
  private text: string | null = "";

  constructor(parent: HTMLElement, settings: EditorFontSettings) {
    this.fontTheme = this.buildFontTheme(settings);
    this.view = new EditorView({ parent, state: this.createState("") });
  }

  /** Replaces the document without a change notification and with a fresh undo history. */
  setContent(text: string): void {
    this.suppressChanges = true;
    try {
      this.view.setState(this.createState(text));
      // The editor reads any line break as a line feed.
      this.text = text.includes("\r") ? null : text;
      this.words = countWords(text);
    } finally {
      this.suppressChanges = false;
    }
    this.reportCursor(this.view.state);
  }

  /**
   * Replaces the whole document as one change that Undo takes back, without a change
   * notification: the text it replaced stays in the history.
   */
  replaceContent(text: string): void {
    this.suppressChanges = true;
    try {
      this.view.dispatch({ changes: { from: 0, to: this.view.state.doc.length, insert: text } });
    } finally {
      this.suppressChanges = false;
    }
  }

  getContent(): string {
    this.text ??= this.view.state.doc.toString();
    return this.text;
  }

  /** Words of the document, kept up to date from each edit's lines rather than by reading the whole text. */
  wordCount(): number {
    return this.words;
  }

  onContentChange(callback: ContentChangeCallback): void {
    this.changeCallback = callback;
  }

  onCursorChange(callback: CursorChangeCallback): void {
    this.cursorCallback = callback;
  }

  updateSettings(settings: EditorFontSettings): void {
    this.fontTheme = this.buildFontTheme(settings);
    this.view.dispatch({ effects: this.fontCompartment.reconfigure(this.fontTheme) });
  }

  /** Reports each scroll with the line at the top, fractional as `scrollToLine` takes it. */
  onScroll(callback: TopLineCallback): void {
    this.view.scrollDOM.addEventListener("scroll", () => callback(this.topLinePosition()));
  }

  /** Puts the cursor at the start of `line` (1-based, clamped), so the next key acts there. */
  placeCursorAtLine(line: number): void {
    const doc = this.view.state.doc;
    const n = Math.min(Math.max(Math.floor(line), 1), doc.lines);
    this.view.dispatch({ selection: { anchor: doc.line(n).from } });
  }

  /** Puts `line` (1-based, may be fractional) at the top of the scroller. */
  scrollToLine(line: number): void {
    const doc = this.view.state.doc;
    const whole = Math.floor(line);
    const n = Math.min(Math.max(whole, 1), doc.lines);
    const fraction = line - whole;
    const top = (k: number) => this.view.lineBlockAt(doc.line(k).from).top;
    const within = fraction > 0 && n < doc.lines ? fraction * (top(n + 1) - top(n)) : 0;
    const offset = this.view.documentPadding.top + top(n) + within;
    const scroller = this.view.scrollDOM;
    // Already there, as when a coupled pane answers the move this one made: a correction now
    // would pull back a scroll still going on.
    if (Math.abs(scroller.scrollTop - offset) <= SCROLL_SLACK_PX) return;
    // At once, for readers before the next frame; but lines far from those drawn are placed by
    // estimated heights, which in a long document with wrapped lines can be many lines out, so
    // once the view has drawn and measured the lines there it puts the line itself at the top.
    scroller.scrollTop = offset;
    this.view.dispatch({ effects: EditorView.scrollIntoView(doc.line(n).from, { y: "start", yMargin: -within }) });
  }

  getTopLine(): number {
    return this.view.state.doc.lineAt(this.topBlock().from).number;
  }

  /** The top line with the part of it scrolled past as a fraction, the inverse of `scrollToLine`. */
  private topLinePosition(): number {
    const block = this.topBlock();
    const scrolledPast = this.documentScrollTop() - block.top;
    const fraction = block.height > 0 ? Math.min(Math.max(scrolledPast / block.height, 0), 1) : 0;
    return this.view.state.doc.lineAt(block.from).number + fraction;
  }

  private topBlock() {
    return this.view.lineBlockAtHeight(this.documentScrollTop() + TOP_LINE_TOLERANCE_PX);
  }

  /** The scroll offset as the editor's line tops count it: from the first line, below the padding. */
  private documentScrollTop(): number {
    return this.view.scrollDOM.scrollTop - this.view.documentPadding.top;
  }

  /** Inserts at the main cursor without replacing a selection; the cursor ends after the text. */
  insertAtCursor(text: string): void {
    const head = this.view.state.selection.main.head;
    this.view.dispatch({
      changes: { from: head, insert: text },
      selection: EditorSelection.cursor(head + text.length),
      userEvent: "input",
    });
  }

  onImagePaste(callback: ImagePasteCallback): void {
    // Capture phase: an image-only paste must be cancelled before the editor's
    // own paste handling replaces the selection with the (empty) text.
    this.view.dom.addEventListener(
      "paste",
      (event) => {
        const data = event.clipboardData;
        const item = pastedImageItem(data?.items);
        if (item) {
          event.preventDefault();
          const file = item.getAsFile();
          if (file) void readAsBase64(file).then(callback);
          return;
        }
        // The web view hands a paste of a picture no data at all (no types, no items); the
        // asynchronous clipboard reads it. Anything else found there is pasted as text.
        if (data && data.types.length === 0 && typeof navigator.clipboard?.read === "function") {
          event.preventDefault();
          void this.pasteFromClipboard(navigator.clipboard, callback);
        }
      },
      true,
    );
  }

  private async pasteFromClipboard(clipboard: Clipboard, callback: ImagePasteCallback): Promise<void> {
    const picture = await clipboardPicture(clipboard);
    if (picture) {
      callback(await readAsBase64(picture));
      return;
    }
    const text = await clipboard.readText().catch(() => "");
    if (text !== "") this.view.dispatch(this.view.state.replaceSelection(text), { userEvent: "input.paste" });
  }

  focus(): void {
    this.view.focus();
  }

  buildFontTheme(settings: EditorFontSettings): Extension {
    return buildFontTheme(settings);
  }

  private createState(doc: string): EditorState {
    return EditorState.create({ doc, extensions: this.extensions() });
  }

  private extensions(): Extension {
    return [
      basicSetup(),
      highlightedLines(editorHighlightStyle),
      markdownSupport(),
      this.fontCompartment.of(this.fontTheme),
      keymap.of([indentWithTab]),
      autocompletion({ override: [...completionSources], icons: false }),
      completionInputHandler,
      formattingKeymap,
      EditorView.lineWrapping,
      softBreaksInLongWords,
      EditorView.updateListener.of((update) => this.handleUpdate(update)),
    ];
  }

  private handleUpdate(update: ViewUpdate): void {
    if (update.docChanged) {
      this.words += wordsAdded(update);
      if (this.text !== null) this.text = textAfter(this.text, update.changes);
      if (!this.suppressChanges) this.changeCallback?.(this.getContent());
    }
    if (update.selectionSet || update.docChanged) this.reportCursor(update.state);
  }

  private reportCursor(state: EditorState): void {
    if (!this.cursorCallback) return;
    const head = state.selection.main.head;
    const line = state.doc.lineAt(head);
    this.cursorCallback(line.number, head - line.from + 1);
  }
}

/** `before` with `changes` made to it, built from its own pieces and the text put in. */
function textAfter(before: string, changes: ChangeSet): string {
  let after = "";
  let kept = 0;
  changes.iterChanges((fromA, toA, _fromB, _toB, inserted) => {
    after += before.slice(kept, fromA) + inserted.toString();
    kept = toA;
  });
  return after + before.slice(kept);
}

/**
 * The change in word count an edit made. A word never crosses a line break,
 * so only the lines an edit touched are counted, before and after; edits in
 * several places count the whole text again.
 */
function wordsAdded(update: ViewUpdate): number {
  const before = update.startState.doc;
  const after = update.state.doc;
  const ranges: [number, number, number, number][] = [];
  update.changes.iterChangedRanges((fromA, toA, fromB, toB) => ranges.push([fromA, toA, fromB, toB]));
  if (ranges.length !== 1) return countWords(after.toString()) - countWords(before.toString());
  const [fromA, toA, fromB, toB] = ranges[0];
  const linesOf = (doc: typeof before, from: number, to: number) => doc.sliceString(doc.lineAt(from).from, doc.lineAt(to).to);
  return countWords(linesOf(after, fromB, toB)) - countWords(linesOf(before, fromA, toA));
}
