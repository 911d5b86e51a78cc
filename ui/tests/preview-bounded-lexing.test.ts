import { Marked, type Token } from "marked";
import { describe, expect, it } from "vitest";
import { deepList, HOSTILE_CONSTRUCTS, pipeTable } from "../bench/hostile-documents";
import { FREE_NESTING, MAX_CONTAINER_NESTING, trimmedBlock } from "../src/preview/bounded-blocks";
import { PAGE_BUDGET, runBudgeted } from "../src/preview/conversion-budget";
import { MAX_INLINE_NESTING } from "../src/preview/bounded-emphasis";
import { BOUNDED_LEXING } from "../src/preview/bounded-lexing";
import { readDocument, realDocuments } from "./helpers/real-documents";
import { createMarkdownRenderer, preRenderMath, resetHeadingIds } from "../src/preview/markdown-renderer";
import { random } from "./helpers/random";

const page = createMarkdownRenderer();
const pageUnbounded = createMarkdownRenderer(undefined, false);
const plain = new Marked({ gfm: true });
const plainBounded = new Marked({ gfm: true }).use(...BOUNDED_LEXING.extensions);

const LONG_RUN_MS = 120_000;

/**
 * A converter's tokens for `text`. The footnote extension sets its tokens apart in its token walk,
 * which the next lexing relies on: a render always runs it, so this does too.
 */
function lexed(renderer: Marked, text: string): Token[] {
  const tokens = renderer.lexer(text);
  const walk = renderer.defaults.walkTokens;
  if (walk) renderer.walkTokens(tokens, walk);
  return tokens;
}

function convert(renderer: Marked, text: string): string {
  resetHeadingIds();
  return renderer.parse(preRenderMath(text), { async: false });
}

/** The HTML as the page holds it once parsed (entity references written either way read the same). */
function parsed(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.innerHTML;
}

function textOf(html: string): string {
  const template = document.createElement("template");
  template.innerHTML = html;
  return template.content.textContent ?? "";
}

function childrenOf(token: Token): Token[] {
  // A footnote definition holds its blocks as its content.
  const node = token as { tokens?: Token[]; items?: Token[]; content?: Token[] };
  return [...(node.tokens ?? []), ...(node.items ?? []), ...(node.content ?? [])];
}

/** How deeply tokens of the given types nest in `tokens`. */
function nesting(tokens: Token[], types: ReadonlySet<string>): number {
  let deepest = 0;
  for (const token of tokens) {
    const inner = nesting(childrenOf(token), types) + (types.has(token.type) ? 1 : 0);
    deepest = Math.max(deepest, inner);
  }
  return deepest;
}

const CONTAINERS = new Set(["blockquote", "list_item", "footnote"]);
const SPANS = new Set(["em", "strong", "del", "link"]);

function hostile(name: string, size: number): string {
  const document = HOSTILE_CONSTRUCTS.find((candidate) => candidate.name === name);
  if (document === undefined) throw new Error(`no hostile document named ${name}`);
  return document.make(size);
}

