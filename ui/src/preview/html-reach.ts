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
  /** The start tag as written (none for an implied element). */
  tag?: string;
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
  /** The tag as written. */
  source: string;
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
  return { source: html.slice(at, i + 1), name: asciiLower(name), end, selfClosing, attributes, next: i + 1 };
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

/**
 * What the parser's searches down the stack of open elements would find with
 * an element on top: kept with each element, so a tag costs the same however
 * deep the nesting (searched afresh, a line of 200,000 unclosed tags took
 * minutes).
 */
interface Scopes {
  /** A paragraph is open in button scope. */
  paragraph: boolean;
  /** A list item starting now would close an open one. */
  listItem: boolean;
  /** A dd or dt starting now would close an open one. */
  definitionItem: boolean;
  /** A link is open somewhere below. */
  link: boolean;
  /** An element inside which no slice may end is open (see HtmlFollower). */
  unsliced: boolean;
}

const NOTHING_OPEN: Scopes = { paragraph: false, listItem: false, definitionItem: false, link: false, unsliced: false };

function isSpecial(entry: Open): boolean {
  if (entry.ns === "html") return SPECIAL_HTML.has(entry.name);
  if (entry.ns === "math") return MATH_TEXT_POINTS.has(entry.name) || entry.name === "annotation-xml";
  return SVG_HTML_POINTS.has(entry.name);
}

function endsButtonScope(entry: Open): boolean {
  if (entry.ns === "html") return SCOPE_HTML.has(entry.name) || entry.name === "button";
  return isSpecial(entry);
}

/** Whether a search for an open list item (or dd/dt) goes on past `entry`. */
function itemSearchPasses(entry: Open): boolean {
  const passes = entry.ns === "html" && (entry.name === "address" || entry.name === "div" || entry.name === "p");
  return passes || !isSpecial(entry);
}

function scopesWith(entry: Open, below: Scopes): Scopes {
  const html = entry.ns === "html";
  const passes = itemSearchPasses(entry);
  return {
    paragraph: html && entry.name === "p" ? true : !endsButtonScope(entry) && below.paragraph,
    listItem: html && entry.name === "li" ? true : passes && below.listItem,
    definitionItem: html && (entry.name === "dd" || entry.name === "dt") ? true : passes && below.definitionItem,
    link: (html && entry.name === "a") || below.link,
    unsliced: below.unsliced,
  };
}

class TreeModel {
  private readonly open: Open[] = [];
  private readonly scopes: Scopes[] = [];

  get depth(): number {
    return this.open.length;
  }

  get openElements(): readonly Open[] {
    return this.open;
  }

  get inUnsliced(): boolean {
    return this.here.unsliced;
  }

  /** Marks the element just opened as one no slice may end inside. */
  markUnsliced(): void {
    const top = this.scopes.at(-1);
    if (top) this.scopes[this.scopes.length - 1] = { ...top, unsliced: true };
  }

  private get current(): Open | undefined {
    return this.open.at(-1);
  }

  private get here(): Scopes {
    return this.scopes.at(-1) ?? NOTHING_OPEN;
  }

  private push(entry: Open): void {
    this.scopes.push(scopesWith(entry, this.here));
    this.open.push(entry);
  }

