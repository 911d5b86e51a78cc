// @vitest-environment happy-dom
// The worker's lexing: its tokens, copied across to the page, convert to what
// a full render of the text shows; a block that runs away becomes a part shown
// as text and the rest of the document is lexed as usual.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import type { Marked, Token } from "marked";
import { AS_TEXT } from "../src/preview/as-text";
import { lexDocument, type JobProgress, type LexedDocument, type RunawayBlock } from "../src/preview/conversion-job";
import { createMarkdownRenderer, preRenderMath, renderMarkdownFragment, renderTokensFragment } from "../src/preview/markdown-renderer";
import { FIXTURES, opening } from "./helpers/preview-edits";
import { partsAsText } from "./helpers/lexed";

function html(fragment: DocumentFragment): string {
  const holder = document.createElement("div");
  holder.appendChild(fragment);
  return holder.innerHTML;
}

function converted(lexed: LexedDocument): string {
  return html(renderTokensFragment(lexed.footnotes ? [...lexed.tokens, lexed.footnotes] : lexed.tokens));
}

function lex(source: string, known: RunawayBlock[] = [], converter: Marked = createMarkdownRenderer()): LexedDocument {
  return lexDocument(converter, { text: preRenderMath(source), known, emoji: true }, () => {});
}

const DOCUMENTS: [string, string][] = [
  ["a README", opening(readFileSync(join(FIXTURES, "ws-readme.md"), "utf8"))],
  ["footnotes, one used twice", "see[^a] and[^b], again[^a]\n\n[^a]: The *first*.\n[^b]: The second.\n\nafter\n"],
  ["alerts", "> [!NOTE]\n> Careful.\n\n> [!WARNING]\n> **Really.**\n\n> a plain quote\n"],
  ["link definitions after their uses", "[x] and [y][] and [z]\n\n# Head\n\n[x]: https://a.example\n[y]: https://b.example 'T'\n"],
  ["math, a table, tasks and an emoji", "Area $a^2$ :smile:\n\n| a | b |\n|---|---|\n| 1 | $b$ |\n\n- [ ] todo\n- [x] done\n"],
  ["hand-written HTML across blocks", "<details>\n<summary>More</summary>\n\ninside\n\n</details>\n\n<b>bold</b> after\n"],
];

describe("the tokens the worker answers", () => {
  it.each(DOCUMENTS)("of %s convert to what a full render shows, copied across as the page gets them", (_name, source) => {
    const expected = html(renderMarkdownFragment(source));
    const lexed = lex(source);
    expect(converted(lexed)).toBe(expected);
    expect(converted(structuredClone(lexed))).toBe(expected);
  });

  it("cover the whole text, block after block", () => {
    for (const [, source] of DOCUMENTS) {
      const text = preRenderMath(source);
      expect(lex(source).tokens.map((token) => token.raw).join("")).toBe(text);
    }
  });
});


/** The types of the answer's blocks other than blank space. */
function blockTypes(tokens: Token[]): string[] {
  return tokens.filter((token) => token.type !== "space").map((token) => token.type);
}

/**
 * A converter whose block pass stalls at a paragraph starting "BLOCKSTALL" and
 * whose inline work stalls at text starting "INLINESTALL", each for longer
 * than the worker allows a block, on a fake clock.
 */
function stallingConverter(clock: { now: number }): Marked {
  const STALL_MS = 10_000;
  return createMarkdownRenderer().use({
    tokenizer: {
      paragraph(src: string) {
        if (src.startsWith("BLOCKSTALL")) clock.now += STALL_MS;
        return false;
      },
      inlineText(src: string) {
        if (src.startsWith("INLINESTALL")) clock.now += STALL_MS;
        return false;
      },
    },
  });
}

const LIMITS = { blockMs: 3000, inlineCheckEvery: 1 };

describe("a block that runs away in the worker", () => {
  const before = "# Before\n\nA paragraph.\n\n";
  const after = "\n\n## After\n\n- a list\n";

  it.each([
    // The quote's inner rounds see the time its first paragraph took.
    ["in the block pass, shown up to the next blank line", "> BLOCKSTALL here\n>\n> and on", "block"],
    ["in its inline work, shown whole", "INLINESTALL here\nand *on* this line\n", "inline"],
  ])("%s, the rest lexed as usual", (_name, runaway, pass) => {
    const clock = { now: 0 };
    const source = before + runaway + after;
    const progress: JobProgress[] = [];
    const lexed = lexDocument(
      stallingConverter(clock),
      { text: source, known: [], emoji: false },
      (step) => progress.push(step),
      { ...LIMITS, clock: () => clock.now },
    );
    const [part] = partsAsText(lexed);
    expect(part.raw.startsWith(runaway.trimEnd())).toBe(true);
    expect(part).toMatchObject({ pass, reason: "slow" });
    expect(blockTypes(lexed.tokens)).toEqual(["heading", "paragraph", AS_TEXT, "heading", "list"]);
    expect(part.raw.trimEnd()).toBe(runaway.trimEnd());
    expect(lexed.tokens.map((token) => token.raw).join("")).toBe(source);
    // The page learns where the pass stood before each block.
    expect(progress).toContainEqual({ kind: "block", offset: before.length });
    if (pass === "inline") expect(progress).toContainEqual({ kind: "inline", index: lexed.tokens.findIndex((token) => token.type === AS_TEXT) + 1 });
  });

  it("that is known already is shown as text without being lexed again", () => {
    const clock = { now: 0 };
    const source = before + "BLOCKSTALL here\n" + after + "\nINLINESTALL there\n";
    const known: RunawayBlock[] = [
      { source: "BLOCKSTALL here\n", pass: "block", reason: "slow" },
      { source: "INLINESTALL there\n", pass: "inline", reason: "failed" },
    ];
    const lexed = lexDocument(stallingConverter(clock), { text: source, known, emoji: false }, () => {}, {
      ...LIMITS,
      clock: () => clock.now,
    });
    expect(clock.now).toBe(0);
    expect(partsAsText(lexed)).toEqual([
      { raw: "BLOCKSTALL here\n", pass: "block", reason: "slow" },
      { raw: "INLINESTALL there\n", pass: "inline", reason: "failed" },
    ]);
  });

  it("that runs the lexer out of stack is shown as text that could not be converted", () => {
    // The page's converter nests containers to a bound; marked's own lexing nests without one.
    const deep = ">".repeat(20_000) + " deep";
    const lexed = lex(`${before}${deep}\n${after}`, [], createMarkdownRenderer(undefined, false));
    expect(partsAsText(lexed)).toEqual([{ raw: `${deep}\n`, pass: "block", reason: "failed" }]);
    expect(blockTypes(lexed.tokens).slice(-2)).toEqual(["heading", "list"]);
  });

  it("keeps the footnote list where the page looks for it when the text opens with one", () => {
    const source = "BLOCKSTALL first\n\nsee[^1]\n\n[^1]: the note\n";
    const lexed = lex(source, [{ source: "BLOCKSTALL first\n", pass: "block", reason: "slow" }]);
    const expected = html(renderMarkdownFragment(source.replace("BLOCKSTALL first\n", "")));
    const shown = converted(lexed);
    expect(shown.slice(shown.indexOf("<p>see"))).toBe(expected.slice(expected.indexOf("<p>see")));
  });
});
