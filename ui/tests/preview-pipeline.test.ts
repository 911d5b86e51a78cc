// @vitest-environment happy-dom
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it, vi } from "vitest";
import {
  createMarkdownRenderer,
  headingSlug,
  preRenderMath,
  renderMarkdownHtml,
  resetHeadingIds,
  sanitizeHtml,
  uniqueHeadingId,
} from "../src/preview/markdown-renderer";
import { rewriteImageSources } from "../src/preview/image-sources";
import { MathPrePass, preRenderMathSpans } from "../src/preview/math";
import { commonPrefix, commonSuffix, sharedEnds } from "../src/preview/common-affix";
import { random } from "./helpers/random";

function renderToElement(markdown: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = renderMarkdownHtml(markdown);
  return host;
}

/** Whether KaTeX markup is in the output. */
function hasKatex(html: string): boolean {
  return html.includes('class="katex');
}

describe("math pre-pass", () => {
  const cases: { name: string; input: string; math: boolean; display?: boolean }[] = [
    { name: "two single dollar signs on one line pair up", input: "costs $5 and $6 here", math: true },
    { name: "inline formula", input: "area $a^2$ grows", math: true },
    { name: "one-line $$..$$ is neither display nor inline", input: "$$x^2$$", math: false },
    { name: "display block over three lines", input: "$$\nx^2\n$$", math: true, display: true },
    { name: "a lone dollar sign", input: "costs $5", math: false },
    { name: "inside a backtick span", input: "`$a$`", math: false },
    { name: "inside a backtick fence", input: "```\n$a$\n```", math: false },
    { name: "inside a tilde fence it still renders", input: "~~~\n$a$\n~~~", math: true },
    { name: "inline span does not cross a line break", input: "$a\nb$", math: false },
  ];
  it.each(cases)("$name", ({ input, math, display }) => {
    const output = preRenderMath(input);
    expect(hasKatex(output)).toBe(math);
    if (display !== undefined) expect(output.includes("katex-display")).toBe(display);
  });

  it("keeps the code pieces byte for byte", () => {
    const source = "before $x$\n```js\nconst price = `$${a}$`;\n```\nafter `$y$`";
    const output = preRenderMath(source);
    expect(output).toContain("```js\nconst price = `$${a}$`;\n```");
    expect(output).toContain("`$y$`");
    expect(output.startsWith("before <span class=\"katex\">")).toBe(true);
  });

  it("shows bad TeX in KaTeX's own error form without throwing", () => {
    const output = preRenderMath("$\\frac{1}{$");
    expect(output).toContain("katex-error");
  });

  it("gives after any edit what a pass over the whole new text gives", () => {
    // Pieces that open or close code and math, typed anywhere into text holding some of each.
    const pieces = ["$", "$$\n", "\n$$", "`", "```", "```\n", "\n", "x", "a_1", " "];
    const pass = new MathPrePass();
    let text = "intro $a$ and `code $b$`\n\n$$\nx^2\n$$\n\n```js\nlet c = '$d$';\n```\nend $e$ here\n";
    const seeded = random(7);
    const next = (bound: number) => Math.floor(seeded() * bound);
    for (let step = 0; step < 400; step++) {
      const previous = text;
      const at = next(text.length + 1);
      const kind = next(4);
      const piece = pieces[next(pieces.length)];
      // Deleting, overwriting (the same length, so only the content tells the change) or inserting.
      if (kind === 0) text = text.slice(0, at) + text.slice(at + 1 + next(6));
      else if (kind === 1) text = text.slice(0, at) + piece + text.slice(at + piece.length);
      else text = text.slice(0, at) + piece + text.slice(at);
      const before = pass.render(previous).text;
      const after = pass.render(text);
      const told = endsTold(before, after.text);
      expect(after, `step ${step}`).toEqual(preRenderMathSpans(text));
      expect(told, `step ${step}`).toEqual(endsCompared(before, after.text));
    }
  });

  /** What `sharedEnds` answers for two texts. */
  function endsTold(before: string, after: string) {
    const { prefix, suffix } = sharedEnds(before, after);
    return { prefix, suffix };
  }

  /** What the renderings before and after an edit share at their start and end, compared whole. */
  function endsCompared(before: string, after: string) {
    const prefix = commonPrefix(before, after);
    return { prefix, suffix: commonSuffix(before, after, Math.min(before.length, after.length) - prefix) };
  }

  // Keystrokes typed before, inside and after code spans and formulas, and ones that open or close them.
  const DOCUMENT = "# Title\n\nintro $a$ and `code $b$` more\n\n$$\nx^2\n$$\n\n```js\nlet c = '$d$';\n```\n\nplain prose\n\nend $e$ `f` here\n";
  const edits: { name: string; at: string; insert?: string; remove?: number }[] = [
    { name: "a letter at the start", at: "# Title" },
    { name: "a letter before the first formula", at: "intro" },
    { name: "a letter inside an inline formula", at: "a$ and" },
    { name: "a letter inside a code span", at: "code $b$" },
    { name: "a letter between code and the display formula", at: " more" },
    { name: "a letter inside the display formula", at: "x^2" },
    { name: "a letter inside the fence", at: "let c" },
    { name: "a letter in prose after every code span", at: "plain" },
    { name: "a letter at the end", at: "" },
    { name: "a dollar opening a formula before code", at: "intro", insert: "$" },
    { name: "a backtick opening code before a formula", at: "intro", insert: "`" },
    { name: "a backtick closing the fence early", at: "let c", insert: "```\n" },
    { name: "the inline formula's closing dollar removed", at: "$ and", remove: 1 },
    { name: "a code span's closing backtick removed", at: "` more", remove: 1 },
    { name: "the display formula's closer removed", at: "\n$$\n\n```", remove: 3 },
  ];
  it.each(edits)("gives after $name what a fresh pass gives, and tells what the renderings share", ({ at, insert = "x", remove = 0 }) => {
    const pass = new MathPrePass();
    const before = pass.render(DOCUMENT).text;
    const place = at === "" ? DOCUMENT.length : DOCUMENT.indexOf(at);
    expect(place).toBeGreaterThanOrEqual(0);
    const edited = DOCUMENT.slice(0, place) + (remove > 0 ? "" : insert) + DOCUMENT.slice(place + remove);
    const after = pass.render(edited);
    // Asked before another pass runs, which tells its own answer.
    const told = endsTold(before, after.text);
    expect(after).toEqual(preRenderMathSpans(edited));
    expect(told).toEqual(endsCompared(before, after.text));
  });

  it("gives a text without formulas back as it is", () => {
    const pass = new MathPrePass();
    const text = "no formulas, `code $x$` and $5 alone\n";
    expect(pass.render(text).text).toBe(text);
    const edited = `x${text}`;
    expect(pass.render(edited).text).toBe(edited);
  });

  // Its MathML is checked in the real window (the end-to-end editor test): the test DOM's
  // parser gives MathML the HTML namespace, and the sanitiser drops it.
  it("survives the conversion and sanitising as HTML", () => {
    const html = renderMarkdownHtml("$$\n\\sum_{i=1}^n i\n$$\n\ninline $a_1 * b_2$ text");
    expect(html).toContain("katex-display");
    expect(html).toContain("katex-html");
    expect(html).not.toContain("<em>");
  });
});