  private pop(): void {
    this.scopes.pop();
    this.open.pop();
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
      if (!tag.selfClosing) this.push({ name: tag.name, ns: this.current!.ns, tag: tag.source });
      return true;
    }
    const { name } = tag;
    const current = this.current;
    const inTable = current !== undefined && current.ns === "html" && TABLE_TEXT_MOVED.has(current.name);
    if (TABLE_PARTS.has(name)) return this.tablePart(tag);
    // Anything else written into a table is moved out of it.
    if (inTable) return false;
    if (UNFOLLOWED.has(name)) return false;
    if (name === "math" || name === "svg") {
      if (!tag.selfClosing) this.push({ name, ns: name, tag: tag.source });
      return true;
    }
    if (CLOSES_PARAGRAPH.has(name) && this.here.paragraph) return false;
    if (HEADINGS.has(name) && current?.ns === "html" && HEADINGS.has(current.name)) return false;
    if (name === "li" && this.here.listItem) return false;
    if ((name === "dd" || name === "dt") && this.here.definitionItem) return false;
    if (name === "a" && this.here.link) return false;
    // A named image is reachable as a property of the page's document, which the sanitiser consults for every id and name.
    if (name === "img" && tag.attributes.has("name")) return false;
    if (!VOID.has(name)) this.push({ name, ns: "html", tag: tag.source });
    return true;
  }

  private tablePart(tag: Tag): boolean {
    const { name } = tag;
    const current = this.current;
    if (!current || current.ns !== "html") return false;
    if (name === "tr" && current.name === "table") {
      this.push({ name: "tbody", ns: "html", implied: true });
      this.push({ name, ns: "html", tag: tag.source });
      return true;
    }
    if (TABLE_PARENT[name] === undefined) return false;
    const parent = TABLE_PARENT[name];
    const fits = current.name === parent || (parent === "tbody" && (current.name === "thead" || current.name === "tfoot"));
    if (!fits) return false;
    this.push({ name, ns: "html", tag: tag.source });
    return true;
  }

  end(tag: Tag): boolean {
    const current = this.current;
    if (!current) return false;
    if (current.ns !== "html" && (tag.name === "br" || tag.name === "p" || tag.name === "script")) return false;
    if (current.implied && tag.name === "table") {
      this.pop();
      return this.end(tag);
    }
    if (current.name !== tag.name || current.implied) return false;
    this.pop();
    return true;
  }
}

/** Whether the text ends after the "<" at `lt` before showing whether it opens a tag or comment. */
function endsUndecided(html: string, lt: number): boolean {
  const rest = html.length - lt;
  if (rest === 1) return true;
  if (rest === 2 && html[lt + 1] === "/") return true;
  return rest < 4 && "<!--".startsWith(html.slice(lt));
}

/**
 * Text a tag or comment may run on over before the follower gives up on it:
 * carried from piece to piece, it would be read again at each one.
 */
const PENDING_LIMIT = 64 * 1024;

/** What the follower stopped in front of, or why it stopped. */
type Halt = "tag limit" | "end" | "pending" | "lost";

/**
 * Follows the page's parser, started in a document's body, through HTML read
 * piece after piece, for as long as the model knows what the parser does.
 * Between any two tokens where it still does, the open elements are known: a
 * parse of the rest started inside them (their start tags written again)
 * builds what the parse of the whole builds there, which lets a long piece of
 * HTML be parsed and sanitised in slices.
 */
export class HtmlFollower {
  private readonly model = new TreeModel();
  /** Text read but not yet understood: a tag, comment or "<" the piece ended inside. */
  private pending = "";
  private lost = false;
  /** The block holds an element or text (see BlockReach). */
  opensBody = false;
  /** A comment came before the first element or text (see BlockReach). */
  startSensitive = false;
  /** The fewest elements open at any point since the last `markLowWater`. */
  lowWater = 0;
  /** Start tags and comments read. */
  tagsRead = 0;

  /**
   * `depthLimit`: elements nested deeper are not followed. `sliceInside`
   * tells the elements inside which a slice may end (by their name and their
   * start tag as written).
   */
  constructor(
    private readonly depthLimit = Infinity,
    private readonly sliceInside: (name: string, tag: string) => boolean = () => true,
  ) {}

  /** Whether the model still knows what the parser does. */
  get following(): boolean {
    return !this.lost;
  }

  get depth(): number {
    return this.model.depth;
  }

  /** The open elements, outermost first, with the start tags that opened them (none for an implied one). */
  get openElements(): readonly { name: string; tag?: string }[] {
    return this.model.openElements;
  }

  /** Whether a slice may end here: the parser's state is known, nothing is half read, no unsliced element is open. */
  get atCut(): boolean {
    return !this.lost && this.pending === "" && !this.model.inUnsliced;
  }

