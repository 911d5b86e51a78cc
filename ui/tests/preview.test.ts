// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Preview, PREVIEW_FAILURE_TEXT, setupPreviewLinks, setupSplitScrollSync, type PreviewLinkActions } from "../src/preview";
import { BlockPreview } from "../src/preview/block-render";
import { darkenHex, diagramConfig, drawAhead, drawDiagrams, drawingsForLightPage, lightenHex, type MermaidLike } from "../src/preview/diagrams";
import { parseLinkTarget } from "../src/preview/links";
import { lineAtOffset, offsetForLine } from "../src/preview/source-map";

function makePreview(): { preview: Preview; container: HTMLElement } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  return { preview: new Preview(container, (path) => `asset://localhost/${encodeURIComponent(path)}`), container };
}

afterEach(() => {
  document.body.replaceChildren();
  delete window.mermaid;
});

describe("Preview structure", () => {
  it("builds a scrolling root holding the content element", () => {
    const { preview, container } = makePreview();
    expect(container.firstElementChild).toBe(preview.root);
    expect(preview.root.className).toBe("preview-pane");
    expect(preview.content.className).toBe("preview-content markdown-body");
    expect(preview.root.children).toHaveLength(1);
  });

  it("rewrites image sources against the document folder only for file tabs", () => {
    const { preview } = makePreview();
    preview.render("![pic](img/a.png)", "/w/docs");
    expect(preview.content.querySelector("img")?.getAttribute("src")).toBe(
      `asset://localhost/${encodeURIComponent("/w/docs/img/a.png")}`,
    );
    preview.render("![pic](img/a.png)", "");
    expect(preview.content.querySelector("img")?.getAttribute("src")).toBe("img/a.png");
  });

  it("renders an empty document as nothing and clears back to empty", () => {
    const { preview } = makePreview();
    preview.render("", "/w");
    expect(preview.content.innerHTML).toBe("");
    expect(preview.sourceMap).toEqual([]);
    preview.render("# A", "/w");
    preview.clear();
    expect(preview.content.childNodes).toHaveLength(0);
    expect(preview.sourceMap).toEqual([]);
  });

  // Hand-written HTML sends the render down the whole-document path; an alert before it
  // used to end that render in an error, leaving the preview as it was.
  it.each([
    ["an alert", "> [!NOTE]\n> Heads up.\n\n<b>bold</b>\n", ".markdown-alert"],
    ["an alert and a footnote", "> [!TIP]\n> See[^1].\n\n[^1]: The note.\n\n<b>bold</b>\n", ".markdown-alert [data-footnote-ref]"],
    ["an alert inside a footnote", "See[^1].\n\n[^1]: The note.\n\n    > [!NOTE]\n    > Inside.\n\n<b>bold</b>\n", "[data-footnotes] blockquote, [data-footnotes] .markdown-alert"],
  ])("shows %s followed by hand-written HTML, then the footnotes of the next text", (_name, text, selector) => {
    const { preview } = makePreview();
    preview.render(text, "/w");
    expect(preview.content.querySelector(selector)).not.toBeNull();
    expect(preview.content.querySelector("b")?.textContent).toBe("bold");
    preview.render("Again[^2].\n\n[^2]: Later note.\n", "/w");
    expect(preview.content.querySelector("[data-footnotes]")?.textContent).toContain("Later note.");
  });
});

describe("a picture that cannot be loaded", () => {
  it("is given room for its mark and a name, and exports as the document wrote it", () => {
    const { preview } = makePreview();
    preview.render("![the logo](img/none.png) and ![](img/other%20one.png)", "/w");
    const [named, unnamed] = Array.from(preview.content.querySelectorAll("img"));
    for (const picture of [named, unnamed]) picture.dispatchEvent(new Event("error"));
    expect(named.className).toBe("picture-missing");
    expect(named.getAttribute("alt")).toBe("the logo");
    expect(unnamed.getAttribute("alt")).toBe("other one.png");
    const exported = document.createElement("div");
    exported.innerHTML = preview.getHtml();
    expect(Array.from(exported.querySelectorAll("img")).map((img) => [img.getAttribute("alt"), img.hasAttribute("class"), img.attributes.length])).toEqual([
      ["the logo", false, 2],
      ["", false, 2],
    ]);
  });
});

