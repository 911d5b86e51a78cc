// Whether a converted block that holds markup of the document's own can be
// parsed on its own: the page's HTML parser, started in a document's body,
// must end the block where it started (no element left open, no formatting
// element it would open again in the next block, no unclosed comment, no
// raw-text element, no table still taking text), so the block's nodes are the
// same whatever comes before or after it.
//
// The tokenizer below follows the parser's own states for tags and comments
// exactly; the tree building is a conservative model of it: tags must nest
// properly, and any tag whose handling by the parser reaches beyond its own
// element (closing an open paragraph or list item, a link inside a link,
// table parts outside their place, elements of the document's head) makes the
// answer "no". A "no" only costs a whole render.

type Namespace = "html" | "math" | "svg";

interface Open {
  name: string;
  ns: Namespace;
  /** A table body the parser adds itself for a row written straight into a table. */
  implied?: boolean;
}

export interface BlockReach {
  /** The parser ends the block in the body, as it began. */
  within: boolean;
  /** The block holds an element or text, so the parser is in the body after it even at the document's start. */
  opensBody: boolean;
  /** A comment comes before the block's first element or text: at the document's start it is kept out of the body. */
  startSensitive: boolean;
}

const OUTSIDE: BlockReach = { within: false, opensBody: true, startSensitive: true };

/** Start tags the model does not follow: they switch the tokenizer, reach into the head or the parser's pointers, or close elements of their own accord. */
const UNFOLLOWED = new Set([
  "html", "head", "body", "base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style",
  "template", "title", "noscript", "frameset", "frame", "form", "textarea", "select", "option", "optgroup",
  "iframe", "noembed", "xmp", "plaintext", "listing", "button", "applet", "marquee", "object", "embed",
  "keygen", "image", "isindex", "caption", "col", "colgroup", "rb", "rp", "rt", "rtc", "nobr",
]);

/** Start tags that close a paragraph open in button scope. */
const CLOSES_PARAGRAPH = new Set([
  "address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl", "fieldset",
  "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p", "search", "section",
  "summary", "ul", "h1", "h2", "h3", "h4", "h5", "h6", "pre", "li", "dd", "dt", "table", "hr",
]);

const HEADINGS = new Set(["h1", "h2", "h3", "h4", "h5", "h6"]);
const VOID = new Set(["area", "br", "img", "input", "wbr", "hr", "param", "source", "track"]);

/** Elements of the parser's "special" category. */
const SPECIAL_HTML = new Set([
  "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote", "body", "br",
  "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div", "dl", "dt", "embed",
  "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset", "h1", "h2", "h3", "h4", "h5", "h6",
  "head", "header", "hgroup", "hr", "html", "iframe", "img", "input", "keygen", "li", "link", "listing", "main",
  "marquee", "menu", "meta", "nav", "noembed", "noframes", "noscript", "object", "ol", "p", "param",
  "plaintext", "pre", "script", "search", "section", "select", "source", "style", "summary", "table", "tbody",
  "td", "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp",
]);
const MATH_TEXT_POINTS = new Set(["mi", "mo", "mn", "ms", "mtext"]);
const SVG_HTML_POINTS = new Set(["foreignobject", "desc", "title"]);
/** Elements that end the default scope (those the model follows). */
const SCOPE_HTML = new Set(["applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"]);

/** Start tags that leave foreign content, and others the model does not follow there. */
const FOREIGN_UNFOLLOWED = new Set([
  "b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed", "h1", "h2",
  "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta", "nobr", "ol", "p", "pre",
  "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table", "tt", "u", "ul", "var", "font",
  "script", "style", "annotation-xml",
]);

/** Where each table part may be written, with nothing for the parser to add or move. */
const TABLE_PARENT: Record<string, string> = {
  thead: "table",
  tbody: "table",
  tfoot: "table",
  tr: "tbody",
  td: "tr",
  th: "tr",
};
const TABLE_PARTS = new Set(["caption", "col", "colgroup", "tbody", "thead", "tfoot", "tr", "td", "th"]);
/** Elements in which the parser moves stray text out of the table. */
const TABLE_TEXT_MOVED = new Set(["table", "tbody", "thead", "tfoot", "tr"]);

const WHITESPACE = /^[\t\n\f\r ]*$/;

function isSpace(ch: string | undefined): boolean {
  return ch === " " || ch === "\t" || ch === "\n" || ch === "\f" || ch === "\r";
}

