// What of converted Markdown reaches the preview: an allow-list after the one GitHub
// sanitises rendered Markdown with (a document shows here as it shows there), plus exactly
// what this program's own converter writes. Everything else goes, so no element of a
// document can act: post a form, navigate, open a popover or a dialog, play, embed a page.
//
// Attributes are allowed per element: those of GLOBAL_ATTRIBUTES on every kept element,
// the others only on the elements listed with them. DOMPurify's own checks (URI schemes,
// event handlers, clobbering names) still run on whatever the lists let through.
import type { Config, DOMPurify, UponSanitizeAttributeHookEvent } from "dompurify";

const SVG_NAMESPACE = "http://www.w3.org/2000/svg";
const MATHML_NAMESPACE = "http://www.w3.org/1998/Math/MathML";

/** On every kept element. */
const GLOBAL_ATTRIBUTES = [
  // The converter's code blocks, alerts, emoji, references and KaTeX's layout are styled by
  // class, and KaTeX positions math with inline styles: both stay, unlike GitHub, and the
  // preview pane's containment confines what a style can draw.
  "class", "style",
  // Heading anchors and footnotes (DOMPurify drops ids named like document properties).
  "id",
  "title", "lang", "dir", "role",
  "aria-hidden", "aria-label", "aria-describedby", "aria-labelledby",
];

const ALIGNED = ["align"];
const TABLE_PART = ["align", "valign"];
const TABLE_CELL = ["align", "valign", "colspan", "rowspan", "headers", "scope", "abbr", "width", "height", "nowrap"];
const CITING = ["cite"];
const EDIT = ["cite", "datetime"];

/** The HTML elements a document keeps, with the attributes each may carry beyond the global ones. */
const HTML_ELEMENTS: Readonly<Record<string, readonly string[]>> = {
  h1: ALIGNED, h2: ALIGNED, h3: ALIGNED, h4: ALIGNED, h5: ALIGNED, h6: ALIGNED,
  p: ALIGNED, div: ALIGNED, span: [], br: [], pre: [], code: [], tt: [],
  // The incremental preview marks where each block's nodes end with it (block-render.ts), and
  // where the leading part of a slice's parse ends (sliced-drawing.ts).
  hr: ["data-tessoly-block-end", "data-tessoly-slice-start"],
  b: [], i: [], strong: [], em: [], s: [], strike: [], sup: [], sub: [], kbd: [], samp: [], var: [],
  mark: [], small: [], abbr: [], dfn: [], cite: [], bdo: [], wbr: [], ruby: [], rt: [], rp: [],
  q: CITING, blockquote: CITING, ins: EDIT, del: EDIT, time: ["datetime"],
  // The only element with an address to follow; the preview's link handler takes its clicks.
  a: ["href", "data-footnote-ref", "data-footnote-backref"],
  img: ["src", "alt", "width", "height", "align", "longdesc", "hspace", "vspace", "border"],
  ol: ["start", "type"], ul: ["type"], li: ["value"], dl: [], dt: [], dd: [],
  table: ["align", "width", "border", "cellpadding", "cellspacing", "summary", "frame", "rules"],
  caption: ALIGNED, thead: TABLE_PART, tbody: TABLE_PART, tfoot: TABLE_PART, tr: TABLE_PART,
  th: TABLE_CELL, td: TABLE_CELL,
  details: ["open"], summary: [], figure: [], figcaption: [],
  // Not GitHub's: the converter's footnote list.
  section: ["data-footnotes"],
  // Not GitHub's: the converter's task boxes, and only they (see `keepOnlyOwnTaskBoxes`).
  input: ["type", "checked", "disabled"],
};

/** The SVG the alert icons and KaTeX's stretchy delimiters, roots and strike-outs are drawn with. */
const SVG_ELEMENTS: Readonly<Record<string, readonly string[]>> = {
  svg: ["xmlns", "width", "height", "viewBox", "preserveAspectRatio"],
  path: ["d"],
  line: ["x1", "y1", "x2", "y2", "stroke-width"],
};

/** The MathML KaTeX writes (without `trust`, so no links, pictures or glyph images). */
const MATHML_ELEMENTS = [
  "math", "semantics", "annotation", "mrow", "mi", "mn", "mo", "mtext", "mspace", "msup", "msub",
  "msubsup", "mfrac", "mroot", "msqrt", "mover", "munder", "munderover", "mtable", "mtr", "mtd",
  "menclose", "mstyle", "mpadded", "mphantom",
];

/** The attributes KaTeX sets on those, any of them on any. */
const MATHML_ATTRIBUTES = [
  "xmlns", "display", "encoding", "mathvariant", "width", "height", "depth", "voffset", "lspace",
  "rspace", "notation", "fence", "stretchy", "separator", "largeop", "minsize", "maxsize", "accent",
  "accentunder", "columnalign", "columnspacing", "columnlines", "rowspacing", "rowlines",
  "scriptlevel", "displaystyle", "linethickness", "mathcolor", "mathbackground", "mathsize",
  "linebreak",
];

/** Random bytes in the task boxes' mark: far more than a document could guess. */
const TASK_BOX_TOKEN_BYTES = 16;

function randomToken(bytes: number): string {
  return Array.from(crypto.getRandomValues(new Uint8Array(bytes)), (byte) => byte.toString(16).padStart(2, "0")).join("");
}

