// The Markdown source editor: one CodeMirror view that shows whichever document is active.
// Other components reach text, cursor and scroll position only through the methods of `Editor`.
// CodeMirror and its language packages are the biggest part of the page's script, so the view
// is made from a chunk of its own, fetched after the page's first frame or when a tab first
// needs it (`whenReady`). Until then `Editor` keeps the text, cursor, scroll line, settings and
// listeners itself and answers as the view will; the view starts from them.
import type { EditorView } from "@codemirror/view";
import type {
  CodeEditor,
  ContentChangeCallback,
  CursorChangeCallback,
  ImagePasteCallback,
  TopLineCallback,
} from "./editor/code-editor";
import type { EditorFontSettings } from "./editor/font-theme";
import { LazyLibrary } from "./common/library-loader";
import { countWords } from "./common/word-count";

export type { EditorFontSettings } from "./editor/font-theme";

const codeEditorLibrary = new LazyLibrary<typeof CodeEditor>(async () => (await import("./editor/code-editor")).CodeEditor);

/** Line (1-based) and column (1-based) of an offset in `text`. */
function lineAndColumn(text: string, offset: number): [number, number] {
  let line = 1;
  let lineStart = 0;
  for (let at = text.indexOf("\n"); at >= 0 && at < offset; at = text.indexOf("\n", at + 1)) {
    line += 1;
    lineStart = at + 1;
  }
  return [line, offset - lineStart + 1];
}

/** Offset of the start of `line` (1-based, clamped to the text's lines). */
function lineStartOffset(text: string, line: number): number {
  let offset = 0;
  for (let n = 1; n < Math.floor(line); n += 1) {
    const at = text.indexOf("\n", offset);
    if (at < 0) break;
    offset = at + 1;
  }
  return offset;
}

export class Editor {
  private code: CodeEditor | null = null;
  // What the view starts from; read and changed here only while there is no view.
  private text = "";
  private words = 0;
  private cursor = 0;
  private topLine: number | null = null;
  private focusAsked = false;
  private changeCallback: ContentChangeCallback | null = null;
  private cursorCallback: CursorChangeCallback | null = null;
  private readonly scrollCallbacks: TopLineCallback[] = [];
  private readonly pasteCallbacks: ImagePasteCallback[] = [];

  constructor(
    private readonly parent: HTMLElement,
    private settings: EditorFontSettings,
  ) {}

  /** The CodeMirror view once made: loads its code and makes it on the first call. */
  whenReady(): Promise<void> {
    if (this.code) return Promise.resolve();
    // The library fetches once (and again after a failure); the first answer makes the view.
    return codeEditorLibrary.load().then((CodeEditorClass) => {
      this.code ??= this.makeView(CodeEditorClass);
    });
  }

  /** The CodeMirror view, null until `whenReady` has made it. */
  get view(): EditorView | null {
    return this.code?.view ?? null;
  }

  /** Replaces the document without a change notification and with a fresh undo history. */
  setContent(text: string): void {
    if (this.code) return this.code.setContent(text);
    this.text = text;
    this.words = countWords(text);
    this.cursor = 0;
    this.topLine = null;
    this.reportCursor();
  }

  /** Replaces the whole document as one undoable change, without a change notification. */
  replaceContent(text: string): void {
    if (this.code) return this.code.replaceContent(text);
    // Before the view exists there is no history to keep.
    this.setContent(text);
  }

  getContent(): string {
    return this.code ? this.code.getContent() : this.text;
  }

  /** Words of the document, kept up to date from each edit's lines rather than by reading the whole text. */
  wordCount(): number {
    return this.code ? this.code.wordCount() : this.words;
  }

  onContentChange(callback: ContentChangeCallback): void {
    this.changeCallback = callback;
  }

  onCursorChange(callback: CursorChangeCallback): void {
    this.cursorCallback = callback;
  }

  updateSettings(settings: EditorFontSettings): void {
    this.settings = settings;
    this.code?.updateSettings(settings);
  }

  onScroll(callback: TopLineCallback): void {
    this.scrollCallbacks.push(callback);
    this.code?.onScroll(callback);
  }

  /** Puts the cursor at the start of `line` (1-based, clamped), so the next key acts there. */
  placeCursorAtLine(line: number): void {
    if (this.code) return this.code.placeCursorAtLine(line);
    this.cursor = lineStartOffset(this.text, line);
    this.reportCursor();
  }

  /** Puts `line` (1-based, may be fractional) at the top of the scroller. */
  scrollToLine(line: number): void {
    if (this.code) return this.code.scrollToLine(line);
    this.topLine = line;
  }

  getTopLine(): number {
    if (this.code) return this.code.getTopLine();
    if (this.topLine === null) return 1;
    return lineAndColumn(this.text, lineStartOffset(this.text, Math.max(this.topLine, 1)))[0];
  }

  /** Inserts at the main cursor without replacing a selection; the cursor ends after the text. */
  insertAtCursor(text: string): void {
    if (this.code) return this.code.insertAtCursor(text);
    this.text = this.text.slice(0, this.cursor) + text + this.text.slice(this.cursor);
    this.cursor += text.length;
    this.words = countWords(this.text);
    this.changeCallback?.(this.text);
    this.reportCursor();
  }

  onImagePaste(callback: ImagePasteCallback): void {
    this.pasteCallbacks.push(callback);
    this.code?.onImagePaste(callback);
  }

  focus(): void {
    if (this.code) return this.code.focus();
    this.focusAsked = true;
  }

  private reportCursor(): void {
    this.cursorCallback?.(...lineAndColumn(this.text, this.cursor));
  }

  /** The view, started from what was set before it existed; the listeners are added last, so making it reports nothing. */
  private makeView(CodeEditorClass: typeof CodeEditor): CodeEditor {
    const code = new CodeEditorClass(this.parent, this.settings);
    code.setContent(this.text);
    if (this.cursor > 0) code.view.dispatch({ selection: { anchor: this.cursor } });
    if (this.topLine !== null) code.scrollToLine(this.topLine);
    code.onContentChange((text) => this.changeCallback?.(text));
    code.onCursorChange((line, column) => this.cursorCallback?.(line, column));
    for (const callback of this.scrollCallbacks) code.onScroll(callback);
    for (const callback of this.pasteCallbacks) code.onImagePaste(callback);
    // Focus asked for before the view existed is given unless something else took it meanwhile.
    const active = document.activeElement;
    if (this.focusAsked && (active === null || active === document.body)) code.focus();
    return code;
  }
}