describe("heading ids", () => {
  it.each([
    ["Hello World", "hello-world"],
    ["**Bold** heading", "bold-heading"],
    ["Café au lait!", "caf-au-lait"],
    ["snake_case  and--dashes", "snake_case-and--dashes"],
    ["<em>tag</em> text", "tag-text"],
  ])("slug of %j is %j", (text, slug) => {
    expect(headingSlug(text)).toBe(slug);
  });

  it("numbers repeats within one render and starts again on the next", () => {
    resetHeadingIds();
    expect([uniqueHeadingId("a"), uniqueHeadingId("a"), uniqueHeadingId("a")]).toEqual(["a", "a-1", "a-2"]);
    const ids = () =>
      Array.from(renderToElement("# Intro\n\n## Intro\n\n### Other").querySelectorAll("h1, h2, h3")).map((h) => h.id);
    expect(ids()).toEqual(["intro", "intro-1", "other"]);
    expect(ids()).toEqual(["intro", "intro-1", "other"]);
  });

  it("keeps ids named like document properties through sanitising", () => {
    const names = ["Images", "Title", "Links", "Forms", "Cookie", "Body"];
    const doc = names.map((name) => `## ${name}`).join("\n\n");
    const ids = Array.from(renderToElement(doc).querySelectorAll("h2")).map((h) => h.id);
    expect(ids).toEqual(names.map((name) => name.toLowerCase()));
  });

  it("still drops a clobbering id on elements other than headings", () => {
    const html = sanitizeHtml('<img id="cookie" src="a.png"><p id="title">x</p>');
    expect(html).not.toContain('id="cookie"');
    expect(html).not.toContain('id="title"');
  });
});

