import { describe, expect, it } from "vitest";

import { countWords } from "../src/common/word-count";

describe("countWords", () => {
  it.each([
    ["", 0],
    ["   \n\t ", 0],
    ["one", 1],
    [" two  words ", 2],
    ["line\nbreaks\r\nand\ttabs", 4],
    ["**bold** `code` [link](x)", 3],
    ["emoji 😀 and surrogate pairs 𝐀𝐁", 6],
  ])("counts %j as %i words", (text, words) => {
    expect(countWords(text)).toBe(words);
  });

  it("separates words by exactly the characters \\s matches", () => {
    const differing: string[] = [];
    for (let code = 0; code <= 0xffff; code++) {
      const ch = String.fromCharCode(code);
      if (countWords(`a${ch}a`) !== (/\s/.test(ch) ? 2 : 1)) differing.push(code.toString(16));
    }
    expect(differing).toEqual([]);
  });
});
