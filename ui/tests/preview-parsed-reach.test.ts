// Which blocks the page's own parser, asked where the markup model gives up,
// ends where they began. A "within" block's nodes are the same whatever comes
// before or after it; any other is rendered with the blocks after it.
import { describe, expect, it } from "vitest";
import { MAX_PARSED_CHARS, parsedReach } from "../src/preview/parsed-reach";

describe("parsedReach", () => {
  it.each([
    ["a table with a row closed twice", "<table>\n  <tr><th>a</th></tr>\n  </tr>\n  <tr><td>b</td></tr>\n</table>\n", true],
    ["balanced tags ending in text", "<div>a</div>\ntext after\n", true],
    ["an element left open", '<div align="center">\n', false],
    ["a paragraph left open", "<p>a\n", false],
    ["a formatting element left open", "<b>bold\n", false],
    ["a table left open", "<table><tr><td>x\n", false],
    ["an unclosed comment", "<p>a</p><!-- x\n", false],
    ["foreign content left open", "<svg><g>\n", false],
    ["a raw-text element left open", "<textarea>x\n", false],
    ["a form closed by another element's end tag", "<div><form></div>\n", false],
    ["the body's end tag", "<p>a</p></body>\n", false],
    // Past the size the parser is asked about, a balanced block is left to the run it starts.
    ["balanced tags just within the size asked about", `<div>${"a".repeat(MAX_PARSED_CHARS - 12)}</div>\n`, true],
    ["balanced tags past the size asked about", `<div>${"a".repeat(MAX_PARSED_CHARS)}</div>\n`, false],
  ])("%s", (_name, html, within) => {
    expect(parsedReach(html).within).toBe(within);
  });

  it.each([
    ["an element", "<div>a</div>\n", { opensBody: true, startSensitive: false }],
    ["text alone", "words\n", { opensBody: true, startSensitive: false }],
    ["a comment before an element", "<!-- c -->\n<div>a</div>\n", { opensBody: true, startSensitive: true }],
    ["whitespace alone", "\n  \n", { opensBody: false, startSensitive: false }],
    ["a comment alone", "<!-- c -->\n", { opensBody: false, startSensitive: true }],
  ])("what the parser sees first in %s", (_name, html, seen) => {
    expect(parsedReach(html)).toEqual({ within: true, ...seen });
  });
});
