// @vitest-environment happy-dom
// The lexer's time budget: a step stops once it overruns, whatever the
// converter is doing, and only while it is armed. The clock is a fake one
// that a test tokenizer moves on where the text says so.
import { describe, expect, it } from "vitest";
import type { Marked } from "marked";
import { PAGE_BUDGET, runBudgeted, type BudgetOptions } from "../src/preview/conversion-budget";
import { createMarkdownRenderer } from "../src/preview/markdown-renderer";

/** "SLOW<n>" at the start of a block, or of inline text, moves the clock on by n ms. */
const SLOW = /^SLOW(\d+)/;

function slowConverter(clock: { now: number }): Marked {
  const advance = (src: string) => {
    const slow = SLOW.exec(src);
    if (slow) clock.now += Number(slow[1]);
    return undefined;
  };
  return createMarkdownRenderer().use({
    tokenizer: {
      // Built-in tokenizers come after the budget's checks in a round: the next round sees the time.
      paragraph: (src: string) => (advance(src), false),
      inlineText: (src: string) => (advance(src), false),
    },
  });
}

function budget(clock: { now: number }, options: Partial<BudgetOptions> = {}): BudgetOptions {
  return { ...PAGE_BUDGET, inlineCheckEvery: 1, clock: () => clock.now, ...options };
}

/**
 * A paragraph whose block round and first inline round each move the clock on
 * by `ms`; its emphasis makes more inline rounds after the first.
 */
function paragraph(ms: number, words = 3): string {
  return `SLOW${ms} ${"*word* ".repeat(words)}\n\n`;
}

describe("a lexing step within the budget", () => {
  it.each([
    ["ordinary text", "# Title\n\nSome *text* here.\n\n- a\n- b\n", "done"],
    // After 30 KB of ordinary text the step as a whole has time to spare; the block has not.
    ["one block that stalls past the limit of a block", `${"Plain words in a row.\n\n".repeat(1500)}${paragraph(45)}b\n`, "slow"],
    ["the same block within the limit", `${"Plain words in a row.\n\n".repeat(1500)}${paragraph(15)}b\n`, "done"],
    ["blocks that each stay within the limit of a block but make little headway together", paragraph(15).repeat(6), "slow"],
    ["a long text that makes headway all along", paragraph(1, 200).repeat(60), "done"],
  ])("%s", (_name, text, outcome) => {
    const clock = { now: 0 };
    const converter = slowConverter(clock);
    const lexed = runBudgeted(budget(clock), () => converter.lexer(text));
    expect(lexed.ok ? "done" : lexed.reason).toBe(outcome);
  });

  it("stops where nesting runs the lexer out of stack", () => {
    const converter = createMarkdownRenderer();
    const unlimited = { ...PAGE_BUDGET, baseMs: Infinity, unitMs: Infinity };
    const lexed = runBudgeted(unlimited, () => converter.lexer(">".repeat(20_000) + " deep"));
    expect(lexed).toEqual({ ok: false, reason: "failed" });
  });

  it("never stops a conversion outside an armed step", () => {
    const clock = { now: 0 };
    const converter = slowConverter(clock);
    const text = paragraph(1000).repeat(3);
    expect(runBudgeted(budget(clock), () => converter.parse(text)).ok).toBe(false);
    expect(converter.parse(text)).toBe(createMarkdownRenderer().parse(text));
  });

  it("counts a step armed within a step as part of it", () => {
    const clock = { now: 0 };
    const converter = slowConverter(clock);
    const outer = runBudgeted(budget(clock), () => runBudgeted(budget(clock, { baseMs: Infinity, unitMs: Infinity }), () => converter.lexer(paragraph(100))));
    expect(outer).toEqual({ ok: false, reason: "slow" });
  });

  it("tells of every round of the top-level block loop, with the text left", () => {
    const text = "# a\n\nb\n\n> c\n> d\n\n- e\n  - f\n";
    const reported = new Set<number>();
    const converter = createMarkdownRenderer();
    const lexed = runBudgeted({ ...PAGE_BUDGET, onTopLevelBlock: (left) => reported.add(text.length - left.length) }, () =>
      converter.lexer(text),
    );
    const starts: number[] = [];
    let start = 0;
    for (const token of lexed.ok ? lexed.value : []) {
      if (token.type === "footnotes") continue;
      starts.push(start);
      start += token.raw.length;
    }
    expect(starts.length).toBeGreaterThan(4);
    for (const offset of starts) expect(reported).toContain(offset);
    // The quote's second line and the inner item are lexed by nested rounds.
    expect(reported).not.toContain(text.indexOf("> d"));
    expect(reported).not.toContain(text.indexOf("  - f"));
  });
});
