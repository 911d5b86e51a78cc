// @vitest-environment happy-dom
// A part shown as text shows its source as written, escaped, with its note; a long one its
// first screenful and how much is left out.
import { describe, expect, it } from "vitest";
import { AS_TEXT_NOTES, asTextToken, SHOWN_TEXT_CHARS } from "../src/preview/as-text";
import { createMarkdownRenderer, sanitizeToFragment } from "../src/preview/markdown-renderer";

function shownPart(raw: string, reason: "slow" | "failed"): { note: string; text: string } {
  const html = createMarkdownRenderer().parser([asTextToken(raw, "inline", reason)]);
  const holder = document.createElement("div");
  holder.appendChild(sanitizeToFragment(html));
  return {
    note: holder.querySelector(".preview-as-text-note")?.textContent ?? "",
    text: holder.querySelector(".preview-as-text pre")?.textContent ?? "",
  };
}

describe("a part shown as text", () => {
  const long = "x".repeat(SHOWN_TEXT_CHARS + 1234);
  it.each([
    ["its source as written, less the line breaks it ends in", "*a* <b>not a tag</b>\n\n", "slow", "*a* <b>not a tag</b>"],
    ["the note of a part the lexer could not get through", "> > >", "failed", "> > >"],
    ["the first screenful of a long one, and how much is left out", long, "slow", `${"x".repeat(SHOWN_TEXT_CHARS)}\n… and 1,234 more characters (the editor has them all).`],
  ] as const)("shows %s", (_name, raw, reason, text) => {
    expect(shownPart(raw, reason)).toEqual({ note: AS_TEXT_NOTES[reason], text });
  });
});
