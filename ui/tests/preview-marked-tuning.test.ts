import { Lexer, Marked } from "marked";
import { describe, expect, it } from "vitest";

// Constructs whose rules the tuning rewrites, and their neighbours.
const SAMPLES = [
  "---\n\n***\n\n_ _ _\n\n- - -\n\n--\n",
  "para\n---\nmore\n\nTitle\n=====\n\n  Sub\n  ---\n\nnot\n\n---",
  "> quote\n> - - -\n> lazy\ncontinued\n\n> [!NOTE]\n> alert",
  "| a | b |\n|---|:-:|\n| 1 | 2 |\n- - -\n\n| x |\n|---|\n",
  "<details>\n<summary>S</summary>\n\nbody\n\n</details>\n\n<!-- c\n\nc -->\n\n<pre>\n\nx\n</pre>\n\n <div>a</div>\ntext",
  "- a\n- b\n\n  * * *\n- c\n\n1. one\n2. two\n---\n",
  "para\n\n    code\n    ---\n\n```\n---\n```\n\nA\n-\n\nB\n=\n\nline\n  ===  \nafter",
  "[ref]: https://x.org\nHeading\n---\n\n[ref] and [text][ref] and ![img][ref] and [missing][nope]",
  "[ref]: https://x.org\n\n*a [b*][ref] c* and *x [ref*] z* and _p ![q_][ref] r_",
  "**bold** *em* ***both*** __b__ _e_ a*b*c a_b_c **unclosed *mixed** ~~del~~ ~one~",
  "`code *not em*` ``a ` b`` [link *em*](http://x.org/a_(b)) [`code`](u) <span>*x*</span> \\*esc\\*",
  "www.example.org/path_x, https://a.org/b?c=d. mail me@example.org <https://auto.link> <me@x.org>",
  "line with two spaces  \nnext\\\nhard break\n\n*a [b*](c) d* and **[`x*`](y)**",
  "![alt *x*](a.png \"t\") [a]: <b> \n\n&amp; &copy; &#35; [x](<a b> 'c')",
  "- - - x\n* * *\n- - -\n  ___  \n- item\n  - - -\n  - - a\n\n----\t\n",
  "a `b` ``c`` ``` d `` e` \\` \\* [x][y] [y]\n\n[y]: /z\n\n" + "`x` \\[ [a] <b> ".repeat(30),
  "para *a* line\nnext line\n- not lazy\n> quote\nlazy\n# h\n" + "long paragraph line\n".repeat(20),
  "<!-- a -->\n\n<!-->\nx\n\n<!--->\n\n<!---->\n\n<!-- open\n\nstill\n",
  "<script>\nx\n</SCRIPT> tail\n\n\nafter\n\n<Style type=x>\n</style>\n<pre\n\n</pre>\n<textarea>no end",
  "<?php x ?> rest\n\n<!DOCTYPE html>\n\n<![CDATA[ a ]]>\n\n<![cdata[ b ]]> c\n\n<?open\n\n" + "<!-- c -->\n\n".repeat(30),
];

const VARIANTS = [{ gfm: true }, { gfm: true, breaks: true }, { gfm: false }, { gfm: false, pedantic: true }];

function convertAll(): string[] {
  return SAMPLES.flatMap((sample) =>
    VARIANTS.flatMap((options) => [
      JSON.stringify(new Lexer(options).lex(sample)),
      new Marked(options).parse(sample, { async: false }),
    ]),
  );
}

describe("converter rule tuning", () => {
  it("leaves every token and every HTML output of the samples as the original rules made them", async () => {
    const before = convertAll();
    const hrBefore = Lexer.rules.block.gfm.hr.source;
    const { tuneMarkedRules } = await import("../src/preview/marked-tuning");
    tuneMarkedRules();
    expect(Lexer.rules.block.gfm.hr.source).not.toBe(hrBefore);
    expect(convertAll()).toEqual(before);
  });

  it("matches HTML blocks of the kinds ending at a closing mark as the original rule does", async () => {
    const original = new RegExp(Lexer.rules.block.gfm.html.source, Lexer.rules.block.gfm.html.flags);
    const { tuneMarkedRules } = await import("../src/preview/marked-tuning");
    tuneMarkedRules();
    const tuned = Lexer.rules.block.gfm.html;
    const openings = ["<!--", "<!-->", "<!--->", "<!---", "<script>", "<SCRIPT ", "<pre", "<style>", "<textarea>", "<?", "<!A", "<!doctype", "<![CDATA[", "<![cdata[", "<div>", "<x-y>", "</p>"];
    const closers = ["-->", "--->", "</script>", "</Script>", "</pre>", "</style>", "</textarea>", "?>", ">", "]]>", ""];
    const fillers = ["", " a", "\nb\n", "\n\n", "\n\nc\n\n", " x".repeat(40)];
    const differing: string[] = [];
    for (const lead of ["", "  ", "   "]) {
      for (const opening of openings) {
        for (const filler of fillers) {
          for (const closer of closers) {
            for (const tail of ["", " t", "\n", " t\n\n\nnext", "\n" + "z ".repeat(50)]) {
              const text = lead + opening + filler + closer + tail;
              const expected = original.exec(text);
              const got = tuned.exec(text);
              if (JSON.stringify(got && [...got]) !== JSON.stringify(expected && [...expected])) differing.push(JSON.stringify(text));
            }
          }
        }
      }
    }
    expect(differing).toEqual([]);
  });

  it("spells out counted groups without touching groups of other kinds", async () => {
    const { spellOutCountedGroups } = await import("../src/preview/marked-tuning");
    expect(spellOutCountedGroups("^(?:-[\\t ]*){3,}|(?:\\*[ ]*){3,}x")).toBe(
      "^(?:-[\\t ]*)(?:-[\\t ]*)(?:-[\\t ]*)(?:-[\\t ]*)*|(?:\\*[ ]*)(?:\\*[ ]*)(?:\\*[ ]*)(?:\\*[ ]*)*x",
    );
    expect(spellOutCountedGroups("(a){3,}(?:b){2}(?:(c)){3,}")).toBe("(a){3,}(?:b){2}(?:(c)){3,}");
  });

  it.each([
    [/^a|^b/, true],
    [/^(?:a|b)c/, true],
    [/^a|b/, false],
    [/^[|]a/, true],
    [/^a\|b/, true],
    [/^a/m, false],
    [/^a/g, false],
  ])("%s counts as anchored at the start: %s", async (rule, anchored) => {
    const { isAnchoredAtStart } = await import("../src/preview/marked-tuning");
    expect(isAnchoredAtStart(rule)).toBe(anchored);
  });
});