// Documents of 100 KB, in a test environment whose HTML parser is slow: minutes, not seconds.
describe("hostile documents", { timeout: LONG_RUN_MS }, () => {
  const SIZE = 100_000;

  it("each converts", () => {
    const failed: string[] = [];
    for (const { name, make } of HOSTILE_CONSTRUCTS) {
      try {
        const text = make(SIZE);
        page.parser(lexed(page, preRenderMath(text)));
      } catch (error) {
        failed.push(`${name}: ${error}`);
      }
    }
    expect(failed).toEqual([]);
  });

  // Containers nest to the bound; the markers of deeper ones are text of the innermost.
  it.each([
    [">", ">>>> deep"],
    ["> ", "> > deep"],
    [">-", "> - > - deep"],
    ["->", "- > - > deep"],
    ["1.", "1. 1. deep"],
    ["- ", "- - - - deep"],
    ["nested list", "- x"],
    ["nested ordered", "1. x"],
    ["nested tab list", "- x"],
    ["list in quote in list", "- > x"],
    ["> > lines", "> > a"],
    ["nested footnotes", "deep"],
  ])("%s nests containers to the bound and keeps %j as text", (name, kept) => {
    // Far deeper than the bound already, and light on the test's HTML parser.
    const text = hostile(name, SIZE / 5);
    const tokens = lexed(page, text);
    expect(nesting(tokens, CONTAINERS)).toBe(MAX_CONTAINER_NESTING);
    expect(textOf(page.parser(tokens))).toContain(kept);
  });

  it.each(["nested emphasis", "nested strike"])("%s nests spans at most as deep as the bound", (name) => {
    const depth = nesting(lexed(page, hostile(name, SIZE)), SPANS);
    expect(depth).toBeGreaterThan(0);
    expect(depth).toBeLessThanOrEqual(MAX_INLINE_NESTING);
  });

  // Nothing in these can open or close: their whole text is the paragraph's.
  it.each(["[", "![", "]", "<", "[[[a", "[a](<", ".*a", "x@", "\\a", "#", "@", "<a", "<!--", "<?", ":", "&#", "[^a", "[^"])(
    "%s stays text",
    (name) => {
      const text = hostile(name, SIZE);
      expect(textOf(convert(page, text)).trim()).toBe(text.trim());
    },
  );

  it.each(["*a", "**a", "~~a", "`a"])("%s keeps its pairs of delimiters", (name) => {
    const html = convert(page, hostile(name, SIZE));
    expect(html).toMatch(/<(em|strong|del|code)>/);
  });

  it("a list nesting deep in a megabyte nests as far as its size allows and keeps its text", () => {
    const text = deepList(1000);
    const tokens = lexed(page, text);
    const depth = nesting(tokens, CONTAINERS);
    expect(depth).toBeGreaterThanOrEqual(FREE_NESTING);
    expect(depth).toBeLessThan(MAX_CONTAINER_NESTING);
    expect(textOf(page.parser(tokens)).split("- x").length).toBe(1000 - depth + 1);
  });

  it("a block quote going on after lazy lines more often than the bound becomes several", () => {
    const tokens = lexed(page, hostile("quote lazy", SIZE));
    const quotes = tokens.filter((token) => token.type === "blockquote");
    expect(quotes.length).toBeGreaterThan(1);
    for (const quote of quotes) expect(quote.raw.split("\nb").length - 1).toBeLessThanOrEqual(64);
  });
});

describe("a step with the page's budget", { timeout: LONG_RUN_MS }, () => {
  // How long the step took is the page benchmark's to print; here, that the budget stopped it.
  it.each([
    ["a table of 300,000 cells", pipeTable(1000, 300)],
    ["a list nesting 1,000 levels", deepList(1000)],
    ["a block quote of a megabyte of lines", "> quoted line of text\n".repeat(50_000)],
  ])("stops before %s, which the lexer would read in one call", (_name, text) => {
    const lexer = new page.Lexer({ ...page.defaults });
    const lexedStep = runBudgeted(PAGE_BUDGET, () => lexer.blockTokens(text, lexer.tokens));
    expect(lexedStep).toEqual({ ok: false, reason: "slow" });
  });

  it("lexes an ordinary table and list of some size whole", () => {
    const text = `${pipeTable(10, 200)}\n${"- item\n  - nested\n".repeat(300)}`;
    const lexer = new page.Lexer({ ...page.defaults });
    expect(runBudgeted({ ...PAGE_BUDGET, baseMs: 10_000, unitMs: 10_000 }, () => lexer.blockTokens(text, lexer.tokens)).ok).toBe(true);
  });

  it("converts the same documents whole outside a step", () => {
    expect(convert(page, pipeTable(1000, 3))).toBe(convert(pageUnbounded, pipeTable(1000, 3)));
  });
});

/** marked's trimming of an HTML block, as marked writes it: its trailing blank lines go when there are two or more. */
function markedTrimmed(text: string): string {
  const lines = text.split("\n");
  let last = lines.length - 1;
  while (last >= 0 && /^[ \t]*$/.test(lines[last])) last--;
  return lines.length - last <= 2 ? text : lines.slice(0, last + 1).join("\n");
}

describe("an HTML block trimmed from its end", () => {
  it("is what marked's trimming of the whole block gives", () => {
    const next = random(7);
    const pieces = ["a", "<!-- c -->", " ", "\t", "\n", "\n\n", " \n"];
    for (let n = 0; n < 3000; n++) {
      let text = "";
      const count = Math.floor(next() * 12);
      for (let i = 0; i < count; i++) text += pieces[Math.floor(next() * pieces.length)];
      expect(trimmedBlock(text), JSON.stringify(text)).toBe(markedTrimmed(text));
    }
  });
});

