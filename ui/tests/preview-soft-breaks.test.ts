import { describe, expect, it } from "vitest";
import { breakLongWords } from "../src/preview/soft-breaks";
import { MAX_UNBROKEN_CHARS } from "../src/common/text-utils";

/** `html` as a fragment with its long words broken: the HTML it becomes, and its text. */
function broken(html: string): { html: string; text: string; breaks: number } {
  const template = document.createElement("template");
  template.innerHTML = html;
  const before = template.content.textContent;
  breakLongWords(template.content);
  const holder = document.createElement("div");
  holder.append(template.content);
  expect(holder.textContent).toBe(before);
  return { html: holder.innerHTML, text: holder.textContent ?? "", breaks: holder.querySelectorAll("wbr").length };
}

/** The longest run of characters without a blank, a <wbr> or a block's edge in `html` (inline tags ignored). */
function longestUnbroken(html: string): number {
  const flow = html.replace(/<wbr>|<\/?(p|td|tr|tbody|table)>/g, " ").replace(/<[^>]*>/g, "");
  return Math.max(...flow.split(/\s/).map((word) => word.length));
}

const N = MAX_UNBROKEN_CHARS;

describe("soft wrap opportunities in very long words", () => {
  it.each([
    { name: "a word of one text node", html: `<p>${"a".repeat(2 * N + 10)}</p>`, breaks: 2 },
    { name: "a word running through inline elements", html: `<p>${"<em>a</em>b".repeat(N + 5)}</p>`, breaks: 2 },
    { name: "a word through links and code", html: `<p>${'<a href="#x">ab</a><code>c</code>'.repeat(N)}</p>`, breaks: 2 },
    { name: "words of ordinary length", html: `<p>${"word ".repeat(3 * N)}</p>`, breaks: 0 },
    { name: "a word just as long as allowed", html: `<p>${"a".repeat(N)}</p>`, breaks: 0 },
    { name: "long words each in a block of its own", html: `<p>${"a".repeat(N - 1)}</p><p>${"b".repeat(N - 1)}</p>`, breaks: 0 },
    { name: "a long word in a table cell", html: `<table><tr><td>${"a".repeat(N + 1)}</td><td>b</td></tr></table>`, breaks: 1 },
  ])("$name", ({ html, breaks }) => {
    const result = broken(html);
    expect(result.breaks).toBe(breaks);
    expect(longestUnbroken(result.html)).toBeLessThanOrEqual(N);
  });

  it.each([
    { name: "a code block", html: `<pre><code>${"a".repeat(3 * N)}</code></pre>` },
    { name: "math", html: `<p><span class="katex">${"<span>x</span>".repeat(2 * N)}</span></p>` },
    { name: "a drawing", html: `<svg><text>${"a".repeat(3 * N)}</text></svg>` },
  ])("leaves $name as it is", ({ html }) => {
    expect(broken(html).breaks).toBe(0);
  });

  it("counts a word on across the elements it runs through, not from each", () => {
    const { html } = broken(`<p>${"a".repeat(N - 10)}<strong>${"b".repeat(20)}</strong></p>`);
    expect(html).toBe(`<p>${"a".repeat(N - 10)}<strong>${"b".repeat(10)}<wbr>${"b".repeat(10)}</strong></p>`);
  });
});