describe("document styles", () => {
  it.each([
    ["a style element", "<style>.tab-bar { background: red }</style>\n\ntext"],
    ["a style element inside an svg", "<svg><style>* { color: red }</style><rect/></svg>"],
    ["a style element inside a details block", "<details><style>body { display: none }</style>x</details>"],
  ])("drops %s", (_name, markdown) => {
    const host = renderToElement(markdown);
    expect(host.querySelector("style")).toBeNull();
    expect(host.innerHTML).not.toContain("red");
  });

  it("keeps style attributes, which math layout needs", () => {
    const host = renderToElement('<a href="x.md" style="position:fixed;inset:0">cover</a>\n\n$a^2$');
    expect(host.querySelector("a")?.getAttribute("style")).toBe("position:fixed;inset:0");
    expect(host.querySelector(".katex [style]")).not.toBeNull();
  });
});

describe("code blocks", () => {
  it("wraps a known language in a header and highlighted code", () => {
    const host = renderToElement("```python\nprint('hi')\n```");
    const block = host.querySelector(".code-block")!;
    expect(block.querySelector(".code-block-lang")?.textContent).toBe("python");
    const code = block.querySelector("pre > code")!;
    expect(code.className).toBe("hljs language-python");
    expect(code.querySelector("span[class^='hljs-']")).not.toBeNull();
    expect(code.textContent).toBe("print('hi')");
  });

  it("escapes an unknown language's code and keeps its header", () => {
    const host = renderToElement("```nosuchlang\n<b>x</b>\n```");
    const code = host.querySelector(".code-block code")!;
    expect(code.className).toBe("hljs language-nosuchlang");
    expect(code.textContent).toBe("<b>x</b>");
    expect(code.querySelector("b")).toBeNull();
    expect(host.querySelector(".code-block-lang")?.textContent).toBe("nosuchlang");
  });

  it("has no header and the bare class without a language", () => {
    const host = renderToElement("```\nplain\n```");
    expect(host.querySelector(".code-block-lang")).toBeNull();
    expect(host.querySelector(".code-block code")?.className).toBe("hljs");
  });

  it("cannot break out of the class attribute with quotes in the info string", () => {
    const host = renderToElement('```x" onmouseover="alert(1)\ncode\n```');
    const code = host.querySelector(".code-block code")!;
    expect(code.getAttribute("onmouseover")).toBeNull();
    expect(code.className).toBe('hljs language-x" onmouseover="alert(1)');
  });

  it("turns a mermaid fence into an escaped diagram block", () => {
    const host = renderToElement("```mermaid\ngraph TD\n  A-->B<br>\n```");
    const block = host.querySelector(".mermaid-block")!;
    expect(block.textContent).toBe("graph TD\n  A-->B<br>");
    expect(block.querySelector("br")).toBeNull();
    expect(host.querySelector(".code-block")).toBeNull();
  });
});