// Made once per page load. A document never learns it: documents run no script (the page
// allows only its own), and the mark is gone before anything reaches the page.
const TASK_BOX_MARK = `task-box ${randomToken(TASK_BOX_TOKEN_BYTES)}`;

/**
 * The converter's task box, marked by a comment right after it: the sanitiser keeps an
 * input only when it is one of these. A comment rather than an attribute, as comments go
 * wherever the sanitiser's walk meets them; the checks that compare the preview's block by
 * block renders with whole ones leave comments out, since the test DOM's walk (it stops at
 * the first node removed) leaves them in different places, and would tell an attribute.
 */
export function taskBoxHtml(checked: boolean): string {
  return `<input ${checked ? 'checked="" ' : ""}disabled="" type="checkbox"><!--${TASK_BOX_MARK}--> `;
}

function lowerCaseSet(names: Iterable<string>): ReadonlySet<string> {
  return new Set(Array.from(names, (name) => name.toLowerCase()));
}

function lowerCaseTable(table: Readonly<Record<string, readonly string[]>>): ReadonlyMap<string, ReadonlySet<string>> {
  return new Map(Object.entries(table).map(([tag, attributes]) => [tag.toLowerCase(), lowerCaseSet(attributes)]));
}

const GLOBAL = lowerCaseSet(GLOBAL_ATTRIBUTES);
const HTML_ATTRIBUTES = lowerCaseTable(HTML_ELEMENTS);
const SVG_ATTRIBUTES = lowerCaseTable(SVG_ELEMENTS);
const MATHML_TAGS = new Set(MATHML_ELEMENTS);
const MATHML_ATTRIBUTE_SET = lowerCaseSet(MATHML_ATTRIBUTES);

export type Namespace = "html" | "svg" | "math";

function keptAttributes(namespace: Namespace, tag: string): ReadonlySet<string> | undefined {
  const name = tag.toLowerCase();
  if (namespace === "svg") return SVG_ATTRIBUTES.get(name);
  if (namespace === "math") return MATHML_TAGS.has(name) ? MATHML_ATTRIBUTE_SET : undefined;
  return HTML_ATTRIBUTES.get(name);
}

/** Whether the policy keeps an element named `tag` of `namespace` and, given one, its `attribute`. */
export function policyKeeps(namespace: Namespace, tag: string, attribute?: string): boolean {
  const attributes = keptAttributes(namespace, tag);
  if (attributes === undefined) return false;
  if (attribute === undefined) return true;
  const name = attribute.toLowerCase();
  return GLOBAL.has(name) || attributes.has(name);
}

function namespaceOf(element: Element): Namespace {
  if (element.namespaceURI === SVG_NAMESPACE) return "svg";
  if (element.namespaceURI === MATHML_NAMESPACE) return "math";
  return "html";
}

/**
 * The sanitiser parses into a document and hands back its body's children. Without the body
 * on the list it removes the body first, which copies the whole document into its parent (a
 * second copy of every node, each time). The body itself never reaches the page, and the
 * parser folds a document's own body tags into it.
 */
const SANITIZER_CONTAINER = "body";

function allNames(): { tags: string[]; attributes: string[] } {
  const tags = [SANITIZER_CONTAINER, ...Object.keys(HTML_ELEMENTS), ...Object.keys(SVG_ELEMENTS), ...MATHML_ELEMENTS];
  const attributes = new Set([...GLOBAL_ATTRIBUTES, ...MATHML_ATTRIBUTES]);
  for (const list of [...Object.values(HTML_ELEMENTS), ...Object.values(SVG_ELEMENTS)]) for (const name of list) attributes.add(name);
  return { tags, attributes: [...attributes] };
}

const NAMES = allNames();

/**
 * The sanitiser's settings: only the listed names, replacing DOMPurify's defaults (which
 * keep forms, buttons, image maps, dialogs, media and popover attributes). Data and aria
 * attributes are not let through wholesale: the lists name the few the converter writes.
 */
export const SANITIZE_POLICY: Config = {
  ALLOWED_TAGS: NAMES.tags,
  ALLOWED_ATTR: NAMES.attributes,
  ALLOW_DATA_ATTR: false,
  ALLOW_ARIA_ATTR: false,
};

/** Drops an attribute its element may not carry (an address on anything but a link or a picture, say). */
function keepOnlyElementAttributes(node: Element, data: UponSanitizeAttributeHookEvent): void {
  if (!policyKeeps(namespaceOf(node), node.localName, data.attrName)) data.keepAttr = false;
}

function isTaskBoxMark(node: Node | null): node is Comment {
  return node !== null && node.nodeType === Node.COMMENT_NODE && (node as Comment).data === TASK_BOX_MARK;
}

/**
 * A document's own input goes, whatever its type: only the converter's task boxes stay,
 * and their marks go with the check, so no mark the page shows could be read.
 */
function keepOnlyOwnTaskBoxes(node: Node): void {
  if (!(node instanceof Element) || node.localName !== "input") return;
  const mark = node.nextSibling;
  const own = node.getAttribute("type") === "checkbox" && isTaskBoxMark(mark);
  if (own) mark.remove();
  else node.remove();
}

/** Adds the policy's hooks to `sanitizer`; its callers sanitise with `SANITIZE_POLICY`. */
export function installSanitizePolicy(sanitizer: DOMPurify): void {
  sanitizer.addHook("uponSanitizeElement", keepOnlyOwnTaskBoxes);
  sanitizer.addHook("uponSanitizeAttribute", keepOnlyElementAttributes);
}