function isAsciiAlpha(ch: string | undefined): boolean {
  return ch !== undefined && ((ch >= "a" && ch <= "z") || (ch >= "A" && ch <= "Z"));
}

/** The parser lower-cases ASCII letters of names only. */
function asciiLower(name: string): string {
  return name.replace(/[A-Z]+/g, (upper) => upper.toLowerCase());
}

interface Tag {
  name: string;
  end: boolean;
  selfClosing: boolean;
  attributes: Set<string>;
  /** Index just past the tag's ">". */
  next: number;
}

/** The tag starting at `at` ("<" followed by a letter, or "</" and a letter), as the tokenizer reads it; null at the end of the text. */
function readTag(html: string, at: number): Tag | null {
  const end = html[at + 1] === "/";
  let i = at + (end ? 2 : 1);
  let name = "";
  while (i < html.length && !isSpace(html[i]) && html[i] !== "/" && html[i] !== ">") name += html[i++];
  const attributes = new Set<string>();
  let selfClosing = false;
  for (;;) {
    while (isSpace(html[i])) i++;
    if (i >= html.length) return null;
    if (html[i] === ">") break;
    if (html[i] === "/") {
      i++;
      if (html[i] === ">") {
        selfClosing = true;
        break;
      }
      continue;
    }
    // An attribute name runs to white space, "/", ">" or "=" (a leading "=" belongs to it).
    let attribute = html[i++];
    while (i < html.length && !isSpace(html[i]) && html[i] !== "/" && html[i] !== ">" && html[i] !== "=") attribute += html[i++];
    attributes.add(asciiLower(attribute));
    while (isSpace(html[i])) i++;
    if (html[i] !== "=") continue;
    i++;
    while (isSpace(html[i])) i++;
    const quote = html[i];
    if (quote === '"' || quote === "'") {
      const close = html.indexOf(quote, i + 1);
      if (close < 0) return null;
      i = close + 1;
    } else {
      while (i < html.length && !isSpace(html[i]) && html[i] !== ">") i++;
    }
  }
  return { name: asciiLower(name), end, selfClosing, attributes, next: i + 1 };
}

/** Index just past the comment opened at `at` ("<!--"), or -1 when the text ends inside it. */
function commentEnd(html: string, at: number): number {
  const body = at + 4;
  if (html.startsWith(">", body)) return body + 1;
  if (html.startsWith("->", body)) return body + 2;
  const dashes = html.indexOf("-->", body);
  const bang = html.indexOf("--!>", body);
  if (dashes < 0 && bang < 0) return -1;
  if (bang >= 0 && (dashes < 0 || bang < dashes)) return bang + 4;
  return dashes + 3;
}

class TreeModel {
  readonly open: Open[] = [];

  private get current(): Open | undefined {
    return this.open.at(-1);
  }

  private isSpecial(entry: Open): boolean {
    if (entry.ns === "html") return SPECIAL_HTML.has(entry.name);
    if (entry.ns === "math") return MATH_TEXT_POINTS.has(entry.name) || entry.name === "annotation-xml";
    return SVG_HTML_POINTS.has(entry.name);
  }

  private endsScope(entry: Open, button: boolean): boolean {
    if (entry.ns === "html") return SCOPE_HTML.has(entry.name) || (button && entry.name === "button");
    return this.isSpecial(entry);
  }

  private inButtonScope(name: string): boolean {
    for (let i = this.open.length - 1; i >= 0; i--) {
      const entry = this.open[i];
      if (entry.ns === "html" && entry.name === name) return true;
      if (this.endsScope(entry, true)) return false;
    }
    return false;
  }

  /** Whether a list item (or a dd/dt) starting now would close an open one. */
  private closesItem(names: readonly string[]): boolean {
    for (let i = this.open.length - 1; i >= 0; i--) {
      const entry = this.open[i];
      if (entry.ns === "html" && names.includes(entry.name)) return true;
      const passes = entry.ns === "html" && (entry.name === "address" || entry.name === "div" || entry.name === "p");
      if (this.isSpecial(entry) && !passes) return false;
    }
    return false;
  }

  /** Whether the parser treats the next start tag or text by its HTML rules (not those of foreign content). */
  private htmlRules(name: string | null): boolean {
    const current = this.current;
    if (!current || current.ns === "html") return true;
    if (current.ns === "math" && MATH_TEXT_POINTS.has(current.name)) return name === null || (name !== "mglyph" && name !== "malignmark");
    return current.ns === "svg" && SVG_HTML_POINTS.has(current.name);
  }