describe("a document the converter fails on", () => {
  it("shows what failed in its place, and the next document as usual", () => {
    const { preview } = makePreview();
    preview.render("# Before", "/w");
    vi.spyOn(BlockPreview.prototype, "update").mockImplementationOnce(() => {
      throw new TypeError("undefined is not an object");
    });
    vi.spyOn(console, "error").mockImplementation(() => {});
    expect(() => preview.render("> [!NOTE]\n> faulty", "/w")).not.toThrow();
    expect(preview.content.textContent).toBe(`${PREVIEW_FAILURE_TEXT} undefined is not an object`);
    preview.render("# After", "/w");
    expect(preview.content.querySelector("h1")?.textContent).toBe("After");
  });
});

describe("source map", () => {
  it("pairs each top-level block with the line it starts on", () => {
    const { preview } = makePreview();
    const source = [
      "# Title", //              1
      "", //                     2
      "Para one", //             3
      "continues.", //           4
      "", //                     5
      "```js", //                6
      "x = 1", //                7
      "```", //                  8
      "", //                     9
      "- a", //                 10
      "- b", //                 11
      "", //                    12
      "> [!NOTE]", //           13
      "> Heads up", //          14
      "", //                    15
      "| a | b |", //           16
      "|---|---|", //           17
      "| 1 | 2 |", //           18
      "", //                    19
      "---", //                 20
      "```mermaid", //          21
      "graph TD", //            22
      "```", //                 23
    ].join("\n");
    preview.render(source, "/w");
    const pairs = preview.sourceMap.map((entry) => [entry.line, entry.el.tagName.toLowerCase(), entry.el.className]);
    expect(pairs).toEqual([
      [1, "h1", ""],
      [3, "p", ""],
      [6, "div", "code-block"],
      [10, "ul", ""],
      [13, "div", "markdown-alert markdown-alert-note"],
      [16, "table", ""],
      [20, "hr", ""],
      [21, "div", "mermaid-block"],
    ]);
  });

  it("counts lines of the source, not of the math-rendered text", () => {
    const { preview } = makePreview();
    preview.render("$$\na\n$$\n\nafter", "/w");
    expect(preview.sourceMap.map((entry) => entry.line)).toEqual([1, 5]);
  });

  const blocks = [
    { line: 3, top: 100 },
    { line: 7, top: 300 },
    { line: 9, top: 500 },
  ];

  it.each([
    ["before the first block scrolls to the top", 1, 0],
    ["on a block", 7, 300],
    ["between blocks interpolates", 5, 200],
    ["fractional line", 8.5, 450],
    ["after the last block stays on its top", 40, 500],
  ])("line to offset: %s", (_name, line, offset) => {
    expect(offsetForLine(blocks, line)).toBe(offset);
  });

  it("line to offset does nothing on an empty map", () => {
    expect(offsetForLine([], 4)).toBeNull();
  });

  it.each([
    ["above every block", 0, 1],
    ["at a block top", 300, 7],
    ["halfway between two blocks", 400, 8],
    ["within the 5 px tolerance of a block, before its top", 97, 2.94],
    ["below the last block", 900, 9],
  ])("offset to line: %s", (_name, top, line) => {
    expect(lineAtOffset(blocks, top)).toBeCloseTo(line, 10);
  });

  it("offset to line starts at 1 when the first block is lower", () => {
    expect(lineAtOffset([{ line: 4, top: 50 }], 0)).toBe(1);
  });
});

describe("checkboxes", () => {
  it("enables every task box and reports its index and new state", () => {
    const { preview } = makePreview();
    const toggles: [number, boolean][] = [];
    preview.onCheckboxToggle((index, checked) => toggles.push([index, checked]));
    preview.render("- [ ] one\n- [x] two\n- [ ] three", "/w");
    const boxes = preview.content.querySelectorAll<HTMLInputElement>('input[type="checkbox"]');
    expect(Array.from(boxes).map((box) => box.disabled)).toEqual([false, false, false]);
    boxes[2].checked = true;
    boxes[2].dispatchEvent(new Event("change"));
    expect(toggles).toEqual([[2, true]]);
  });

  it("hands out the HTML with the boxes disabled again", () => {
    const { preview } = makePreview();
    preview.render("- [x] done", "/w");
    const copy = document.createElement("div");
    copy.innerHTML = preview.getHtml();
    expect(copy.querySelector("input")?.hasAttribute("disabled")).toBe(true);
    expect(preview.content.querySelector("input")?.disabled).toBe(false);
  });
});

