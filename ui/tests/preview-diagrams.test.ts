// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from "vitest";
import { darkenHex, diagramConfig, drawAhead, drawDiagrams, drawingsForLightPage, lightenHex, type MermaidLike } from "../src/preview/diagrams";
import { cleanPageAfterEach, makePreview } from "./helpers/preview-pane";

cleanPageAfterEach();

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

  it("a diagram the pane draws a copy of leaves in the light colours as well", async () => {
    document.documentElement.setAttribute("data-theme", "dark");
    window.mermaid = themedLibrary();
    const { preview } = makePreview();
    preview.render("# Diagram\n\n```mermaid\ngraph one\n```\n", "/w");
    await preview.renderMermaid();
    expect(preview.content.querySelector(".mermaid-block svg")?.textContent).toBe("dark graph one");
    const drawings = await drawingsForLightPage(preview.root);
    expect(drawings.map((drawing) => drawing?.textContent ?? null)).toEqual(["default graph one"]);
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

    // Previews of earlier cases redraw their diagrams too, one task per drawing, each after a
    // frame: let them finish (no drawing over a few frames' time).
    let drawnBefore = -1;
    for (let still = 0; still < 3; ) {
      const drawn = vi.mocked(mermaid.render).mock.calls.length;
      still = drawn === drawnBefore ? still + 1 : 0;
      drawnBefore = drawn;
      await new Promise((resolve) => setTimeout(resolve, 20));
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