describe("inline extensions", () => {
  it.each([
    ["known emoji", "hi :smile: there", 'span.emoji[title=":smile:"]', "😄"],
    ["issue after a blank", "see #12 now", "span.autolink-ref.autolink-issue", "#12"],
    ["issue at the start", "#7 is open", "span.autolink-ref.autolink-issue", "#7"],
    ["mention", "ask @jane-doe today", "span.autolink-ref.autolink-mention", "@jane-doe"],
  ])("%s", (_name, markdown, selector, text) => {
    expect(renderToElement(markdown).querySelector(selector)?.textContent).toBe(text);
  });

  it.each([
    ["in a sentence", "see https://example.com/a here", "https://example.com/a", 0],
    ["after an emoji", "a :smile: then https://example.com/a now", "https://example.com/a", 1],
    ["with colons in its path", "see https://example.com/a:b:c and :smile:", "https://example.com/a:b:c", 1],
    // A closing colon is punctuation after the address, as at a sentence's end.
    ["holding a short name", "see https://example.com/:smile: now", "https://example.com/:smile", 0],
  ])("links a bare address %s", (_name, markdown, address, emojis) => {
    const host = renderToElement(markdown);
    expect(host.querySelector("a")?.getAttribute("href")).toBe(address);
    expect(host.querySelectorAll("span.emoji").length).toBe(emojis);
  });

  it.each([
    ["unknown emoji", "a :nosuchemoji: b", "span.emoji"],
    ["issue right after a letter", "abc#12", ".autolink-ref"],
    ["issue after an opening parenthesis", "(#12)", ".autolink-ref"],
    ["e-mail address", "mail me@example.com", ".autolink-mention"],
  ])("leaves %s as text", (_name, markdown, selector) => {
    expect(renderToElement(markdown).querySelector(selector)).toBeNull();
  });
});

describe("inline extensions in long paragraphs", () => {
  // Pieces that begin or end inline constructs, joined without blank lines into one paragraph.
  const PIECES = [
    "word", "Résumé", "naïve", " ", " ", "  ", "\n", "  \n", "\\\n", ":smile:", ":nosuchemoji:", ":", "::", "#12", "#",
    "@jane-doe", "@", "a@b.co", "me@example.org", "www.example.org/a_b", "https://x.org/a:b", "http://x.org",
    "mailto:m@x.org", "xmpp:u@x.org", "*", "_", "**", "__", "~~", "`", "``", "\\", "\\*", "&amp;", "&",
    "<b>", "</b>", "<span class=\"x\">", "[^1]", "[a](b)", "[ref]", "![i](p.png)", "(", ")", "1", "2024",
  ];
  const DEFINITIONS = "\n\n[ref]: https://example.org\n\n[^1]: a note\n";

  function paragraph(seed: number, pieces: number): string {
    const next = random(seed);
    let text = "";
    for (let i = 0; i < pieces; i++) text += PIECES[Math.floor(next() * PIECES.length)];
    return text + DEFINITIONS;
  }

  const fixture = (name: string) => readFileSync(join(__dirname, "fixtures/markdown", name), "utf8");
  /** Converts as the page's renderer does with the given window, answering the tokens beside the HTML. */
  function converter(window: number): (text: string) => { tokens: string; html: string } {
    let tokens = "";
    const renderer = createMarkdownRenderer(window).use({
      hooks: { processAllTokens: (all) => ((tokens = JSON.stringify(all)), all) },
    });
    return (text) => {
      resetHeadingIds();
      const html = renderer.parse(text, { async: false });
      return { tokens, html };
    };
  }
  const unbounded = converter(Number.POSITIVE_INFINITY);

  // The search for an extension's start looks a window ahead and cuts the text where nothing
  // can start; the tiniest windows cut at nearly every word.
  it.each([1, 2, 3, 5, 8, 32])("gives the tokens and HTML of an unbounded search with a window of %i", (window) => {
    const windowed = converter(window);
    const documents = [
      fixture("ws-readme.md"),
      fixture("mermaid-readme.md"),
      ...Array.from({ length: 40 }, (_, seed) => paragraph(seed + 1, 400)),
    ];
    for (const text of documents) expect(windowed(text)).toEqual(unbounded(text));
  });
});

