// Which converted blocks the page's HTML parser ends where it began. Each
// "true" case is markup the parser keeps to its block; each "false" case is
// one whose effect can reach the blocks after it (an element or comment left
// open, a formatting element opened again later, text read raw) or whose
// handling the model does not follow (it closes or moves elements of its own
// accord): those blocks are rendered with the whole text.
import { describe, expect, it } from "vitest";
import { blockReach, HtmlFollower } from "../src/preview/html-reach";

describe("blockReach", () => {
  it.each([
    ["balanced inline tags", "<p>Press <kbd>Ctrl</kbd>+<b>S</b><br>now</p>\n", true],
    ["void tags, self-closing or not", '<p><img src="a.png" alt="a"><br/><wbr><input type="checkbox"></p>\n', true],
    ["a folded section in one block", "<details><summary>S</summary>\nfolded <code>x</code>\n</details>\n", true],
    ["a centred paragraph holding an image", '<p align="center">\n  <img src="logo.png">\n</p>\n', true],
    ["attribute values holding > and quotes", '<p><span title="a > b" data-x=\'"\'>x</span></p>\n', true],
    ["a closed comment", "<p>a <!-- c --> b</p>\n", true],
    ["a comment closed the short way", "<p>a <!--> b</p>\n", true],
    ["a table written whole, its body implied", "<table>\n<tr><td>x</td></tr>\n</table>\n", true],
    ["MathML and SVG as KaTeX writes them",
      '<p><span class="katex"><math xmlns="http://www.w3.org/1998/Math/MathML"><semantics><mrow><mi>x</mi><mo>+</mo></mrow>' +
      '<annotation encoding="application/x-tex">x+</annotation></semantics></math><svg width="1em" viewBox="0 0 10 10">' +
      "<path d='M0 0'/></svg></span></p>\n", true],
    ["a less-than sign that opens nothing", "<p>a < b and a <3</p>\n", true],
    ["an element left open", '<div align="center">\n', false],
    ["a closing tag of an element opened before", "</div>\n", false],
    ["misnested formatting elements", "<p><b><i>a</b></i></p>\n", false],
    ["a formatting element the paragraph's end leaves to be opened again", "<p><b>a</p>\n", false],
    ["an unclosed comment", "<p>a <!-- x</p>\n", false],
    ["a comment the parser ends at --!>, not where the converter does", "<p>a <!-- x --!> y</p>\n", true],
    ["an element that makes the rest text", "<p>a <plaintext></p>\n", false],
    ["raw-text elements", "<p>a <textarea>x</textarea></p>\n", false],
    ["a paragraph closed by a block inside it", "<p>a <div>x</div></p>\n", false],
    ["a table with stray text the parser moves out", "<table>\nstray<tr><td>x</td></tr>\n</table>\n", false],
    ["a table left open", "<table><tr><td>x\n", false],
    ["a cell outside a row", "<table><td>x</td></table>\n", false],
    ["a link inside a link", '<p><a href="a"><a href="b">x</a></a></p>\n', false],
    ["a list item closing the one open", "<ul>\n<li><div><li>x</li></div></li>\n</ul>\n", false],
    ["a block leaving foreign content", "<p><svg><div>x</div></svg></p>\n", false],
    ["an element of the head", '<link rel="stylesheet" href="a.css">\n', false],
    ["a named image, which the sanitiser's checks of names can see", '<p><img name="logo" src="a.png"></p>\n', false],
    ["a declaration", "<!DOCTYPE html>\n", false],
    ["a tag the text ends inside", '<p><span title="x></p>\n', false],
  ])("%s", (_name, html, within) => {
    expect(blockReach(html).within).toBe(within);
  });

  it("tells a leading comment from one after the block's first element", () => {
    expect(blockReach("<!-- a -->\n")).toEqual({ within: true, opensBody: false, startSensitive: true });
    expect(blockReach("<!-- a --><div>x</div>\n")).toEqual({ within: true, opensBody: true, startSensitive: true });
    expect(blockReach("<div>x</div><!-- a -->\n")).toEqual({ within: true, opensBody: true, startSensitive: false });
  });

  it.each([
    // What the parser finds searching down a deep stack of open elements, where each start tag looks.
    ["a paragraph open below many inline elements, closed by a block", `<p>${"<span>".repeat(300)}<div>`, false],
    ["a list item closed by another through many divs", `<ul><li>${"<div>".repeat(300)}<li>x</li>${"</div>".repeat(300)}</li></ul>\n`, false],
    ["a list item inside a section, which ends the search", `<ul><li><section><ul><li>x</li></ul></section></li></ul>\n`, true],
    ["a link inside a link far below it", `<p><a href="a">${"<span>".repeat(300)}<a href="b">`, false],
    ["deep nesting closed again", `${"<div>".repeat(2000)}x${"</div>".repeat(2000)}\n`, true],
  ])("%s", (_name, html, within) => {
    expect(blockReach(html).within).toBe(within);
  });
});

describe("HtmlFollower", () => {
  const samples = [
    '<p><span title="a > b">x</span> <!-- c --> <br/><img src="a.png"></p>\n',
    "<table>\n<tr><td>x</td></tr>\n</table>\n",
    "<p>a <!-- x --!> y</p>\n",
    "<p>a < b</p>\n<",
    '<div align="center">\n<p>open',
    "<p>a <!-- x</p>\n",
  ];

  it("gives the same verdict read in two pieces, cut anywhere, as read whole", () => {
    for (const html of samples) {
      for (let cut = 0; cut <= html.length; cut++) {
        const follower = new HtmlFollower();
        follower.read(html.slice(0, cut));
        follower.read(html.slice(cut));
        expect(follower.within, `${JSON.stringify(html)} cut at ${cut}`).toBe(blockReach(html).within);
      }
    }
  });

  it("knows the open elements as written, and where a slice may end", () => {
    const follower = new HtmlFollower(Infinity, (name) => name !== "li");
    const html = '<div class="a">\n<ul>\n<li>one</li>\n<li>two <b>bold</b></li>\n';
    let at = follower.read(html, 0, 3);
    // Three start tags read, it stops in front of the next tag, inside an item, where no slice may end.
    expect(html.slice(at)).toMatch(/^<\/li>/);
    expect(follower.openElements.map((element) => element.tag)).toEqual(['<div class="a">', "<ul>", "<li>"]);
    expect(follower.atCut).toBe(false);
    at = follower.read(html, at);
    expect(at).toBe(html.length);
    expect(follower.openElements.map((element) => element.name)).toEqual(["div", "ul"]);
    expect(follower.atCut).toBe(true);
  });

  it("stops following below its depth limit, and at markup the model does not follow", () => {
    const deep = new HtmlFollower(256);
    const html = "<div>".repeat(300);
    const at = deep.read(html);
    expect(deep.following).toBe(false);
    expect(at).toBe("<div>".length * 256);
    const lost = new HtmlFollower();
    expect(lost.read("<p>a<div>b</div>")).toBe("<p>a".length);
    expect(lost.following).toBe(false);
  });
});