  /** Whether the parser, reaching the end of the text here, is back where it started (see BlockReach). */
  get within(): boolean {
    // A lone "<" at the end of the text is text.
    return !this.lost && (this.pending === "" || this.pending === "<") && this.model.depth === 0;
  }

  markLowWater(): void {
    this.lowWater = this.model.depth;
  }

  /**
   * Reads `html` from `from` on (the text that follows what was read before)
   * until its end, or until `tagLimit` more tags and comments have been read:
   * it then stops in front of the next one. Answers the offset it reached,
   * where it lost the parser when it did.
   */
  read(html: string, from = 0, tagLimit = Infinity): number {
    if (this.lost) return html.length;
    if (this.pending === "") return this.readFrom(html, from, tagLimit, 0);
    // Only a piece's end leaves text pending, so this is the start of the next piece.
    const carried = this.pending.length;
    const text = this.pending + html.slice(from);
    this.pending = "";
    return from + Math.max(this.readFrom(text, 0, tagLimit, carried) - carried, 0);
  }

  private readFrom(html: string, from: number, tagLimit: number, carried: number): number {
    const { at, halt } = this.readText(html, from, tagLimit);
    if (halt === "lost") {
      this.lost = true;
      return at;
    }
    if (halt === "pending") {
      this.pending = html.slice(at);
      if (this.pending.length > PENDING_LIMIT) this.lost = true;
      return html.length;
    }
    return halt === "tag limit" ? Math.max(at, carried) : html.length;
  }

  private readText(html: string, from: number, tagLimit: number): { at: number; halt: Halt } {
    let tags = 0;
    let at = from;
    while (at < html.length) {
      const lt = html.indexOf("<", at);
      if (lt < 0) return { at, halt: this.text(html.slice(at)) ? "end" : "lost" };
      if (lt > at && !this.text(html.slice(at, lt))) return { at, halt: "lost" };
      const next = html[lt + 1];
      if (endsUndecided(html, lt)) return { at: lt, halt: "pending" };
      const isTag = isAsciiAlpha(next) || (next === "/" && isAsciiAlpha(html[lt + 2]));
      const isComment = !isTag && html.startsWith("<!--", lt);
      if ((isTag || isComment) && tags >= tagLimit) return { at: lt, halt: "tag limit" };
      if (isTag) {
        const tag = readTag(html, lt);
        if (tag === null) return { at: lt, halt: "pending" };
        if (!tag.end) this.opensBody = true;
        const depth = this.model.depth;
        if (!(tag.end ? this.model.end(tag) : this.model.start(tag))) return { at: lt, halt: "lost" };
        if (this.model.depth > this.depthLimit) return { at: lt, halt: "lost" };
        this.lowWater = Math.min(this.lowWater, this.model.depth);
        if (!tag.end) {
          const opened = this.model.depth > depth ? this.model.openElements.at(-1)! : null;
          if (opened && !(opened.ns === "html" && this.sliceInside(opened.name, tag.source))) this.model.markUnsliced();
          tags++;
          this.tagsRead++;
        }
        at = tag.next;
      } else if (isComment) {
        const end = commentEnd(html, lt);
        if (end < 0) return { at: lt, halt: "pending" };
        if (!this.opensBody) this.startSensitive = true;
        tags++;
        this.tagsRead++;
        at = end;
      } else if (next === "!" || next === "/" || next === "?") {
        // Declarations, processing instructions and bogus comments are not followed.
        return { at: lt, halt: "lost" };
      } else {
        // A "<" that opens nothing is text.
        if (!this.text("<")) return { at: lt, halt: "lost" };
        at = lt + 1;
      }
    }
    return { at, halt: "end" };
  }

  private text(piece: string): boolean {
    if (!WHITESPACE.test(piece)) this.opensBody = true;
    return this.model.text(piece);
  }
}

/** How the parser, started in a document's body, ends the converted HTML of one block. */
export function blockReach(html: string): BlockReach {
  const follower = new HtmlFollower();
  follower.read(html);
  if (!follower.within) return OUTSIDE;
  return { within: true, opensBody: follower.opensBody, startSensitive: follower.startSensitive };
}