describe("alerts, footnotes and sanitising", () => {
  it("renders an alert with its variant class and title", () => {
    const host = renderToElement("> [!WARNING]\n> Careful");
    const alert = host.querySelector(".markdown-alert.markdown-alert-warning")!;
    expect(alert.querySelector(".markdown-alert-title")?.textContent?.trim()).toBe("Warning");
    expect(alert.querySelector("svg path")).not.toBeNull();
  });

  it("gathers footnotes into a closing section", () => {
    const host = renderToElement("Text[^1].\n\n[^1]: The note.");
    expect(host.querySelector("section[data-footnotes]")?.textContent).toContain("The note.");
  });

  // One fixture each: the test DOM's node iterator stops after a removed
  // element, so a later fault in the same fixture would go unseen.
  it.each([
    ["script element", "<script>alert(1)</script>", "script"],
    ["event handler", '<img src="x.png" onerror="alert(1)">', "[onerror]"],
    ["script link", '<a href="javascript:alert(1)">x</a>', "a[href]"],
  ])("removes a %s written in the document", (_name, markdown, selector) => {
    expect(renderToElement(markdown).querySelector(selector)).toBeNull();
  });
});

describe("image source rewrite", () => {
  const toAsset = (path: string) => `asset://localhost/${encodeURIComponent(path)}`;
  function rewrite(html: string, folder: string): string {
    const host = document.createElement("div");
    host.innerHTML = html;
    rewriteImageSources(host, folder, toAsset);
    return host.innerHTML;
  }

  it.each([
    ["relative path", '<img src="img/a.png" alt="">', "/w/doc", `<img src="${toAsset("/w/doc/img/a.png")}" alt="">`],
    ["a backslash in a folder name", '<img src="a.png">', "/w/back\\slash", `<img src="${toAsset("/w/back\\slash/a.png")}">`],
    ["percent-encoded name", '<img src="my%20pic.png">', "/w", `<img src="${toAsset("/w/my pic.png")}">`],
    ["ampersand in the name", '<img src="a&amp;b.png">', "/w", `<img src="${toAsset("/w/a&b.png")}">`],
    ["web image", '<img src="https://x.org/a.png">', "/w", '<img src="https://x.org/a.png">'],
    ["data URL", '<img src="data:image/png;base64,AA==">', "/w", '<img src="data:image/png;base64,AA==">'],
    ["asset URL", '<img src="asset://localhost/a">', "/w", '<img src="asset://localhost/a">'],
    ["src not first", '<img alt="a" src="a.png">', "/w", '<img alt="a" src="a.png">'],
    ["gist document", '<img src="a.png">', "", '<img src="a.png">'],
  ])("%s", (_name, html, folder, expected) => {
    expect(rewrite(html, folder)).toBe(expected);
  });

  it("turns a Windows folder's separators into slashes", () => {
    vi.stubGlobal("navigator", { platform: "Win32" });
    try {
      expect(rewrite('<img src="img/a.png">', "C:\\w\\doc")).toBe(`<img src="${toAsset("C:/w/doc/img/a.png")}">`);
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("applies to the converter's own image output", () => {
    expect(rewrite(renderMarkdownHtml("![a](pics/b.png)"), "/w")).toContain(`src="${toAsset("/w/pics/b.png")}"`);
  });
});