describe("copy buttons", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("puts the button in the language header, or in a new empty header", () => {
    const { preview } = makePreview();
    preview.render("```js\na\n```\n\n```\nb\n```\n\n```mermaid\ngraph TD\n```", "/w");
    const [withLanguage, without] = preview.content.querySelectorAll(".code-block");
    expect(withLanguage.querySelector(".code-block-lang")?.lastElementChild?.className).toBe("code-copy-btn");
    const header = without.firstElementChild!;
    expect(header.className).toBe("code-block-lang");
    expect(header.children).toHaveLength(1);
    expect(header.textContent).toBe("Copy");
    expect(preview.content.querySelector(".mermaid-block .code-copy-btn")).toBeNull();
  });

  it("copies the code and reads Copied! for 1.5 s", async () => {
    const writeText = vi.fn().mockResolvedValue(undefined);
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    const { preview } = makePreview();
    preview.render("```js\nconst a = 1;\n```", "/w");
    const button = preview.content.querySelector<HTMLButtonElement>(".code-copy-btn")!;
    expect(button.getAttribute("aria-label")).toBe("Copy code to clipboard");
    button.click();
    await vi.advanceTimersByTimeAsync(0);
    expect(writeText).toHaveBeenCalledWith("const a = 1;");
    expect(button.textContent).toBe("Copied!");
    await vi.advanceTimersByTimeAsync(1500);
    expect(button.textContent).toBe("Copy");
  });
});

describe("diagrams", () => {
  it.each([
    ["#8b9cf7", 0.15, "#b1c2ff"],
    ["#1f2129", 0.08, "#33353d"],
    ["#1f2129", 0.12, "#3e4048"],
    ["#5b6abf", 0.7, "#ffffff"],
    ["#102030", 0.7, "#c3d3e3"],
  ])("lightenHex(%s, %d) is %s", (colour, amount, expected) => {
    expect(lightenHex(colour, amount)).toBe(expected);
  });

  it("darkenHex clamps at zero", () => {
    expect(darkenHex("#5b6abf", 0.15)).toBe("#354499");
    expect(darkenHex("#102030", 0.15)).toBe("#00000a");
  });

  it("initialises the library in strict mode with the theme's colours", () => {
    const config = diagramConfig({ dark: true, accent: "#8b9cf7", secondaryBackground: "#1f2129" });
    expect(config).toMatchObject({
      startOnLoad: false,
      securityLevel: "strict",
      theme: "dark",
      themeVariables: { primaryColor: "#33353d", primaryBorderColor: "#8b9cf7", edgeLabelBackground: "#3e4048" },
    });
    expect(diagramConfig({ dark: false, accent: "#5b6abf", secondaryBackground: "#f3f2ef" })).toMatchObject({
      theme: "default",
      themeVariables: { lineColor: "#354499", edgeLabelBackground: "#ffffff" },
    });
  });

  it("draws good diagrams and shows a failed one's source as text", async () => {
    const rendered: string[] = [];
    const mermaid: MermaidLike = {
      initialize: vi.fn(),
      render: vi.fn(async (id: string, text: string) => {
        rendered.push(id);
        if (text.includes("broken")) throw new Error("Parse error");
        return {
          svg: '<svg><g class="edgeLabel"><foreignObject width="40" height="20" x="2" y="3"></foreignObject></g></svg>',
        };
      }),
    };
    window.mermaid = mermaid;
    const { preview } = makePreview();
    preview.render("```mermaid\ngraph TD\n```\n\n```mermaid\nbroken <img src=x onerror=alert(1)>\n```", "/w");
    await preview.renderMermaid();
    const [good, bad] = preview.content.querySelectorAll(".mermaid-block");
    expect(good.classList.contains("mermaid-rendered")).toBe(true);
    const label = good.querySelector("foreignObject")!;
    expect(["width", "height", "x", "y"].map((name) => label.getAttribute(name))).toEqual(["56", "28", "-6", "-1"]);
    expect(bad.classList.contains("mermaid-rendered")).toBe(false);
    expect(bad.querySelector("pre.mermaid-error")?.textContent).toBe("broken <img src=x onerror=alert(1)>");
    expect(bad.querySelector("img")).toBeNull();
    expect(rendered[0]).toMatch(/^mermaid-\d+-0$/);
    expect(vi.mocked(mermaid.initialize).mock.calls.at(-1)?.[0]).toMatchObject({ securityLevel: "strict" });
  });
});

