// Completion sources of the Markdown editor and the input handler that opens
// the completion list while the user types a trigger.
import {
  type Completion,
  type CompletionContext,
  type CompletionResult,
  type CompletionSource,
  startCompletion,
} from "@codemirror/autocomplete";
import type { EditorState, TransactionSpec } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { emojiLibrary } from "../common/library-loader";
import { buildToc } from "../common/text-utils";

const FENCE = "```";
const TABLE_TEMPLATE =
  "| Column 1 | Column 2 | Column 3 |\n" +
  "|----------|----------|----------|\n" +
  "|          |          |          |\n";

/** Characters allowed in an emoji short name after the opening colon. */
const EMOJI_NAME_CHAR = /[a-z0-9_+-]/;
/** An emoji trigger needs two name characters so a lone ":" or ":a" stays quiet. */
const EMOJI_TRIGGER = /:[a-z0-9_+-]{2,}$/;

export interface SlashCommand {
  label: string;
  shown: string;
  detail: string;
  section: string;
  /** Text that replaces the typed command, or null when nothing should happen. */
  insert: (doc: string) => string | null;
  /** Selection inside the inserted text, as offsets from its start. */
  select: (inserted: string) => { anchor: number; head: number };
}

const cursorAtEnd = (inserted: string) => ({ anchor: inserted.length, head: inserted.length });
const cursorAt = (offset: number) => () => ({ anchor: offset, head: offset });
const selectWord = (word: string) => (inserted: string) => {
  const start = inserted.indexOf(word);
  return { anchor: start, head: start + word.length };
};
const fixed = (text: string) => () => text;

function heading(level: number): SlashCommand {
  const marks = "#".repeat(level);
  return {
    label: `/h${level}`,
    shown: `Heading ${level}`,
    detail: marks,
    section: "Headings",
    insert: fixed(`${marks} `),
    select: cursorAtEnd,
  };
}

function alert(kind: string, shown: string): SlashCommand {
  const marker = `> [!${kind}]`;
  return {
    label: `/${kind.toLowerCase()}`,
    shown,
    detail: marker,
    section: "Insert",
    insert: fixed(`${marker}\n> `),
    select: cursorAtEnd,
  };
}

export const slashCommands: readonly SlashCommand[] = [
  heading(1),
  heading(2),
  heading(3),
  heading(4),
  heading(5),
  heading(6),
  { label: "/bold", shown: "Bold", detail: "**text**", section: "Formatting", insert: fixed("**text**"), select: selectWord("text") },
  { label: "/italic", shown: "Italic", detail: "*text*", section: "Formatting", insert: fixed("*text*"), select: selectWord("text") },
  { label: "/strikethrough", shown: "Strikethrough", detail: "~~text~~", section: "Formatting", insert: fixed("~~text~~"), select: selectWord("text") },
  { label: "/inline", shown: "Inline Code", detail: "`code`", section: "Formatting", insert: fixed("`code`"), select: selectWord("code") },
  { label: "/code", shown: "Code Block", detail: FENCE, section: "Blocks", insert: fixed(`${FENCE}\n\n${FENCE}\n`), select: cursorAt(FENCE.length + 1) },
  { label: "/quote", shown: "Blockquote", detail: ">", section: "Blocks", insert: fixed("> "), select: cursorAtEnd },
  { label: "/ul", shown: "Bullet List", detail: "- item", section: "Blocks", insert: fixed("- "), select: cursorAtEnd },
  { label: "/ol", shown: "Numbered List", detail: "1. item", section: "Blocks", insert: fixed("1. "), select: cursorAtEnd },
  { label: "/task", shown: "Task List", detail: "- [ ] task", section: "Blocks", insert: fixed("- [ ] "), select: cursorAtEnd },
  { label: "/hr", shown: "Divider", detail: "---", section: "Blocks", insert: fixed("---\n"), select: cursorAtEnd },
  { label: "/link", shown: "Link", detail: "[text](url)", section: "Insert", insert: fixed("[text](url)"), select: selectWord("text") },
  { label: "/image", shown: "Image", detail: "![alt](url)", section: "Insert", insert: fixed("![alt](url)"), select: selectWord("alt") },
  { label: "/table", shown: "Table", detail: "| col |", section: "Insert", insert: fixed(TABLE_TEMPLATE), select: cursorAt(2) },
  { label: "/math", shown: "Math Block", detail: "$$...$$", section: "Insert", insert: fixed("$$\n\n$$\n"), select: cursorAt(3) },
  { label: "/mermaid", shown: "Mermaid Diagram", detail: `${FENCE}mermaid`, section: "Insert", insert: fixed(`${FENCE}mermaid\n\n${FENCE}\n`), select: cursorAt(FENCE.length + "mermaid".length + 1) },
  alert("NOTE", "Note Alert"),
  alert("TIP", "Tip Alert"),
  alert("IMPORTANT", "Important Alert"),
  alert("WARNING", "Warning Alert"),
  alert("CAUTION", "Caution Alert"),
  {
    label: "/details",
    shown: "Collapsed Section",
    detail: "<details>",
    section: "Insert",
    insert: fixed("<details>\n<summary>Summary</summary>\n\n\n</details>\n"),
    select: cursorAt("<details>\n<summary>Summary</summary>\n\n".length),
  },
  { label: "/footnote", shown: "Footnote", detail: "[^1]", section: "Insert", insert: fixed("[^1]"), select: selectWord("1") },
  {
    label: "/toc",
    shown: "Table of Contents",
    detail: "Generate TOC",
    section: "Insert",
    insert: (doc) => {
      const toc = buildToc(doc);
      return toc === "" ? null : `${toc}\n`;
    },
    select: cursorAtEnd,
  },
];

