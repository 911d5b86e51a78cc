// Whether a block's converted HTML ends where it began, asked of the page's
// own HTML parser rather than of the model in html-reach. The model answers
// "no" to whatever it does not follow (a stray end tag in a table, say, which
// the parser ignores); a real document holds such markup here and there, and
// each "no" costs a whole render of the document, or, while it is shown, a
// run of every block after it. The parser is asked only then.
//
// The block is parsed as it is in a batch: in the body, after an element (the
// block marker) and with every element before it closed. A letter and an
// element written after it show where the parser ended: the letter ends the
// text before the element, which is the body's last child, only when no
// element is left open (foreign ones included: text does not leave them), no
// table takes text (which moves both before the table), no formatting element
// waits to be opened again around them, and the tokenizer reads tags (no raw
// text, no comment left open).
import type { BlockReach } from "./html-reach";

/** What the parser reads the block in a batch after: an element, as the block marker is. */
const BEFORE = "<hr>";
const PROBE_TEXT = "z";
const PROBE_ELEMENT = "span";
/**
 * Tags whose effect the probe cannot see: a form closed by another element's
 * end tag leaves the parser's form pointer set (every form after it is
 * dropped), an end tag of the body or the document sends the comments after
 * it out of the body, a frameset may take the place of the body.
 */
const HIDDEN_STATE = /<(form|frameset|\/body|\/html)[\s/>]/i;

/** How a comment, or what the parser reads as one, begins. */
const COMMENT_START = /<[!?]/;

/** Text of nothing but what the parser counts as whitespace. */
const HTML_WHITESPACE = /^[\t\n\f\r ]*$/;

const NOT_WITHIN: BlockReach = { within: false, opensBody: true, startSensitive: true };

/**
 * The most converted HTML the parser is asked about. A run this large costs as much to parse
 * again as to draw (100,000 nested elements held the page for 200 ms more), and the run a
 * "no" gives it is drawn in slices anyway.
 */
export const MAX_PARSED_CHARS = 64 * 1024;

let parser: DOMParser | null = null;

/** How the page's parser ends `html` read in a document's body (see the opening comment). */
export function parsedReach(html: string): BlockReach {
  if (html.length > MAX_PARSED_CHARS || HIDDEN_STATE.test(html)) return NOT_WITHIN;
  parser ??= new DOMParser();
  const body = parser.parseFromString(`${BEFORE}${html}${PROBE_TEXT}<${PROBE_ELEMENT}></${PROBE_ELEMENT}>`, "text/html").body;
  const element = body.lastChild;
  const text = element?.previousSibling;
  const ended =
    element?.nodeName.toLowerCase() === PROBE_ELEMENT &&
    !element.hasChildNodes() &&
    text?.nodeType === Node.TEXT_NODE &&
    text.nodeValue!.endsWith(PROBE_TEXT);
  if (!ended) return NOT_WITHIN;
  // Any comment or declaration may be the one before the block's first element (the answer only has to be safe).
  return { within: true, opensBody: opensBody(body.childNodes, text), startSensitive: COMMENT_START.test(html) };
}

/** Whether the block's nodes (after the marker, up to the probe's text, which ends the block's own last text) hold an element or text. */
function opensBody(nodes: NodeListOf<ChildNode>, probe: ChildNode): boolean {
  // The first node is the marker the block was read after.
  for (let i = 1; i < nodes.length; i++) {
    const node = nodes[i];
    const value = node === probe ? node.nodeValue!.slice(0, -PROBE_TEXT.length) : node.nodeValue!;
    if (node.nodeType === Node.ELEMENT_NODE) return true;
    if (node.nodeType === Node.TEXT_NODE && !HTML_WHITESPACE.test(value)) return true;
    if (node === probe) break;
  }
  return false;
}
