// @vitest-environment happy-dom
// The footnote numbers carried from batch to batch of a render shown in order give what a
// numbering of the whole block list gives at every step: the same numbers on every reference
// and the same blocks told renumbered, as blocks get their inline work, are lexed again or go.
import { describe, expect, it } from "vitest";
import type { Token } from "marked";
import { DefinedNotes, numberReferences, ReferenceNumbering } from "../src/preview/block-footnotes";
import { blockTokensWithInline, newLexer, walk } from "../src/preview/block-lexing";
import { describeBlocks, type Block } from "../src/preview/block-model";

/** The blocks of `text`, lexed, each waiting for its inline work. */
function waitingBlocks(text: string): Block[] {
  const { tokens, inline } = blockTokensWithInline(newLexer(), text);
  const blocks = describeBlocks(tokens, text, 0, []);
  blocks.forEach((block, i) => {
    block.inline = inline[i];
  });
  return blocks;
}

/** Does the inline work of `blocks` with the notes `all` defines, as a batch about to be shown has it done. */
function lexInlineOf(all: readonly Block[], blocks: readonly Block[]): void {
  const lexer = newLexer();
  DefinedNotes.of(all).install(lexer);
  const tokens: Token[] = [];
  for (const block of blocks) {
    for (const item of block.inline ?? []) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(item.src, item.tokens);
    }
    block.inline = null;
    tokens.push(block.token);
  }
  walk(tokens);
  // The extension numbers as it lexes, from a count all lexers share: the twin lists start alike unnumbered.
  for (const token of tokens) unnumber(token);
}

function unnumber(value: unknown): void {
  if (typeof value !== "object" || value === null) return;
  const token = value as { type?: string; id?: string; index?: number };
  if (token.type === "footnoteRef") {
    token.id = "";
    token.index = -1;
  }
  for (const child of Object.values(value)) unnumber(child);
}

/** The block at `index` lexed again from `raw`, its inline work done (a block converted again for a late definition). */
function lexedAgain(all: readonly Block[], raw: string): Block {
  const [block] = waitingBlocks(raw);
  lexInlineOf(all, [block]);
  return block;
}

/** Every reference's number and place among its note's, block by block. */
function numbersOf(blocks: readonly Block[]): string[] {
  return blocks.map((block) => JSON.stringify(block.token, (key, value) => (key === "raw" || key === "text" ? undefined : value)).match(/"footnoteRef"[^}]*/g)?.join(" ") ?? "");
}

/** A step of a render: what it does to a block list before its references are numbered. */
type Step = (blocks: Block[]) => Block[];
const inlineOf = (from: number, to: number): Step => (blocks) => {
  lexInlineOf(blocks, blocks.slice(from, to));
  return blocks;
};
const replaced = (index: number, raw: string): Step => (blocks) => {
  const copy = [...blocks];
  copy[index] = lexedAgain(blocks, raw);
  return copy;
};
const cut = (length: number): Step => (blocks) => blocks.slice(0, length);
const lastReplaced = (raw: string): Step => (blocks) => replaced(blocks.length - 1, raw)(blocks);

const references = (labels: string[]) => labels.map((label, k) => `Paragraph ${k} refers[^${label}].\n`).join("\n");
const notes = (labels: string[]) => labels.map((label) => `[^${label}]: Note ${label}.\n`).join("\n");
const NOTES_AT_END = `${references(["a", "b", "a", "c", "b", "d"])}\n${notes(["a", "b", "c", "d"])}`;

describe("footnote numbers carried from batch to batch", () => {
  it.each<[string, string, Step[]]>([
    ["blocks shown one by one", NOTES_AT_END, [0, 1, 2, 3, 4, 5, 6].map((k) => inlineOf(k, k + 1))],
    ["blocks shown in batches", NOTES_AT_END, [inlineOf(0, 3), inlineOf(3, 5), inlineOf(5, 20)]],
    ["a later block done before an earlier one", NOTES_AT_END, [inlineOf(0, 1), inlineOf(3, 4), inlineOf(1, 3), inlineOf(4, 20)]],
    ["a numbered block lexed again with another reference", NOTES_AT_END, [inlineOf(0, 4), replaced(1, "Paragraph 1 refers[^d].\n"), inlineOf(4, 20)]],
    ["a numbered block lexed again without its reference", NOTES_AT_END, [inlineOf(0, 4), replaced(0, "Paragraph 0 refers to nothing.\n"), inlineOf(4, 20)]],
    ["a waiting block lexed again", NOTES_AT_END, [inlineOf(0, 2), replaced(4, "Paragraph 4 refers[^a][^c].\n"), inlineOf(2, 20)]],
    ["the blocks' end taken away with some notes", NOTES_AT_END, [inlineOf(0, 6), cut(8)]],
    ["the last note's block lexed again defining another", NOTES_AT_END, [inlineOf(0, 4), lastReplaced("[^e]: Note e.\n"), inlineOf(4, 20)]],
    ["a note's block lexed again as it was", NOTES_AT_END, [inlineOf(0, 4), lastReplaced("[^d]: Note d, again.\n"), inlineOf(4, 20)]],
    ["every note defined before its references", `${notes(["x", "y"])}\n${references(["y", "x", "y"])}`, [inlineOf(0, 2), inlineOf(2, 4), inlineOf(4, 20)]],
    ["a reference to no note", `${references(["a", "b"])}\n${notes(["a"])}`, [inlineOf(0, 1), inlineOf(1, 20)]],
  ])("%s", (_name, text, steps) => {
    let carried = waitingBlocks(text);
    let whole = waitingBlocks(text);
    const numbering = new ReferenceNumbering();
    for (const step of steps) {
      carried = step(carried);
      whole = step(whole);
      const fromCarried = numbering.renumber(carried);
      const fromWhole = numberReferences(whole);
      expect(fromCarried?.map((block) => carried.indexOf(block)) ?? null).toEqual(fromWhole?.renumbered.map((block) => whole.indexOf(block)) ?? null);
      expect(numbersOf(carried)).toEqual(numbersOf(whole));
    }
  });
});

describe("footnote numbers carried from batch to batch up to the blocks shown next", () => {
  it.each<[string, string, [Step, number][]]>([
    ["blocks shown one by one, the rest's inline work done", NOTES_AT_END, [[inlineOf(0, 20), 1], [(blocks) => blocks, 3], [(blocks) => blocks, 20]]],
    ["a numbered block lexed again", NOTES_AT_END, [[inlineOf(0, 20), 4], [replaced(1, "Paragraph 1 refers[^d].\n"), 6], [(blocks) => blocks, 20]]],
  ])("%s: every block before them numbered as the whole list numbers it", (_name, text, steps) => {
    let carried = waitingBlocks(text);
    const numbering = new ReferenceNumbering();
    steps.forEach(([step, end], k) => {
      carried = step(carried);
      expect(numbering.renumber(carried, end)).not.toBeNull();
      let whole = waitingBlocks(text);
      for (const [earlier] of steps.slice(0, k + 1)) whole = earlier(whole);
      expect(numberReferences(whole)).not.toBeNull();
      expect(numbersOf(carried).slice(0, end)).toEqual(numbersOf(whole).slice(0, end));
    });
  });
});
