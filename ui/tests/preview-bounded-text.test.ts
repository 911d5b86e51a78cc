import { Lexer } from "marked";
import { describe, expect, it } from "vitest";
import { GFM_TEXT_RULE, TextScan } from "../src/preview/bounded-text";
import { random } from "./helpers/random";

// The pieces the text rule treats specially, and plain characters between them.
const PIECES = [
  "a", "Z", "0", ".", "+", "-", "_", "*", "`", "``", "~", "@", " ", "  ", "\n", "\t", "\u00a0", "\\", "<", "!", "[",
  ":", "/", "(", "é", "😀", "h", "w", "mailto:", "xmpp:", "http://", "HTTPS://", "ftp://", "www.", "x@y.z", "a.b+c@", "&#35;",
];

function randomText(next: () => number): string {
  let text = "";
  const count = 1 + Math.floor(next() * 24);
  for (let i = 0; i < count; i++) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

describe("the plain-text scanner", () => {
  const rule = Lexer.rules.inline.gfm.text;

  it("stands for the rule of the installed converter", () => {
    expect(rule.source).toBe(GFM_TEXT_RULE);
  });

  it("ends each piece of text where marked's rule does, from any place and up to any cut", () => {
    const next = random(7);
    const differences: string[] = [];
    for (let n = 0; n < 4000 && differences.length < 5; n++) {
      const text = randomText(next);
      // One scan per text, asked from places moving forward, as the lexer asks.
      const scan = new TextScan(text);
      for (let start = 0; start < text.length; start += 1 + Math.floor(next() * 3)) {
        const limit = start + 1 + Math.floor(next() * (text.length - start));
        const expected = rule.exec(text.slice(start, limit))?.[0].length;
        const found = scan.pieceEnd(start, limit) - start;
        if (found !== expected) differences.push(`${JSON.stringify(text)} from ${start} to ${limit}: ${found}, marked ${expected}`);
      }
    }
    expect(differences).toEqual([]);
  });
});