describe("a large render from scratch", () => {
  it("is shown whole once whenShown resolves, as printing reads the page itself", async () => {
    const container = document.createElement("div");
    document.body.appendChild(container);
    const tasks: (() => void)[] = [];
    const preview = new Preview(container, (path) => path, {
      wholeChars: 100,
      firstChars: 100,
      batchChars: 100,
      schedule: (task) => tasks.push(task),
    });
    const text = Array.from({ length: 60 }, (_, i) => `## Part ${i}\n\nText of part ${i}.\n`).join("\n");
    preview.render(text, "/w");
    expect(preview.rendering).toBe(true);
    await preview.whenShown();
    expect(preview.rendering).toBe(false);
    expect(preview.content.querySelectorAll("h2")).toHaveLength(60);
  });

  it("asks at once for the formula faces not fetched yet when the text holds math", () => {
    const face = (family: string, status: string) => ({ family, status, load: vi.fn(async () => undefined) });
    const faces = [face('"KaTeX_Main"', "unloaded"), face("KaTeX_Math", "loaded"), face("Outfit", "unloaded")];
    const fonts = Object.getOwnPropertyDescriptor(document, "fonts");
    Object.defineProperty(document, "fonts", { value: faces, configurable: true });
    try {
      const render = (text: string) => {
        const container = document.createElement("div");
        document.body.appendChild(container);
        new Preview(container, (path) => path, { wholeChars: 1000, schedule: () => {} }).render(text, "/w");
      };
      render("Some $x^2$ math.\n");
      render("Plain prose and no math.\n\n".repeat(100));
      // Only a text shown piece by piece, and only when it has math.
      expect(faces.map((f) => f.load.mock.calls.length)).toEqual([0, 0, 0]);
      render("Some $x^2$ math.\n\n".repeat(100));
      expect(faces.map((f) => f.load.mock.calls.length)).toEqual([1, 0, 0]);
    } finally {
      if (fonts) Object.defineProperty(document, "fonts", fonts);
      else delete (document as { fonts?: unknown }).fonts;
    }
  });
});

