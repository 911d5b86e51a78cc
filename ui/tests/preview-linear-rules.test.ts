import { Lexer } from "marked";
import { describe, expect, it } from "vitest";
import { random } from "./helpers/random";

// The rules as marked made them, before the page's converter (which puts in the twins) is loaded.
const inline = (Lexer.rules.inline as unknown as Record<string, Record<string, RegExp>>).gfm;
const blockSets = Lexer.rules.block as unknown as Record<string, Record<string, RegExp>>;
const ORIGINAL_PARAGRAPHS = Object.fromEntries(Object.entries(blockSets).map(([name, rules]) => [name, new RegExp(rules.paragraph.source, rules.paragraph.flags)]));
const ORIGINAL = {
  anyPunctuationOutsideCode: new RegExp(inline.anyPunctuationOutsideCode.source, inline.anyPunctuationOutsideCode.flags),
  reflinkSearch: new RegExp(inline.reflinkSearch.source, inline.reflinkSearch.flags),
  blockSkip: new RegExp(inline.blockSkip.source, inline.blockSkip.flags),
};

const PIECES = ["`", "``", "```", "a", " ", "\n", "\\", "\\`", "\\[", "\\]", "[", "]", "!", "![", "][", "[a]", "(", ")", "](", "*", "é", "😀", "x y", "<", ">", "< ", "<a>"];

/** Every match of a global rule, as exec reports them one after the other. */
function matches(rule: RegExp, text: string): string[] {
  const found: string[] = [];
  rule.lastIndex = 0;
  for (let match = rule.exec(text); match !== null; match = rule.exec(text)) {
    found.push(JSON.stringify([match.index, ...match]));
    if (match[0] === "") rule.lastIndex++;
  }
  return found;
}

describe("the twins of marked's scanning rules", () => {
  it.each(Object.keys(ORIGINAL) as (keyof typeof ORIGINAL)[])("%s finds every match the rule finds", async (name) => {
    await import("../src/preview/markdown-renderer");
    const twin = inline[name];
    expect(twin).not.toBe(ORIGINAL[name]);
    expect(twin.constructor).not.toBe(RegExp);
    const next = random(11);
    const differences: string[] = [];
    // Long enough that the twin's own search runs (a short text is searched by the rule itself).
    for (let n = 0; n < 3000 && differences.length < 5; n++) {
      let text = "";
      const count = 1 + Math.floor(next() * 300);
      for (let i = 0; i < count; i++) text += PIECES[Math.floor(next() * PIECES.length)];
      const expected = matches(ORIGINAL[name], text);
      const found = matches(twin, text);
      if (JSON.stringify(found) !== JSON.stringify(expected)) differences.push(`${JSON.stringify(text)}: ${found.join(" ")} / marked ${expected.join(" ")}`);
      const replaced = text.replace(twin, (...parts) => `<${parts.slice(0, -2).join("|")}>`);
      const expectedReplaced = text.replace(ORIGINAL[name], (...parts) => `<${parts.slice(0, -2).join("|")}>`);
      if (replaced !== expectedReplaced) differences.push(`${JSON.stringify(text)} replaced: ${replaced} / marked ${expectedReplaced}`);
    }
    expect(differences).toEqual([]);
  });
});

const LINES = [
  "a", "text with words", "", " ", "  \t", "- item", "* item", "1. one", "2) two", "1.", "# heading", "#tag", "###### h6", "> quote",
  "```", "``` js", "~~~", "    code", "\tcode", "<div>", "</div>", "<!-- c", "<?x", "<![CDATA[", "<span>", "---", "***", "___", "- - -",
  "===", "|a|b|", "|-|-|", "a | b", "--- | ---", "  - nested", "   > q", "\\", "é",
];

describe("the twin of marked's paragraph rule", () => {
  it.each(Object.keys(ORIGINAL_PARAGRAPHS))("ends a %s paragraph where the rule does", async (name) => {
    await import("../src/preview/markdown-renderer");
    const twin = blockSets[name].paragraph;
    expect(twin.constructor).not.toBe(RegExp);
    const next = random(13);
    const differences: string[] = [];
    for (let n = 0; n < 20000 && differences.length < 5; n++) {
      const count = 1 + Math.floor(next() * 8);
      const text = Array.from({ length: count }, () => LINES[Math.floor(next() * LINES.length)]).join("\n") + (next() < 0.5 ? "\n" : "");
      const expected = JSON.stringify(ORIGINAL_PARAGRAPHS[name].exec(text));
      const found = JSON.stringify(twin.exec(text));
      if (found !== expected) differences.push(`${JSON.stringify(text)}: ${found} / marked ${expected}`);
    }
    expect(differences).toEqual([]);
  });
});
