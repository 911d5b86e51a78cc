import { CompletionContext, type Completion, type CompletionResult, type CompletionSource } from "@codemirror/autocomplete";
import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  anchorSlug,
  emojiCompletions,
  emojiOptions,
  fenceLanguageCompletions,
  fenceLanguages,
  headingAnchorCompletions,
  shouldOpenCompletion,
  slashCommandChange,
  slashCommands,
  slashCompletions,
} from "../src/editor/editor-completions";

/** `|` marks the cursor. */
function stateAt(textWithCursor: string): { state: EditorState; pos: number } {
  const pos = textWithCursor.indexOf("|");
  const doc = textWithCursor.slice(0, pos) + textWithCursor.slice(pos + 1);
  return { state: EditorState.create({ doc }), pos };
}

function complete(source: CompletionSource, textWithCursor: string): CompletionResult | null {
  const { state, pos } = stateAt(textWithCursor);
  return source(new CompletionContext(state, pos, false)) as CompletionResult | null;
}

function labels(result: CompletionResult | null): string[] {
  return result ? result.options.map((option: Completion) => option.label) : [];
}

describe("slash commands", () => {
  it.each([
    ["at the line start", "/|", 0],
    ["at the start of a later line", "text\n/he|", 5],
    ["after a blank", "word /b|", 5],
    ["after a tab", "\t/|", 1],
  ])("open %s", (_name, text, from) => {
    const result = complete(slashCompletions, text);
    expect(result?.from).toBe(from);
    expect(result?.options).toHaveLength(29);
  });

  it.each([
    ["right after a letter", "and/|"],
    ["inside a path", "src/lib|"],
    ["with a character that ends the command", "/h1.|"],
  ])("stay closed %s", (_name, text) => {
    expect(complete(slashCompletions, text)).toBeNull();
  });

  it("lists the commands with their sections", () => {
    const h2 = complete(slashCompletions, "/|")!.options.find((option) => option.label === "/h2")!;
    expect(h2).toMatchObject({ displayLabel: "Heading 2", detail: "##", section: "Headings" });
  });

  function apply(label: string, textWithCursor: string) {
    const { state, pos } = stateAt(textWithCursor);
    const command = slashCommands.find((c) => c.label === label)!;
    const from = state.doc.lineAt(pos).text.lastIndexOf("/") + state.doc.lineAt(pos).from;
    const change = slashCommandChange(state, command, from, pos);
    if (!change) return null;
    const next = state.update(change).state;
    const { anchor, head } = next.selection.main;
    return { doc: next.doc.toString(), selected: next.sliceDoc(anchor, head), anchor };
  }

  it.each([
    ["/h3", "/h3|", "### ", "", 4],
    ["/bold", "x /bo|", "x **text**", "text", 4],
    ["/inline", "/inl|", "`code`", "code", 1],
    ["/code", "/code|", "```\n\n```\n", "", 4],
    ["/hr", "/hr|", "---\n", "", 4],
    ["/image", "/image|", "![alt](url)", "alt", 2],
    ["/table", "/table|", "| Column 1 | Column 2 | Column 3 |\n|----------|----------|----------|\n|          |          |          |\n", "", 2],
    ["/mermaid", "/mer|", "```mermaid\n\n```\n", "", 11],
    ["/note", "/note|", "> [!NOTE]\n> ", "", 12],
    ["/details", "/details|", "<details>\n<summary>Summary</summary>\n\n\n</details>\n", "", 38],
    ["/footnote", "/foot|", "[^1]", "1", 2],
  ])("%s inserts its template and places the cursor", (label, text, doc, selected, anchor) => {
    expect(apply(label, text)).toEqual({ doc, selected, anchor });
  });

  it("/toc inserts the table of contents of the document", () => {
    const result = apply("/toc", "## Intro\n### Intro\n/toc|");
    expect(result?.doc).toBe("## Intro\n### Intro\n- [Intro](#intro)\n  - [Intro](#intro-1)\n");
  });

  it("/toc without headings changes nothing", () => {
    expect(apply("/toc", "plain\n/toc|")).toBeNull();
  });
});

describe("emoji completion", () => {
  it("offers every short name of the table", async () => {
    const options = await emojiOptions();
    expect(options.length).toBeGreaterThan(1870);
    const smile = options.find((option) => option.label === ":smile:")!;
    expect(smile).toMatchObject({ displayLabel: "😄  smile", apply: "😄" });
  });

  it.each([
    ["two letters", "hi :sm|", 3],
    ["plus and digits", ":+1|", 0],
    ["underscore", "a :thumbs_|", 2],
  ])("opens after %s", (_name, text, from) => {
    expect(complete(emojiCompletions, text)?.from).toBe(from);
  });

  it.each([
    ["one letter", ":s|"],
    ["upper-case letters", ":Sm|"],
    ["a blank after the colon", ": sm|"],
  ])("stays closed after %s", (_name, text) => {
    expect(complete(emojiCompletions, text)).toBeNull();
  });
});

describe("fence languages", () => {
  it("offers the 44 languages in their order just after the backticks", () => {
    const result = complete(fenceLanguageCompletions, "```py|");
    expect(result?.from).toBe(3);
    expect(labels(result)).toEqual([...fenceLanguages]);
    expect(fenceLanguages).toHaveLength(44);
    expect(labels(result)).toContain("python");
  });

  it.each([
    ["indented fence", "  ```py|"],
    ["tilde fence", "~~~py|"],
    ["text after the language", "```py thing|"],
    ["backticks later in the line", "x ```py|"],
  ])("offers nothing on a %s", (_name, text) => {
    expect(complete(fenceLanguageCompletions, text)).toBeNull();
  });
});

describe("heading anchors", () => {
  const doc = "# Intro\ntext\n## Intro\n### Café au lait!\n```sh\n# comment line\n```\n[see](#|)";

  it("offers one option per heading line, fenced comments included", () => {
    const result = complete(headingAnchorCompletions, doc);
    expect(result?.from).toBe(doc.indexOf("#|"));
    expect(result?.options.map((o) => [o.label, o.displayLabel])).toEqual([
      ["#intro", "# Intro"],
      ["#intro", "## Intro"],
      ["#caf-au-lait", "### Café au lait!"],
      ["#comment-line", "# comment line"],
    ]);
  });

  it("offers nothing without headings or outside a link target", () => {
    expect(complete(headingAnchorCompletions, "no heading [x](#|")).toBeNull();
    expect(complete(headingAnchorCompletions, "# A\n[x](#a)|")).toBeNull();
  });

  it.each([
    ["Hello World", "hello-world"],
    ["  Trim me  ", "trim-me"],
    ["snake_case and-dash", "snake_case-and-dash"],
  ])("anchor of %j is %j", (text, slug) => {
    expect(anchorSlug(text)).toBe(slug);
  });
});

describe("completion input handler", () => {
  it.each([
    ["/ at the line start", "|", "/", true],
    ["/ after a blank", "a |", "/", true],
    ["/ after a letter", "a|", "/", false],
    ["second emoji letter", "x :s|", "m", true],
    ["first emoji letter", "x :|", "s", false],
    ["upper-case letter", "x :s|", "M", false],
    ["letter with no colon", "ab|", "c", false],
  ])("%s", (_name, text, typed, opens) => {
    const { state, pos } = stateAt(text);
    expect(shouldOpenCompletion(state, pos, typed)).toBe(opens);
  });
});
