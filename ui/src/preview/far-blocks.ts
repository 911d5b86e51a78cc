// Blocks left unconverted until the window draws them. Converting and sanitising a long
// document whole takes the page's memory to a peak it never gives back (dropping the elements
// after the fact does not lower it), and most of its blocks are never looked at: a block away
// from the first screenful stands in the converted document as an empty element of the kind it
// converts to (so the source map pairs it with its line), and what the page reads of the whole
// document without drawing it comes from its tokens: its heading ids (for #anchors), its task
// boxes (for their numbering) and what its height estimate reads. It is converted and sanitised
// when the window is about to draw it, or when a jump targets it (a long list is drawn there in
// slices). Blocks whose HTML the page cannot tell from their tokens are converted as before:
// markup of the document's own, a table drawn in slices, a code block drawn in runs of lines, a diagram (drawn into its block), a block holding footnote
// references (their ids and numbers are the converter's).
import type { Token, Tokens } from "marked";
import { childTokens, drawnInSlices, FOOTNOTE_MARK, tokensOf, type Block } from "./block-model";
import type { FarContent } from "./far-units";
import { drawnInRuns } from "./code-drawing";

/** How the math pre-pass's markup starts its elements' classes. */
const MATH_CLASS = 'class="katex';

/** Marks an element that stands for a block not converted yet; the converter never writes it. */
export const WAITING_ATTRIBUTE = "data-tessoly-waiting";

/** The element each kind of block converts to, as the source map and the estimates read it. */
function tagOf(token: Token): string | null {
  switch (token.type) {
    case "paragraph":
      return "p";
    case "heading":
      return `h${(token as Tokens.Heading).depth}`;
    case "code":
      return (token as Tokens.Code).lang === "mermaid" ? null : "pre";
    case "blockquote":
      return "blockquote";
    case "list":
      return (token as Tokens.List).ordered ? "ol" : "ul";
    case "table":
      return "table";
    case "hr":
      return "hr";
    default:
      return null;
  }
}

/** Whether `block` may stay unconverted until drawn; `footnotes` says the document defines a note. */
export function mayWaitFar(block: Block, footnotes: boolean): boolean {
  if (block.ownHtml || block.members || block.drawing || drawnInRuns(block.token)) return false;
  // Of the blocks drawn in slices, a list is drawn where it stands once in view (a table's rows are lexed as drawn, in document order).
  if (drawnInSlices(block) && block.token.type !== "list") return false;
  if (footnotes && block.token.raw.includes(FOOTNOTE_MARK)) return false;
  // Math as the pre-pass wrote it may convert to more elements than the one (a display formula in a paragraph).
  if (block.token.type !== "code" && block.token.raw.includes(MATH_CLASS)) return false;
  const tokens = tokensOf(block);
  return tokens.length === 1 && tagOf(tokens[0]) !== null && !holdsDiagram(tokens[0]);
}

function holdsDiagram(token: Token): boolean {
  if (token.type === "code") return (token as Tokens.Code).lang === "mermaid";
  if (token.type === "table" || token.type === "paragraph" || token.type === "heading") return false;
  return childTokens(token).some(holdsDiagram);
}

/** The empty element that stands for `block` (one `mayWaitFar` allows) in the converted document. */
export function waitingElement(block: Block): Element {
  const element = document.createElement(tagOf(block.token)!);
  element.setAttribute(WAITING_ATTRIBUTE, "");
  return element;
}

/** What the page reads of the unconverted `block` as of an emptied unit (see far-units): no HTML, the rest from its tokens. */
export function waitingContent(block: Block, element: Element): FarContent {
  // The element's kind: an answer from off the page may have given the block another token since.
  const token = block.token;
  const tag = element.tagName;
  const text = (token as { text?: string }).text ?? token.raw;
  const code = tag === "PRE";
  let lines = 1;
  if (code) for (let at = text.indexOf("\n"); at >= 0; at = text.indexOf("\n", at + 1)) lines++;
  const table = token.type === "table" && tag === "TABLE" ? (token as Tokens.Table) : null;
  return {
    html: "",
    ids: block.ids,
    boxes: countTasks(token),
    summary: {
      tag: code ? "DIV" : tag,
      codeBlock: code,
      codeRun: false,
      chars: code || table !== null ? text.length : text.trim().length,
      blank: false,
      lines,
      rows: table === null ? 0 : table.rows.length + 1,
      items: countItems(token),
    },
  };
}

/** The task boxes a block's token converts to: one for each task item, nested ones included. */
function countTasks(token: Token): number {
  let count = token.type === "list_item" && (token as Tokens.ListItem).task ? 1 : 0;
  if (token.type === "table" || token.type === "paragraph" || token.type === "heading" || token.type === "code") return count;
  for (const child of childTokens(token)) count += countTasks(child);
  return count;
}

/** The list items within a list's token, nested ones included, as the estimates count them. */
function countItems(token: Token): number {
  if (token.type !== "list" && token.type !== "list_item" && token.type !== "blockquote") return 0;
  let count = token.type === "list_item" ? 1 : 0;
  for (const child of childTokens(token)) count += countItems(child);
  return count;
}