describe("drawings and their keyframes", () => {
  it("shows drawings without their keyframes, held once by the page, and exports them as drawn", async () => {
    const made =
      "#d{fill:red}@keyframes dash{to{stroke-dashoffset:0;}}#d .edge{stroke:blue}" +
      "@keyframes edge-animation-frame{from{stroke-dashoffset:0;}}";
    // The test DOM's parser drops the text of a style element inside an svg, so the drawing here is HTML.
    window.mermaid = {
      initialize: vi.fn(),
      render: vi.fn(async () => ({ svg: `<div id="d"><style>${made}</style><p>drawn</p></div>` })),
    };
    const { preview } = makePreview();
    preview.render("```mermaid\ngraph TD\n  keyframes-->one\n```\n\n```mermaid\ngraph TD\n  keyframes-->two\n```", "/w");
    await preview.renderMermaid();
    const shownStyles = Array.from(preview.content.querySelectorAll("style"), (style) => style.textContent);
    expect(shownStyles).toEqual(["#d{fill:red}#d .edge{stroke:blue}", "#d{fill:red}#d .edge{stroke:blue}"]);
    const pageStyles = Array.from(document.head.querySelectorAll("style"), (style) => style.textContent).join("\n");
    expect(pageStyles.match(/@keyframes dash\{/g)).toHaveLength(1);
    expect(pageStyles.match(/@keyframes edge-animation-frame\{/g)).toHaveLength(1);
    const exported = document.createElement("div");
    exported.innerHTML = preview.getHtml();
    expect(Array.from(exported.querySelectorAll("style"), (style) => style.textContent)).toEqual([made, made]);
  });
});

describe("diagrams for the exported (light) page", () => {
  afterEach(() => {
    document.documentElement.removeAttribute("data-theme");
    delete window.mermaid;
  });

  // The library draws in the theme it was last given; the drawing names it.
  function themedLibrary(): MermaidLike {
    let theme = "";
    return {
      initialize: vi.fn((config: Record<string, unknown>) => (theme = String(config.theme))),
      render: vi.fn(async (_id: string, text: string) => {
        if (text.includes("broken")) throw new Error("Parse error");
        return { svg: `<svg><text>${theme} ${text}</text></svg>` };
      }),
    };
  }

  it.each([
    ["dark", ["default one", "default two", null]],
    ["light", ["default one", "default two", null]],
  ] as const)("in the %s theme every drawn diagram leaves in the light colours", async (theme, expected) => {
    document.documentElement.setAttribute("data-theme", theme);
    window.mermaid = themedLibrary();
    const container = document.createElement("div");
    const blocks = ["one", "two", "broken"].map((source) => {
      const block = container.appendChild(document.createElement("div"));
      block.className = "mermaid-block";
      block.textContent = source;
      return block;
    });
    await drawDiagrams(blocks, window.mermaid);
    const drawings = await drawingsForLightPage(container);
    expect(drawings.map((drawing) => drawing?.textContent ?? null)).toEqual(expected);
    // In a light theme the shown drawings are those; a dark one keeps its own on screen.
    expect(drawings[0] === blocks[0].querySelector("svg")).toBe(theme === "light");
    expect(blocks[0].querySelector("svg")?.textContent).toBe(`${theme === "dark" ? "dark" : "default"} one`);
  });
});

describe("diagrams drawn ahead", () => {
  it("gives a block shown meanwhile the drawing under way, and a failed one its source", async () => {
    const mermaid: MermaidLike = {
      initialize: vi.fn(),
      render: vi.fn(async (_id: string, text: string) => {
        await new Promise((resolve) => setTimeout(resolve, 5));
        if (text.includes("broken")) throw new Error("Parse error");
        return { svg: `<svg><text>${text.length}</text></svg>` };
      }),
    };
    const sources = ["graph LR\n  ahead-->shown", "broken ahead"];
    const blocks = sources.map((source) => {
      const block = document.createElement("div");
      block.textContent = source;
      return block;
    });
    const ahead = drawAhead(sources, mermaid);
    await new Promise((resolve) => setTimeout(resolve, 1));
    await drawDiagrams(blocks, mermaid);
    await ahead;
    expect(blocks[0].querySelector("svg text")?.textContent).toBe(String(sources[0].length));
    expect(blocks[1].querySelector("pre.mermaid-error")?.textContent).toBe("broken ahead");
    // The good drawing was made once; the failed one is tried again when its block is shown.
    const drawn = vi.mocked(mermaid.render).mock.calls.map((call) => call[1]);
    expect(drawn.filter((text) => text === sources[0])).toHaveLength(1);
  });
});

describe("diagrams and the theme", () => {
  it("draws the shown diagrams again, from their sources, when the theme changes", async () => {
    const mermaid: MermaidLike = {
      initialize: vi.fn(),
      render: vi.fn(async (_id: string, text: string) => ({ svg: `<svg><text>${text.length}</text></svg>` })),
    };
    window.mermaid = mermaid;
    document.documentElement.setAttribute("data-theme", "light");
    const { preview } = makePreview();
    preview.render("```mermaid\ngraph TD\n  A-->B\n```", "/w");
    await preview.renderMermaid();
    expect(vi.mocked(mermaid.initialize).mock.calls.at(-1)?.[0]).toMatchObject({ theme: "default" });

    // Previews of earlier cases redraw their diagrams too, one task per drawing: let them finish.
    let drawnBefore = -1;
    while (drawnBefore !== vi.mocked(mermaid.render).mock.calls.length) {
      drawnBefore = vi.mocked(mermaid.render).mock.calls.length;
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
    document.documentElement.setAttribute("data-theme", "light");
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(vi.mocked(mermaid.render).mock.calls.length).toBe(drawnBefore);
    document.documentElement.setAttribute("data-theme", "dark");
    const redrawn = () => vi.mocked(mermaid.render).mock.calls.slice(drawnBefore).map((call) => call[1]);
    await vi.waitFor(() => expect(redrawn()).toContain("graph TD\n  A-->B"));
    expect(vi.mocked(mermaid.initialize).mock.calls.at(-1)?.[0]).toMatchObject({ theme: "dark" });
    await vi.waitFor(() => expect(preview.content.querySelector(".mermaid-block.mermaid-rendered svg")).not.toBeNull());
    document.documentElement.removeAttribute("data-theme");
  });

  it("draws each pass in its own theme when passes in two themes run at the same moment", async () => {
    // The library reads its one page-wide configuration while it draws, as the real one does.
    let configured = "";
    const mermaid: MermaidLike = {
      initialize: vi.fn((config: Record<string, unknown>) => {
        configured = String(config.theme);
      }),
      render: vi.fn(async () => {
        const atStart = configured;
        await new Promise((resolve) => setTimeout(resolve, 5));
        return { svg: `<svg><text>${atStart}/${configured}</text></svg>` };
      }),
    };
    const pass = (theme: string, sources: string[]) => {
      document.documentElement.setAttribute("data-theme", theme);
      const blocks = sources.map((source) => {
        const block = document.createElement("div");
        block.textContent = source;
        return block;
      });
      return { blocks, drawn: drawDiagrams(blocks, mermaid) };
    };
    // The same sources in both: a drawing in one theme must not be taken for the other's either.
    const sources = ["graph TD\n  both-->themes", "graph LR\n  second"];
    const light = pass("light", sources);
    const ahead = drawAhead(["graph TD\n  ahead"], mermaid);
    const dark = pass("dark", sources);
    await Promise.all([light.drawn, dark.drawn, ahead]);
    const drawnIn = (blocks: HTMLElement[]) => blocks.map((block) => block.querySelector("svg text")?.textContent);
    expect(drawnIn(light.blocks)).toEqual(["default/default", "default/default"]);
    expect(drawnIn(dark.blocks)).toEqual(["dark/dark", "dark/dark"]);
    document.documentElement.removeAttribute("data-theme");
  });
});

describe("link targets", () => {
  it.each([
    ["b.md", { path: "b.md", fragment: null }],
    ["b.md#top", { path: "b.md", fragment: "top" }],
    ["b.md#", { path: "b.md", fragment: null }],
    ["#top", { path: "", fragment: "top" }],
    ["#", { path: "", fragment: null }],
    ["a%20b.md#x%20y", { path: "a b.md", fragment: "x y" }],
    ["100%.md#50%", { path: "100%.md", fragment: "50%" }],
    ["b.md?raw=1#top", { path: "b.md", fragment: "top" }],
    ["b.md#top#again", { path: "b.md", fragment: "top#again" }],
  ])("%s", (href, target) => {
    expect(parseLinkTarget(href)).toEqual(target);
  });
});

describe("links", () => {
  function setup(activePath: string | null) {
    const { container } = makePreview();
    const actions = {
      openExternal: vi.fn().mockResolvedValue(undefined),
      activeFilePath: () => activePath,
      openFile: vi.fn(async () => true),
      whenPreviewShown: vi.fn(async () => {}),
    } satisfies PreviewLinkActions;
    setupPreviewLinks(container, actions);
    const click = (href: string) => {
      const anchor = document.createElement("a");
      anchor.setAttribute("href", href);
      container.querySelector(".preview-content")!.appendChild(anchor);
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      anchor.dispatchEvent(event);
      return event;
    };
    return { actions, click };
  }

  it("opens web links outside and cancels the navigation", () => {
    const { actions, click } = setup("/w/a.md");
    const event = click("https://example.org/x");
    expect(event.defaultPrevented).toBe(true);
    expect(actions.openExternal).toHaveBeenCalledWith("https://example.org/x");
  });

  it.each([
    ["sibling file", "b.md", "/w/doc/b.md"],
    ["parent folder", "../notes/c.MARKDOWN", "/w/notes/c.MARKDOWN"],
    ["a percent-encoded folder name", "target%20dir/moved.md", "/w/doc/target dir/moved.md"],
    ["encoded non-ASCII and a literal percent", "caf%C3%A9/100%.md", "/w/doc/caf\u00e9/100%.md"],
    ["an invalid encoding taken as written", "100%.md", "/w/doc/100%.md"],
  ])("opens a relative Markdown link: %s", (_name, href, opened) => {
    const { actions, click } = setup("/w/doc/a.md");
    click(href);
    expect(actions.openFile).toHaveBeenCalledWith(opened);
  });

  it.each([
    ["a plain-text file", "/w/a.md", "notes.txt"],
    ["a mail link", "/w/a.md", "mailto:me@example.org"],
    ["any link in a gist tab", "gist://abc/a.md", "b.md"],
    ["no active tab", null, "b.md"],
  ])("ignores %s", (_name, active, href) => {
    const { actions, click } = setup(active);
    click(href);
    expect(actions.openFile).not.toHaveBeenCalled();
    expect(actions.openExternal).not.toHaveBeenCalled();
  });

  it.each([
    ["a heading of a sibling file", "tutorial.md#top", "/w/doc/tutorial.md", "top"],
    ["a heading in a parent folder's file", "../guide/other.md#some-heading", "/w/guide/other.md", "some-heading"],
    ["a file named with ./", "./other.md#part-2", "/w/doc/other.md", "part-2"],
    ["an encoded name and heading", "my%20notes.md#caf%C3%A9", "/w/doc/my notes.md", "caf\u00e9"],
    ["a query before the heading", "other.md?plain=1#intro", "/w/doc/other.md", "intro"],
  ])("opens %s and scrolls its preview there once shown", async (_name, href, opened, id) => {
    const { actions, click } = setup("/w/doc/a.md");
    const heading = document.createElement("h2");
    heading.id = id;
    heading.scrollIntoView = vi.fn();
    actions.openFile.mockImplementation(async () => {
      document.querySelector(".preview-content")!.appendChild(heading);
      return true;
    });
    click(href);
    expect(actions.openFile).toHaveBeenCalledWith(opened);
    await vi.waitFor(() => expect(heading.scrollIntoView).toHaveBeenCalledWith({ behavior: "auto" }));
    expect(actions.whenPreviewShown).toHaveBeenCalled();
  });

  it("scrolls to a heading for a fragment link", () => {
    const { click } = setup("/w/a.md");
    const heading = document.createElement("h2");
    heading.id = "images";
    const scrolled = vi.fn();
    heading.scrollIntoView = scrolled;
    document.querySelector(".preview-content")!.appendChild(heading);
    click("#images");
    expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth" });
  });
});

describe("split-view scroll coupling", () => {
  function pane() {
    let report: (line: number) => void = () => undefined;
    return {
      onScroll: (callback: (line: number) => void) => {
        report = callback;
      },
      scrollToLine: vi.fn(),
      report: (line: number) => report(line),
    };
  }

  function coupled() {
    const editor = pane();
    const preview = pane();
    const state = { viewMode: "split" };
    const frames: (() => void)[] = [];
    setupSplitScrollSync(editor, preview, state, (callback) => frames.push(callback));
    const frame = () => frames.splice(0).forEach((run) => run());
    return { editor, preview, state, frame };
  }

  it("moves the other pane only in the split view and swallows its echo for two frames", () => {
    const { editor, preview, state, frame } = coupled();
    editor.report(12);
    expect(preview.scrollToLine).toHaveBeenCalledWith(12);
    preview.report(12.4);
    frame();
    preview.report(12.4);
    expect(editor.scrollToLine).not.toHaveBeenCalled();
    frame();
    preview.report(20.5);
    expect(editor.scrollToLine).toHaveBeenCalledWith(20.5);

    frame();
    frame();
    state.viewMode = "edit";
    editor.report(3);
    expect(preview.scrollToLine).toHaveBeenCalledTimes(1);
  });

  it("swallows a late echo that names the line the pane was moved to, and follows the pane once it is scrolled on", () => {
    const { editor, preview, frame } = coupled();
    preview.report(1275);
    expect(editor.scrollToLine).toHaveBeenCalledWith(1275);
    // The frames ran before the editor's scroll events came, as on a loaded machine.
    frame();
    frame();
    editor.report(1275.04);
    editor.report(1275);
    expect(preview.scrollToLine).not.toHaveBeenCalled();
    editor.report(1290);
    expect(preview.scrollToLine).toHaveBeenCalledWith(1290);
    // The editor leads now: the preview's answer to that move is its echo, the editor's own reports are not.
    frame();
    frame();
    preview.report(1290);
    editor.report(1275);
    expect(editor.scrollToLine).toHaveBeenCalledTimes(1);
    expect(preview.scrollToLine).toHaveBeenLastCalledWith(1275);
  });

  it("never holds back the pane that leads, so its last scroll is followed", () => {
    const { editor, preview, frame } = coupled();
    editor.report(12);
    frame();
    editor.report(13);
    editor.report(14.25);
    expect(preview.scrollToLine.mock.calls).toEqual([[12], [13], [14.25]]);
    // The first move's two frames are over, the last one's are not: its echo is still swallowed.
    frame();
    preview.report(14.2);
    expect(editor.scrollToLine).not.toHaveBeenCalled();
    frame();
    preview.report(30);
    expect(editor.scrollToLine).toHaveBeenCalledWith(30);
  });
});
