// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Preview, PREVIEW_FAILURE_TEXT } from "../src/preview";
import { BlockPreview } from "../src/preview/block-render";
import { cleanPageAfterEach, makePreview } from "./helpers/preview-pane";

cleanPageAfterEach();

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