/**
 * The change that applying a slash command makes to the typed text between
 * `from` and `to`; null when the command has nothing to insert.
 */
export function slashCommandChange(
  state: EditorState,
  command: SlashCommand,
  from: number,
  to: number,
): TransactionSpec | null {
  const inserted = command.insert(state.doc.toString());
  if (inserted === null) return null;
  const selection = command.select(inserted);
  return {
    changes: { from, to, insert: inserted },
    selection: { anchor: from + selection.anchor, head: from + selection.head },
    userEvent: "input.complete",
  };
}

function slashOption(command: SlashCommand): Completion {
  return {
    label: command.label,
    displayLabel: command.shown,
    detail: command.detail,
    section: command.section,
    apply: (view: EditorView, _completion: Completion, from: number, to: number) => {
      const change = slashCommandChange(view.state, command, from, to);
      if (change) view.dispatch(change);
    },
  };
}

const slashOptions = slashCommands.map(slashOption);

/** True when a "/" at `pos` may open the slash commands: at a line start or after a blank or tab. */
function slashMayStartAt(state: EditorState, pos: number): boolean {
  const line = state.doc.lineAt(pos);
  if (pos === line.from) return true;
  const before = state.sliceDoc(pos - 1, pos);
  return before === " " || before === "\t";
}

export const slashCompletions: CompletionSource = (context: CompletionContext): CompletionResult | null => {
  const typed = context.matchBefore(/\/[A-Za-z0-9_-]*$/);
  if (!typed || !slashMayStartAt(context.state, typed.from)) return null;
  return { from: typed.from, options: slashOptions, filter: true };
};

let emojiOptionList: Completion[] | null = null;

/** The options once the emoji table is there. */
function loadedEmojiOptions(): Completion[] | undefined {
  const table = emojiLibrary.loaded;
  if (table === undefined) return undefined;
  emojiOptionList ??= table.flatMap((entry) =>
    entry.names.map((name) => ({
      label: `:${name}:`,
      displayLabel: `${entry.emoji}  ${name}`,
      apply: entry.emoji,
    })),
  );
  return emojiOptionList;
}

/** One option for every short name of the emoji table, which is fetched on the first call. */
export async function emojiOptions(): Promise<readonly Completion[]> {
  await emojiLibrary.load();
  return loadedEmojiOptions() as Completion[];
}

/** Answers at once when the emoji table is there; the first use waits for it. */
export const emojiCompletions: CompletionSource = (context) => {
  const typed = context.matchBefore(EMOJI_TRIGGER);
  if (!typed) return null;
  const result = (options: readonly Completion[]): CompletionResult => ({
    from: typed.from,
    options: options as Completion[],
    filter: true,
  });
  const options = loadedEmojiOptions();
  return options ? result(options) : emojiOptions().then(result);
};

export const fenceLanguages: readonly string[] = [
  "bash", "c", "clojure", "cpp", "csharp", "css", "dart", "diff", "dockerfile", "elixir", "erlang",
  "go", "graphql", "haskell", "html", "java", "javascript", "json", "kotlin", "latex", "lua",
  "makefile", "markdown", "mermaid", "nix", "perl", "php", "plaintext", "powershell", "python", "r",
  "ruby", "rust", "scala", "scss", "shell", "sql", "swift", "toml", "tsx", "typescript", "xml",
  "yaml", "zig",
];

const fenceOptions: Completion[] = fenceLanguages.map((name) => ({ label: name }));

export const fenceLanguageCompletions: CompletionSource = (context) => {
  const line = context.state.doc.lineAt(context.pos);
  if (!line.text.startsWith(FENCE)) return null;
  const typed = context.matchBefore(/```[A-Za-z0-9_]*$/);
  if (!typed) return null;
  return { from: typed.from + FENCE.length, options: fenceOptions, filter: true };
};

/** The anchor the completion offers for a heading text (repeats are not numbered). */
export function anchorSlug(text: string): string {
  return text
    .toLowerCase()
    .trim()
    .replace(/[^a-z0-9_\s-]/g, "")
    .replace(/\s+/g, "-");
}

const HEADING_LINE = /^(#{1,6})[^\S\n]+(.+)$/;

export const headingAnchorCompletions: CompletionSource = (context) => {
  const typed = context.matchBefore(/\]\(#[^)]*$/);
  if (!typed) return null;
  const options: Completion[] = [];
  for (let n = 1; n <= context.state.doc.lines; n++) {
    const match = HEADING_LINE.exec(context.state.doc.line(n).text);
    if (!match) continue;
    const text = match[2].trim();
    const label = `#${anchorSlug(text)}`;
    options.push({ label, apply: label, displayLabel: `${match[1]} ${text}` });
  }
  if (options.length === 0) return null;
  return { from: typed.from + 2, options, filter: true };
};

/** In the order the completion extension consults them. */
export const completionSources: readonly CompletionSource[] = [
  slashCompletions,
  emojiCompletions,
  fenceLanguageCompletions,
  headingAnchorCompletions,
];

/** Opens the completion list once typed input has landed; never consumes the input. */
export const completionInputHandler = EditorView.inputHandler.of((view, from, _to, text) => {
  if (shouldOpenCompletion(view.state, from, text)) {
    setTimeout(() => startCompletion(view), 0);
  }
  return false;
});

/** Whether typing `text` at `from` should open the completion list. */
export function shouldOpenCompletion(state: EditorState, from: number, text: string): boolean {
  if (text === "/") return slashMayStartAt(state, from);
  if (![...text].some((ch) => EMOJI_NAME_CHAR.test(ch))) return false;
  const line = state.doc.lineAt(from);
  const beforeCursor = state.sliceDoc(line.from, from) + text;
  return EMOJI_TRIGGER.test(beforeCursor);
}