describe("ordinary documents convert as with marked's own lexing", { timeout: LONG_RUN_MS }, () => {
  const documents = realDocuments();

  it("has the installed packages' documents to compare", () => {
    expect(documents.length).toBeGreaterThan(3);
  });

  it("the page's converter writes the same HTML, and marked alone the same tokens and HTML", () => {
    const differing: string[] = [];
    for (const path of documents) {
      const text = readDocument(path);
      if (convert(page, text) !== convert(pageUnbounded, text)) differing.push(`page: ${path}`);
      if (JSON.stringify(lexed(plainBounded, text)) !== JSON.stringify(lexed(plain, text))) differing.push(`tokens: ${path}`);
      if (plainBounded.parse(text, { async: false }) !== plain.parse(text, { async: false })) differing.push(`marked: ${path}`);
    }
    expect(differing).toEqual([]);
  });

  // Every hostile construct, short enough to stay below the bounds: container nesting (checked on
  // marked's tokens), span nesting and lazy lines (the documents repeating those, kept short).
  const BELOW_BOUNDS: Record<string, number> = { "nested emphasis": 90, "nested strike": 120, "quote lazy": 300 };
  const nestingProbe = createMarkdownRenderer(undefined, false);
  /** Whether marked's own lexing nests containers deeper than the bound (or overflows the stack trying). */
  const beyondBound = (text: string) => {
    try {
      return nesting(lexed(nestingProbe, text), CONTAINERS) > MAX_CONTAINER_NESTING;
    } catch {
      return true;
    }
  };

  it.each(HOSTILE_CONSTRUCTS.map(({ name }) => name))("%s, small, converts the same", (name) => {
    for (const size of [12, 300, 3000]) {
      if (size > (BELOW_BOUNDS[name] ?? Number.POSITIVE_INFINITY)) continue;
      const text = hostile(name, size);
      if (beyondBound(text)) continue;
      expect(parsed(convert(page, text))).toBe(parsed(convert(pageUnbounded, text)));
      expect(JSON.stringify(lexed(plainBounded, text))).toBe(JSON.stringify(lexed(plain, text)));
    }
  });
});

const PIECES = [
  "*", "**", "***", "_", "__", "~", "~~", "a", "b", " ", "  ", ".", ",", "(", ")", "[", "]", "`", "``", "\\", "<", ">", "!",
  "\n", "\n\n", "x@y.z", "http://a.b", "www.c.d", "#1", " #2", "@a", " @b", ":smile:", ":x:", "&amp;", "&#35;", "é", "😀",
  "\t", "a*", "*a", "_a", "a_", "[a](b)", "[a]", "[a][]", "![i](j)", " *", "* ", "- ", "> ", "1. ", "<b>", "</b>", "<a href=\"x\">",
  "</a>", "[^1]", "[^1]: note\n", "$x$", "| c |", "\n---\n", "\n===\n",
];

function randomDocument(next: () => number): string {
  let text = "[a]: /u\n\n";
  const count = 1 + Math.floor(next() * 300);
  for (let i = 0; i < count; i++) text += PIECES[Math.floor(next() * PIECES.length)];
  return text;
}

describe("random documents of the constructs bounded lexing rewrites", () => {
  // Long enough that positions have more than a short rest (a short one is left to marked).
  it("convert as with marked's own lexing", { timeout: LONG_RUN_MS }, () => {
    const next = random(1);
    const differing: string[] = [];
    for (let n = 0; n < 600 && differing.length < 3; n++) {
      const text = randomDocument(next);
      // The unbounded converter's reference search cuts text at a "#" right after a token, which
      // splits a reference such as "&#35;": written undecoded, read the same.
      if (parsed(convert(page, text)) !== parsed(convert(pageUnbounded, text))) differing.push(`page: ${JSON.stringify(text)}`);
      if (JSON.stringify(lexed(plainBounded, text)) !== JSON.stringify(lexed(plain, text))) differing.push(`tokens: ${JSON.stringify(text)}`);
    }
    expect(differing).toEqual([]);
  });
});

describe("lexing block and inline tokens apart, as the incremental preview does", () => {
  // Fresh converters: the footnote extension numbers footnotes on from the converter's last lexing.
  it.each(["*a", "[a](<", "nested list", "quote lazy", "footnotes", "#1", "wide table"])("%s gives the tokens of one lexing", (name) => {
    const text = hostile(name, 20_000);
    const whole = lexed(createMarkdownRenderer(), text);
    const apart = createMarkdownRenderer();
    const lexer = new apart.Lexer({ ...apart.defaults });
    lexer.blockTokens(text, lexer.tokens);
    for (const { src, tokens } of lexer.inlineQueue) {
      lexer.state.inRawBlock = false;
      lexer.inlineTokens(src, tokens);
    }
    apart.walkTokens(lexer.tokens, apart.defaults.walkTokens!);
    expect(JSON.stringify(lexer.tokens)).toBe(JSON.stringify(whole));
  });
});
