import { describe, expect, it } from "vitest";
import { katexLibrary } from "../src/common/library-loader";
import { preRenderMath } from "../src/preview/math";
import { random } from "./helpers/random";

// The rules the pre-pass's scans stand for: display formulas first, then inline ones between.
const DISPLAY_MATH = /\$\$\n([\s\S]+?)\n\$\$/g;
const INLINE_MATH = /(?<!\$)\$(?!\$)([^$\n]+?)\$(?!\$)/g;

function byRules(prose: string): string {
  const inline = (text: string) => {
    let out = "";
    let last = 0;
    for (const match of text.matchAll(INLINE_MATH)) {
      out += `${text.slice(last, match.index)}[inline ${match[1]}]`;
      last = match.index + match[0].length;
    }
    return out + text.slice(last);
  };
  let out = "";
  let last = 0;
  for (const block of prose.matchAll(DISPLAY_MATH)) {
    out += `${inline(prose.slice(last, block.index))}[display ${block[1].trim()}]`;
    last = block.index + block[0].length;
  }
  return out + inline(prose.slice(last));
}

const PIECES = ["$", "$$", "$$\n", "\n$$", "a", " ", "\n", "x^2", "\\$", "é", "$a$", "$$\nb\n$$"];

describe("the math pre-pass", () => {
  it("finds the formulas its rules find", () => {
    const rendered = katexLibrary as unknown as { value: unknown };
    const katex = rendered.value;
    rendered.value = { renderToString: (tex: string, options: { displayMode: boolean }) => `[${options.displayMode ? "display" : "inline"} ${tex}]` };
    try {
      const next = random(3);
      const differing: string[] = [];
      for (let n = 0; n < 20000 && differing.length < 5; n++) {
        let text = "";
        const count = 1 + Math.floor(next() * 16);
        for (let i = 0; i < count; i++) text += PIECES[Math.floor(next() * PIECES.length)];
        if (preRenderMath(text) !== byRules(text)) differing.push(JSON.stringify(text));
      }
      expect(differing).toEqual([]);
    } finally {
      rendered.value = katex;
    }
  });
});
