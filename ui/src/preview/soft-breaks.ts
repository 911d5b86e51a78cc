// Soft wrap opportunities in very long words of the preview. A word too long for its line is
// wrapped anywhere, but the web view looks for a break from each line's start to the word's end
// first, across every element the word runs through: a "word" of 25,000 emphasised letters took
// 6 s to lay out, 0.3 s with a <wbr> every thousand characters. A <wbr> changes nothing of the
// text (copying, search, exports), only where such a word breaks: at most a line in ten ends a
// little short.
import { longWordCuts, MAX_UNBROKEN_CHARS } from "../common/text-utils";

/** Elements that flow inside a line: a word runs on through them. */
const INLINE_ELEMENTS = new Set([
  "a", "abbr", "b", "bdi", "bdo", "cite", "code", "data", "del", "dfn", "em", "font", "i", "ins", "kbd", "mark",
  "q", "s", "samp", "small", "span", "strike", "strong", "sub", "sup", "time", "tt", "u", "var",
]);
/** Where text does not wrap at all (code blocks), or lays itself out (math, drawings). */
const LEFT_ALONE = "pre, svg, math, .katex, .katex-display";

/** Puts a <wbr> into every word of `root` each MAX_UNBROKEN_CHARS characters. */
export function breakLongWords(root: DocumentFragment | Element): void {
  if ((root.textContent?.length ?? 0) <= MAX_UNBROKEN_CHARS) return;
  const walker = document.createTreeWalker(root, NodeFilter.SHOW_ELEMENT | NodeFilter.SHOW_TEXT, {
    acceptNode: (node) =>
      node instanceof Element && node.matches(LEFT_ALONE) ? NodeFilter.FILTER_REJECT : NodeFilter.FILTER_ACCEPT,
  });
  const planned: [Text, number[]][] = [];
  // Characters of the word running through the text so far.
  let run = 0;
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    if (node instanceof Element) {
      if (!INLINE_ELEMENTS.has(node.localName)) run = 0;
      continue;
    }
    const text = node as Text;
    const cuts: number[] = [];
    run = longWordCuts(text.data, run, cuts);
    if (cuts.length > 0) planned.push([text, cuts]);
  }
  // Split after the walk, which splitting would disturb.
  for (const [text, cuts] of planned) breakAt(text, cuts);
}

/** Replaces `text` with its parts between `cuts`, a <wbr> between each two. */
function breakAt(text: Text, cuts: number[]): void {
  const data = text.data;
  const parts: Node[] = [];
  let from = 0;
  for (const cut of cuts) {
    if (cut > from) parts.push(document.createTextNode(data.slice(from, cut)));
    parts.push(document.createElement("wbr"));
    from = cut;
  }
  parts.push(document.createTextNode(data.slice(from)));
  text.replaceWith(...parts);
}
