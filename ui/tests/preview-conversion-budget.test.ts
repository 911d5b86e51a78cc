// @vitest-environment happy-dom
// The lexer's time budget: a step stops once it overruns, whatever the
// converter is doing, and only while it is armed. The clock is a fake one
// that test tokenizers move on where the text says so.
import { describe, expect, it } from "vitest";
import type { Marked } from "marked";
import { PAGE_BUDGET, runBudgeted, type BudgetOptions } from "../src/preview/conversion-budget";
import { createMarkdownRenderer } from "../src/preview/markdown-renderer";

/** In inline text, a round of the lexer that takes the fake clock `TICK_MS`: a runaway goes on round after round. */
const TICK = "⏱";
const TICK_MS = 5;
/** In inline text, one round that takes the fake clock `PAUSE_MS`, as a garbage collection stops the page once. */
const PAUSE = "⏸";
const PAUSE_MS = 200;

function slowConverter(clock: { now: number }): Marked {
  const round = (mark: string, ms: number) => ({
    name: `test-${mark}`,
    level: "inline" as const,
    start: (src: string) => src.indexOf(mark),
    tokenizer(src: string) {
      if (!src.startsWith(mark)) return undefined;
      clock.now += ms;
      return { type: "text", raw: mark, text: mark };
    },
  });
  return createMarkdownRenderer().use({ extensions: [round(TICK, TICK_MS), round(PAUSE, PAUSE_MS)] });
}

function budget(clock: { now: number }, options: Partial<BudgetOptions> = {}): BudgetOptions {
  return { ...PAGE_BUDGET, inlineCheckEvery: 1, clock: () => clock.now, ...options };
}

/** A paragraph whose inline work takes `ms` on the fake clock, round after round, among `words` ordinary words. */
function paragraph(ms: number, words = 3): string {
  return `${"word ".repeat(words)}${` ${TICK}`.repeat(ms / TICK_MS)}\n\n`;
}

/** About 30 KB of ordinary text: a step has earned time to spare after it. */
const OPENING = "Plain words in a row.\n\n".repeat(1500);

describe("a lexing step within the budget", () => {
  it.each([
    ["ordinary text", "# Title\n\nSome *text* here.\n\n- a\n- b\n", "done"],
    ["one block that takes longer than a block may, after time was earned", `${OPENING}${paragraph(60)}b\n`, "slow"],
    ["the same block within the limit", `${OPENING}${paragraph(30)}b\n`, "done"],
    ["blocks that each stay within the limit but make little headway together", paragraph(30).repeat(6), "slow"],
    ["a long text that makes headway all along", paragraph(5, 400).repeat(60), "done"],
    ["one long pause in a block that goes on quickly after it, after time was earned", `${OPENING}a ${PAUSE} b\n`, "done"],
    ["one long pause with no time earned", `a ${PAUSE} b\n`, "slow"],
  ])("%s", (_name, text, outcome) => {
    const clock = { now: 0 };
    const converter = slowConverter(clock);
    const lexed = runBudgeted(budget(clock), () => converter.lexer(text));
    expect(lexed.ok ? "done" : lexed.reason).toBe(outcome);
  });

  it("stops where nesting runs the lexer out of stack", () => {
    // The page's converter nests containers to a bound; marked's own lexing nests without one.
    const converter = createMarkdownRenderer(undefined, false);
    const unlimited = { ...PAGE_BUDGET, baseMs: Infinity, unitMs: Infinity };
    const lexed = runBudgeted(unlimited, () => converter.lexer(">".repeat(20_000) + " deep"));
    expect(lexed).toEqual({ ok: false, reason: "failed" });
    expect(runBudgeted(unlimited, () => createMarkdownRenderer().lexer(">".repeat(20_000) + " deep")).ok).toBe(true);
  });

  it("never stops a conversion outside an armed step", () => {
    const clock = { now: 0 };
    const converter = slowConverter(clock);
    const text = paragraph(1000).repeat(3);
    expect(runBudgeted(budget(clock), () => converter.lexer(text)).ok).toBe(false);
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
    // A clock that stands still: on a loaded machine the first lexing may take longer than the budget.
    const lexed = runBudgeted({ ...PAGE_BUDGET, clock: () => 0, onTopLevelBlock: (left) => reported.add(text.length - left.length) }, () =>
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
