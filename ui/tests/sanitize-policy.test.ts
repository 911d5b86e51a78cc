// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { actingParts, hostileDocuments, KATEX_FORMULAS, KEPT_CASES } from "../bench/sanitizer-cases";
import { convertMarkdown, renderMarkdownHtml } from "../src/preview/markdown-renderer";
import { policyKeeps } from "../src/preview/sanitize-policy";
import { makePreview } from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

function parsed(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  return host;
}

/** The two ways a document is sanitised: the page's preview (fragments, block by block) and the HTML the converter answers. */
const RENDERS: [string, (markdown: string) => HTMLElement][] = [
  [
    "the preview",
    (markdown) => {
      const preview = makePreview();
      preview.render(markdown, "/w");
      return preview.content;
    },
  ],
  ["the converted HTML", (markdown) => parsed(renderMarkdownHtml(markdown))],
];

function commentsIn(root: Node): Comment[] {
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_COMMENT);
  const found: Comment[] = [];
  while (walker.nextNode()) found.push(walker.currentNode as Comment);
  return found;
}

describe.each(RENDERS)("a document's markup that could act, in %s", (_render, render) => {
  it.each(hostileDocuments())("$name: nothing that acts is left", ({ markdown, text }) => {
    const shown = render(markdown);
    expect(actingParts(shown)).toEqual([]);
    if (text !== undefined) expect(shown.textContent).toContain(text);
  });
});

describe("task boxes", () => {
  it("are only the converter's: a document's own checkbox does not count among them", () => {
    const preview = makePreview();
    const toggles: [number, boolean][] = [];
    preview.onCheckboxToggle((index, checked) => toggles.push([index, checked]));
    preview.render('<input type="checkbox"> stray\n\n- [ ] one <input type="checkbox">\n- [x] two\n- [ ] three\n', "/w");
    const boxes = Array.from(preview.content.querySelectorAll<HTMLInputElement>("input"));
    expect(boxes.map((box) => [box.type, box.checked, box.disabled])).toEqual([
      ["checkbox", false, false],
      ["checkbox", true, false],
      ["checkbox", false, false],
    ]);
    boxes[2].checked = true;
    boxes[2].dispatchEvent(new Event("change"));
    expect(toggles).toEqual([[2, true]]);
  });

  it("show no mark, and the HTML handed out has them disabled", () => {
    const preview = makePreview();
    preview.render("- [ ] one\n- [x] two\n", "/w");
    expect(commentsIn(preview.content)).toEqual([]);
    expect(Array.from(preview.content.querySelector("input")!.attributes, (attribute) => attribute.name)).toEqual(["type"]);
    const copy = parsed(preview.getHtml());
    expect(Array.from(copy.querySelectorAll("input"), (box) => box.disabled)).toEqual([true, true]);
  });

  it("keep working after an edit that converts only the edited block", () => {
    const preview = makePreview();
    const text = "# Tasks\n\n- [ ] one\n- [x] two\n\nAfter.\n";
    preview.render(text, "/w");
    const heading = preview.content.querySelector("h1");
    preview.render(text.replace("After.", "After, edited.\n\n- [ ] three"), "/w");
    expect(preview.content.querySelector("h1")).toBe(heading);
    expect(Array.from(preview.content.querySelectorAll<HTMLInputElement>("input"), (box) => [box.checked, box.disabled])).toEqual([
      [false, false],
      [true, false],
      [false, false],
    ]);
    expect(commentsIn(preview.content)).toEqual([]);
  });

  it.each([
    ["a copy of a box's mark after a document's own checkbox", "<input type=\"checkbox\"><!--task-box -->\n\n- [ ] real\n"],
    ["a document's checkbox as a list item's first markup", "- <input type=\"checkbox\" checked> fake\n- [ ] real\n"],
  ])("cannot be forged with %s", (_name, markdown) => {
    const shown = parsed(renderMarkdownHtml(markdown));
    expect(shown.querySelectorAll("input")).toHaveLength(1);
    expect(shown.querySelector("input")?.closest("li")?.textContent?.trim()).toBe("real");
  });
});

describe.each(RENDERS)("GitHub-flavoured Markdown in %s", (_render, render) => {
  it.each(KEPT_CASES)("keeps $name", ({ markdown, kept }) => {
    const shown = render(markdown);
    const missing = kept.filter((selector) => shown.querySelector(selector) === null);
    expect(missing).toEqual([]);
  });
});

/**
 * The converter's markup for `markdown` before and after sanitising, alike but for the
 * task boxes' marks and what the test DOM cannot show: it parses MathML as HTML (the
 * sanitiser then rightly drops it), so KaTeX's MathML copy is emptied on both sides; the
 * real web view compares it too (bench/sanitizer-page.ts).
 */
function convertedAndShown(markdown: string): [string, string] {
  const converted = parsed(convertMarkdown(markdown));
  const shown = parsed(renderMarkdownHtml(markdown));
  for (const host of [converted, shown]) for (const mathml of host.querySelectorAll(".katex-mathml")) mathml.replaceChildren();
  for (const mark of commentsIn(converted)) {
    expect(mark.data).toMatch(/^task-box [0-9a-f]{32}$/);
    mark.remove();
  }
  return [converted.innerHTML, shown.innerHTML];
}

describe("the converter's own markup passes unchanged", () => {
  it.each([
    ...KEPT_CASES.map(({ name, markdown }): [string, string] => [name, markdown]),
    ["every alert", ["NOTE", "TIP", "IMPORTANT", "WARNING", "CAUTION"].map((kind) => `> [!${kind}]\n> Text.\n`).join("\n")],
    ["math of every kind KaTeX writes", KATEX_FORMULAS.map((tex) => `$${tex}$\n\n$$\n${tex}\n$$\n`).join("\n")],
  ])("%s", (_name, markdown) => {
    const [converted, shown] = convertedAndShown(markdown);
    expect(shown).toBe(converted);
  });
});

/** Every element of `root` with the namespace it has in a browser (the test DOM parses MathML as HTML). */
function elementsWithNamespace(root: Element): [Element, "html" | "svg" | "math"][] {
  return Array.from(root.querySelectorAll("*"), (element) => {
    if (element.closest("svg")) return [element, "svg"];
    return [element, element.closest("math") ? "math" : "html"];
  });
}

describe("KaTeX's MathML", () => {
  it("uses only elements and attributes the policy keeps", () => {
    const rendered = parsed(KATEX_FORMULAS.map((tex) => convertMarkdown(`$$\n${tex}\n$$\n`)).join(""));
    const dropped: string[] = [];
    for (const [element, namespace] of elementsWithNamespace(rendered)) {
      if (!element.closest(".katex-mathml")) continue;
      if (!policyKeeps(namespace, element.localName)) dropped.push(element.localName);
      for (const { name } of Array.from(element.attributes)) {
        if (!policyKeeps(namespace, element.localName, name)) dropped.push(`${element.localName}[${name}]`);
      }
    }
    expect(rendered.querySelector(".katex-mathml annotation[encoding='application/x-tex']")).not.toBeNull();
    expect(dropped).toEqual([]);
  });
});
