// @vitest-environment happy-dom
// KaTeX, highlight.js and the emoji table arrive only when a document first needs them, the
// Markdown converter (with the sanitiser and the converter's extensions) after the first frame. A
// render asked for before then must end showing exactly what it shows with them there, and
// emoji completion must answer on its first use. Each test takes fresh copies of the modules,
// so nothing is loaded yet (the shared test set-up loads everything in its own copies).
import { EditorState } from "@codemirror/state";
import { CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

type PreviewModule = typeof import("../src/preview");
type LoaderModule = typeof import("../src/common/library-loader");

let previewModule: PreviewModule;
let loader: LoaderModule;

beforeEach(async () => {
  vi.resetModules();
  loader = await import("../src/common/library-loader");
  previewModule = await import("../src/preview");
});

afterEach(() => {
  document.body.replaceChildren();
});

function makePreview(): InstanceType<PreviewModule["Preview"]> {
  const container = document.createElement("div");
  document.body.appendChild(container);
  return new previewModule.Preview(container, (path) => `asset://localhost/${encodeURIComponent(path)}`);
}

/** The shown markup, KaTeX's MathML copy emptied (the test DOM's parser mangles it; see preview-incremental). */
function shown(content: HTMLElement): string {
  const copy = content.cloneNode(true) as HTMLElement;
  for (const mathml of copy.querySelectorAll(".katex-mathml")) mathml.replaceChildren();
  return copy.innerHTML;
}

const MATH = "# Sums\n\nInline $a^2 + b^2$ and\n\n$$\n\\sum_{k=1}^n k\n$$\n";
const CODE = "Code:\n\n```js\nconst answer = 42;\n```\n";
const EMOJI = "Nice :smile: work\n";
const PLAIN = "# Plain\n\nNo math, no fences, no short names: just `code` and 5 < 6.\n";
// What the converter's extensions and the sanitiser add or take away.
const CONVERTED = "> [!NOTE]\n> Heads up[^1].\n\n[^1]: A note.\n\n<img src=x onerror=alert(1)>\n";

describe("a render asked for before its library has arrived", () => {
  it.each([
    ["math", MATH, ".katex", () => loader.katexLibrary],
    ["highlighted code", CODE, ".hljs-keyword", () => loader.highlightLibrary],
    ["an emoji", EMOJI, ".emoji", () => loader.emojiLibrary],
    ["plain Markdown", PLAIN, "h1", () => loader.markdownLibrary],
    ["an alert, a footnote and sanitised HTML", CONVERTED, ".markdown-alert [data-footnote-ref]", () => loader.markdownLibrary],
  ])("shows %s once it is there, as a render with the library does", async (_name, text, selector, library) => {
    const preview = makePreview();
    expect(library().loaded).toBeUndefined();
    preview.render(text, "/w");
    // Never the text without the library: nothing is shown until it has come.
    expect(preview.content.innerHTML).toBe("");
    await preview.whenShown();
    expect(library().loaded).toBeDefined();
    expect(preview.content.querySelector(selector)).not.toBeNull();
    const fresh = makePreview();
    fresh.render(text, "/w");
    expect(shown(preview.content)).toBe(shown(fresh.content));
  });

  it("shows only the newest text asked for meanwhile", async () => {
    const preview = makePreview();
    preview.render(`${MATH}first`, "/w");
    preview.render(`${MATH}second`, "/w");
    preview.scheduleRender(`${MATH}third`, "/w");
    await preview.whenShown();
    await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
    await preview.whenShown();
    expect(preview.content.textContent).toContain("third");
    expect(preview.content.textContent).not.toContain("second");
  });

  it("shows a text that needs only the converter once it is there, fetching nothing else", async () => {
    const preview = makePreview();
    preview.render(PLAIN, "/w");
    await preview.whenShown();
    expect(preview.content.querySelector("h1")?.textContent).toBe("Plain");
    for (const library of [loader.katexLibrary, loader.highlightLibrary, loader.emojiLibrary]) {
      expect(library.loaded).toBeUndefined();
    }
  });

  it("lets the frame already due be drawn before it renders what it waited for", async () => {
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
    try {
      const preview = makePreview();
      preview.render(PLAIN, "/w");
      await loader.markdownLibrary.load();
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(preview.content.innerHTML).toBe("");
      expect(frames).toHaveLength(1);
      frames.shift()!(performance.now());
      await preview.whenShown();
      expect(preview.content.querySelector("h1")?.textContent).toBe("Plain");
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("shows at once a text whose libraries are all there", async () => {
    await loader.markdownLibrary.load();
    const preview = makePreview();
    preview.render(PLAIN, "/w");
    expect(preview.content.querySelector("h1")?.textContent).toBe("Plain");
  });

  it("shows nothing when the preview was cleared while it waited", async () => {
    const preview = makePreview();
    preview.render(MATH, "/w");
    preview.clear();
    await Promise.all([loader.katexLibrary.load(), loader.markdownLibrary.load()]);
    await preview.whenShown();
    expect(preview.content.innerHTML).toBe("");
  });
});

describe("a library whose fetch fails", () => {
  it("is tried again on the next load, and renders stop waiting for it", async () => {
    let calls = 0;
    const library = new loader.LazyLibrary(async () => {
      calls += 1;
      if (calls === 1) throw new Error("chunk missing");
      return "there";
    });
    await expect(library.load()).rejects.toThrow("chunk missing");
    expect(library.failed).toBe(true);
    await expect(library.load()).resolves.toBe("there");
    expect(library.loaded).toBe("there");
    expect(library.failed).toBe(false);
    expect(calls).toBe(2);
  });
});

describe("KaTeX's stylesheet", () => {
  it("comes with the library, ahead of the page's own styles, and is not put in twice", async () => {
    // Earlier copies of the modules have put theirs in already.
    document.head.querySelectorAll('link[rel="stylesheet"]').forEach((link) => link.remove());
    const pageStyles = document.createElement("link");
    pageStyles.rel = "stylesheet";
    pageStyles.href = "index.css";
    document.head.append(pageStyles);
    try {
      await loader.katexLibrary.load();
      await loader.katexLibrary.load();
      const sheets = [...document.head.querySelectorAll('link[rel="stylesheet"]')].map((link) => link.getAttribute("href"));
      expect(sheets).toEqual(["katex.css", "index.css"]);
    } finally {
      document.head.querySelectorAll('link[rel="stylesheet"]').forEach((link) => link.remove());
    }
  });
});

describe("emoji completion's first use", () => {
  it("answers with the whole table once it has arrived", async () => {
    const { emojiCompletions } = await import("../src/editor/editor-completions");
    const state = EditorState.create({ doc: "hi :smi" });
    const answer = emojiCompletions(new CompletionContext(state, state.doc.length, false));
    expect(answer).toBeInstanceOf(Promise);
    const result = (await answer) as CompletionResult;
    expect(result.from).toBe(3);
    expect(result.options.find((option) => option.label === ":smile:")).toMatchObject({ apply: "😄" });
    // Later uses answer at once.
    const again = emojiCompletions(new CompletionContext(state, state.doc.length, false));
    expect(again).not.toBeInstanceOf(Promise);
  });
});

describe("the math pre-pass across KaTeX's arrival", () => {
  it("renders the same text again once KaTeX is there, rather than reusing prose rendered without it", async () => {
    const { MathPrePass } = await import("../src/preview/math");
    const pass = new MathPrePass();
    expect(pass.render(MATH).text).not.toContain("katex");
    await loader.katexLibrary.load();
    const after = pass.render(MATH).text;
    expect(after).toContain('class="katex"');
    expect(after).toBe(new MathPrePass().render(MATH).text);
  });
});