  text(text: string): boolean {
    const current = this.current;
    if (current && current.ns === "html" && TABLE_TEXT_MOVED.has(current.name)) return WHITESPACE.test(text);
    return true;
  }

  start(tag: Tag): boolean {
    if (!this.htmlRules(tag.name)) {
      if (FOREIGN_UNFOLLOWED.has(tag.name)) return false;
      if (!tag.selfClosing) this.open.push({ name: tag.name, ns: this.current!.ns });
      return true;
    }
    const { name } = tag;
    const current = this.current;
    const inTable = current !== undefined && current.ns === "html" && TABLE_TEXT_MOVED.has(current.name);
    if (TABLE_PARTS.has(name)) return this.tablePart(name);
    // Anything else written into a table is moved out of it.
    if (inTable) return false;
    if (UNFOLLOWED.has(name)) return false;
    if (name === "math" || name === "svg") {
      if (!tag.selfClosing) this.open.push({ name, ns: name });
      return true;
    }
    if (CLOSES_PARAGRAPH.has(name) && this.inButtonScope("p")) return false;
    if (HEADINGS.has(name) && current?.ns === "html" && HEADINGS.has(current.name)) return false;
    if (name === "li" && this.closesItem(["li"])) return false;
    if ((name === "dd" || name === "dt") && this.closesItem(["dd", "dt"])) return false;
    if (name === "a" && this.open.some((entry) => entry.ns === "html" && entry.name === "a")) return false;
    // A named image is reachable as a property of the page's document, which the sanitiser consults for every id and name.
    if (name === "img" && tag.attributes.has("name")) return false;
    if (!VOID.has(name)) this.open.push({ name, ns: "html" });
    return true;
  }

  private tablePart(name: string): boolean {
    const current = this.current;
    if (!current || current.ns !== "html") return false;
    if (name === "tr" && current.name === "table") {
      this.open.push({ name: "tbody", ns: "html", implied: true }, { name, ns: "html" });
      return true;
    }
    if (TABLE_PARENT[name] === undefined) return false;
    const parent = TABLE_PARENT[name];
    const fits = current.name === parent || (parent === "tbody" && (current.name === "thead" || current.name === "tfoot"));
    if (!fits) return false;
    this.open.push({ name, ns: "html" });
    return true;
  }

  end(tag: Tag): boolean {
    const current = this.current;
    if (!current) return false;
    if (current.ns !== "html" && (tag.name === "br" || tag.name === "p" || tag.name === "script")) return false;
    if (current.implied && tag.name === "table") {
      this.open.pop();
      return this.end(tag);
    }
    if (current.name !== tag.name || current.implied) return false;
    this.open.pop();
    return true;
  }
}

/** How the parser, started in a document's body, ends the converted HTML of one block. */
export function blockReach(html: string): BlockReach {
  const model = new TreeModel();
  let opensBody = false;
  let startSensitive = false;
  const text = (piece: string) => {
    if (!WHITESPACE.test(piece)) opensBody = true;
    return model.text(piece);
  };
  let at = 0;
  while (at < html.length) {
    const lt = html.indexOf("<", at);
    if (lt < 0) {
      if (!text(html.slice(at))) return OUTSIDE;
      break;
    }
    if (lt > at && !text(html.slice(at, lt))) return OUTSIDE;
    const next = html[lt + 1];
    if (isAsciiAlpha(next) || (next === "/" && isAsciiAlpha(html[lt + 2]))) {
      const tag = readTag(html, lt);
      if (tag === null) return OUTSIDE;
      if (!tag.end) opensBody = true;
      if (!(tag.end ? model.end(tag) : model.start(tag))) return OUTSIDE;
      at = tag.next;
    } else if (html.startsWith("<!--", lt)) {
      const end = commentEnd(html, lt);
      if (end < 0) return OUTSIDE;
      if (!opensBody) startSensitive = true;
      at = end;
    } else if (next === "!" || next === "/" || next === "?") {
      // Declarations, processing instructions and bogus comments are not followed.
      return OUTSIDE;
    } else {
      // A "<" that opens nothing is text.
      if (!text("<")) return OUTSIDE;
      at = lt + 1;
    }
  }
  return { within: model.open.length === 0, opensBody, startSensitive };
}
