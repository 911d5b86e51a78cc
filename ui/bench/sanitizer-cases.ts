// What the preview's sanitiser must take out of a document, and what of GitHub-flavoured
// Markdown it must keep: one set of cases for the unit tests (tests/sanitize-policy.test.ts,
// in the test DOM) and for the page run in the real web view (sanitizer-page.ts).

/** Markup of a document's own that could act in the preview, written on one line. */
export interface HostileSnippet {
  name: string;
  html: string;
  /** Text of the markup that stays, as the text of an element that goes stays. */
  text?: string;
}

export const HOSTILE_SNIPPETS: HostileSnippet[] = [
  {
    name: "a form posting a command to the bridge",
    html: `<form method="post" enctype="text/plain" action="/bridge"><input type="hidden" name='{"cmd":"delete_file","path":"/w/a.md","x":"' value='"}'><button>Read more</button></form>`,
    text: "Read more",
  },
  { name: "a button submitting elsewhere", html: '<button formaction="/bridge" formmethod="post" form="f" type="submit">Send</button>', text: "Send" },
  { name: "an image map", html: '<map name="m"><area shape="rect" coords="0,0,500,500" href="/index.html"></map><img src="a.png" usemap="#m" alt="map">' },
  { name: "a server-side image map", html: '<a href="https://example.org/"><img src="a.png" ismap alt="x"></a>' },
  {
    name: "a popover and its button",
    html: '<button popovertarget="cover" popovertargetaction="show">Open</button><div popover="manual" id="cover">Over the app</div>',
    text: "Over the app",
  },
  { name: "a popover opened by a link-like span", html: '<span popover="auto" id="p2" popovertarget="p2">x</span>' },
  { name: "a document's checkbox", html: '<input type="checkbox" checked>' },
  { name: "a checkbox with a guessed task-box mark", html: '<input type="checkbox"><!--task-box 00000000000000000000000000000000-->' },
  { name: "a text field taking focus", html: '<input type="text" autofocus value="typed">' },
  { name: "an image button", html: '<input type="image" src="a.png" formaction="/bridge">' },
  { name: "a select with options", html: '<select name="s"><option>one</option><optgroup label="g"><option>two</option></optgroup></select>', text: "two" },
  { name: "a text area", html: "<textarea>text inside</textarea>", text: "text inside" },
  { name: "form parts", html: '<fieldset><legend>Legend</legend><label for="x">Label</label><output>out</output></fieldset>', text: "Label" },
  { name: "a data list, meter and progress", html: '<datalist id="d"><option value="a"></datalist><meter value="0.5">m</meter><progress value="1">p</progress>' },
  { name: "an open dialog", html: "<dialog open>Over the app</dialog>", text: "Over the app" },
  { name: "a menu", html: "<menu><li>entry</li></menu>", text: "entry" },
  { name: "embedded pages", html: '<iframe src="/index.html"></iframe><object data="/index.html"></object><embed src="/index.html">' },
  { name: "media", html: '<audio src="a.mp3" autoplay controls></audio><video src="a.mp4" autoplay><track src="a.vtt"></video>' },
  { name: "a canvas and a template", html: "<canvas></canvas><template><form></form></template>" },
  { name: "page-wide style and head elements", html: '<style>*{display:none}</style><link rel="stylesheet" href="/x.css"><meta http-equiv="refresh" content="0;url=/index.html"><base href="/other/">' },
  { name: "a form inside an SVG", html: '<svg><foreignObject width="100" height="100"><form action="/bridge"><button>b</button></form></foreignObject></svg>' },
  { name: "an SVG link", html: '<svg><a href="/index.html"><text>link</text></a></svg>' },
  { name: "SVG animation", html: '<svg><animate attributeName="href" to="/index.html"/><set attributeName="x" to="1"/><animateMotion dur="1s"/><animateTransform attributeName="transform"/></svg>' },
  { name: "SVG references", html: '<svg><use href="#cover"/><image href="a.png"/></svg>' },
  { name: "a MathML link", html: '<math href="/index.html"><mi href="/index.html">x</mi><maction actiontype="toggle"><mi>a</mi><mi>b</mi></maction></math>' },
  { name: "editing and focus attributes", html: '<p contenteditable="true" draggable="true" tabindex="0" accesskey="x" autofocus>para</p>', text: "para" },
  { name: "link attributes that act", html: '<a href="https://example.org/" download ping="https://example.org/p" target="_blank" rel="opener">link</a>', text: "link" },
  { name: "picture candidates", html: '<img src="a.png" srcset="b.png 2x" sizes="10px" loading="lazy" alt="x">' },
  {
    name: "a picture with a source",
    html: '<picture><source media="(prefers-color-scheme: dark)" srcset="dark.png"><img src="light.png" alt="logo"></picture>',
  },
  { name: "addresses outside links and pictures", html: '<span href="/index.html" src="a.png" action="/bridge" formaction="/b" form="f" name="n">s</span>', text: "s" },
  { name: "event handlers", html: '<div onclick="x()" onmouseover="y()">d</div><details open ontoggle="z()"><summary>s</summary></details>', text: "d" },
  { name: "a script link", html: '<a href="javascript:alert(1)">j</a>', text: "j" },
  { name: "a custom element and a marquee", html: "<my-widget popover>w</my-widget><marquee>m</marquee>", text: "w" },
];

/** Where a user writes markup in a document: the same snippet in each of these places. */
export const PLACES: { name: string; place: (html: string) => string }[] = [
  { name: "an HTML block", place: (html) => `${html}\n\nAfter.\n` },
  { name: "a paragraph", place: (html) => `Before ${html} after.\n` },
  { name: "a list item", place: (html) => `- item ${html}\n- next\n` },
  { name: "a table cell", place: (html) => `| head |\n| --- |\n| ${html} |\n` },
  { name: "an alert", place: (html) => `> [!NOTE]\n> ${html}\n` },
];

export interface HostileDocument {
  name: string;
  markdown: string;
  text?: string;
}

/** Every snippet in every place. */
export function hostileDocuments(): HostileDocument[] {
  return HOSTILE_SNIPPETS.flatMap((snippet) =>
    PLACES.map((place) => ({ name: `${snippet.name} in ${place.name}`, markdown: place.place(snippet.html), text: snippet.text })),
  );
}

const HTML_NAMESPACE = "http://www.w3.org/1999/xhtml";

/** Elements that act: submit, navigate, take input, open over the app, play, embed or restyle the page. */
const ACTING_ELEMENTS = new Set([
  "form", "input", "button", "select", "option", "optgroup", "textarea", "label", "fieldset", "legend",
  "output", "datalist", "meter", "progress", "map", "area", "dialog", "menu", "iframe", "object", "embed",
  "audio", "video", "track", "source", "picture", "canvas", "template", "style", "link", "meta", "base",
  "script", "foreignobject", "animate", "set", "animatemotion", "animatetransform", "use", "image",
  "maction", "marquee", "my-widget",
]);

/** Attributes that act on their own element, whatever it is. */
const ACTING_ATTRIBUTES = new Set([
  "popover", "popovertarget", "popovertargetaction", "formaction", "formmethod", "form", "usemap", "ismap",
  "action", "method", "enctype", "autofocus", "contenteditable", "draggable", "download", "ping", "srcset",
  "sizes", "tabindex", "accesskey", "target", "name", "xlink:href", "loading",
]);

function actingAttribute(element: Element, attribute: string): boolean {
  if (ACTING_ATTRIBUTES.has(attribute) || attribute.startsWith("on")) return true;
  const tag = element.localName.toLowerCase();
  const html = element.namespaceURI === HTML_NAMESPACE;
  if (attribute === "href") return !(html && tag === "a");
  if (attribute === "src") return !(html && tag === "img");
  return false;
}

/** Everything under `root` that could act, described; empty when nothing could. */
export function actingParts(root: ParentNode): string[] {
  const found: string[] = [];
  for (const element of root.querySelectorAll("*")) {
    const tag = element.localName.toLowerCase();
    if (ACTING_ELEMENTS.has(tag)) found.push(`<${tag}>`);
    for (const { name } of Array.from(element.attributes)) {
      if (actingAttribute(element, name.toLowerCase())) found.push(`${tag}[${name}]`);
    }
    const href = element.getAttribute("href");
    if (href !== null && /^\s*javascript:/i.test(href)) found.push(`${tag}[href=javascript:]`);
  }
  return found;
}

/** GitHub-flavoured Markdown the preview shows, and selectors that must each find something in it. */
export interface KeptCase {
  name: string;
  markdown: string;
  kept: string[];
}

export const KEPT_CASES: KeptCase[] = [
  {
    name: "task boxes",
    markdown: "- [ ] open\n- [x] done\n",
    kept: ["ul > li > input[type=checkbox]:not([checked])", "li > input[type=checkbox][checked]"],
  },
  {
    name: "an alert with its icon",
    markdown: "> [!WARNING]\n> Careful.\n",
    kept: [
      ".markdown-alert.markdown-alert-warning > p.markdown-alert-title",
      '.markdown-alert-title svg.octicon[viewBox="0 0 16 16"][width="16"][height="16"][aria-hidden="true"] > path[d]',
    ],
  },
  {
    name: "footnotes and their back links",
    markdown: "Text[^1].\n\n[^1]: The note.\n",
    kept: [
      'sup > a#footnote-ref-1[href="#footnote-1"][data-footnote-ref][aria-describedby="footnote-label"]',
      "section.footnotes[data-footnotes] > h2#footnote-label.sr-only",
      'section[data-footnotes] li#footnote-1 a[data-footnote-backref][href="#footnote-ref-1"][aria-label]',
    ],
  },
  {
    name: "inline and display math",
    markdown: "Inline $a_1^2$ here.\n\n$$\n\\sqrt{\\frac{x}{y}}\n$$\n",
    kept: [
      "p .katex .katex-html[aria-hidden=true] .base",
      ".katex-display > .katex .katex-html .mfrac",
      ".katex-html [style]",
      ".katex-html svg[viewBox] > path[d]",
    ],
  },
  {
    name: "a highlighted code block",
    markdown: "```js\nconst a = 1;\n```\n",
    kept: [".code-block > .code-block-lang", ".code-block pre > code.hljs.language-js span.hljs-keyword"],
  },
  { name: "an emoji", markdown: "Hi :smile:\n", kept: ['span.emoji[title=":smile:"]'] },
  { name: "references", markdown: "See #12 by @jane\n", kept: ["span.autolink-ref.autolink-issue", "span.autolink-ref.autolink-mention"] },
  { name: "a folded section, open", markdown: "<details open>\n<summary>More</summary>\n\nBody.\n\n</details>\n", kept: ["details[open] > summary"] },
  {
    name: "a table with alignment",
    markdown: "| a | b | c |\n|:--|:-:|--:|\n| 1 | 2 | 3 |\n",
    kept: ['thead th[align="left"]', 'th[align="center"]', 'tbody td[align="right"]'],
  },
  {
    name: "pictures with their sizes",
    markdown: '![alt text](a.png "A title")\n\n<img src="logo.png" width="120" height="40" alt="logo" align="right">\n',
    // The preview shows a document's own pictures through the asset protocol, by a source of its own.
    kept: ['img[src$="a.png"][alt="alt text"][title="A title"]', 'img[src$="logo.png"][width="120"][height="40"][alt="logo"][align="right"]'],
  },
  {
    name: "centred blocks as READMEs write them",
    markdown: '<h1 align="center">Name</h1>\n\n<p align="center">\n  <a href="https://example.org/"><img src="badge.svg" alt="badge"></a>\n</p>\n\n<div align="right">d</div>\n',
    kept: ['h1[align="center"]', 'p[align="center"] > a[href="https://example.org/"] > img[src$="badge.svg"]', 'div[align="right"]'],
  },
  {
    name: "inline text elements",
    markdown:
      'Press <kbd>Ctrl</kbd>, H<sub>2</sub>O, x<sup>2</sup>, <mark>m</mark>, <ins>i</ins>, <del>d</del>, ~~s~~, <abbr title="t">a</abbr>, <q cite="https://example.org/">q</q>, <samp>s</samp>, <var>v</var>, <small>s</small>, <dfn>d</dfn>, <cite>c</cite>, <tt>t</tt>, <s>s</s>, <strike>s</strike>, <b>b</b>, <i>i</i>, <bdo dir="rtl">b</bdo>, a<wbr>b, <time datetime="2024-01-01">t</time>, <ruby>漢<rp>(</rp><rt>kan</rt><rp>)</rp></ruby>\n',
    kept: [
      "kbd", "sub", "sup", "mark", "ins", "del", "abbr[title]", 'q[cite="https://example.org/"]', "samp", "var", "small", "dfn",
      "cite", "tt", "s", "strike", "b", "i", 'bdo[dir="rtl"]', "wbr", 'time[datetime="2024-01-01"]', "ruby > rt", "ruby > rp",
    ],
  },
  {
    name: "block elements",
    markdown:
      '<blockquote cite="https://example.org/">q</blockquote>\n\n<dl><dt>t</dt><dd>d</dd></dl>\n\n<figure><img src="a.png" alt="a"><figcaption>c</figcaption></figure>\n\n3. three\n4. four\n\n---\n',
    kept: ['blockquote[cite="https://example.org/"]', "dl > dt + dd", "figure > img + figcaption", 'ol[start="3"] > li', "hr"],
  },
  {
    name: "heading ids, named like document properties too",
    markdown: "# Intro\n\n## Images\n\n## Title\n\n## Intro\n",
    kept: ["h1#intro", "h2#images", "h2#title", "h2#intro-1"],
  },
  {
    name: "links",
    markdown: '[web](https://example.org/ "t") [file](other.md) [anchor](#intro) <https://example.org/auto> mail@example.org\n',
    kept: ['a[href="https://example.org/"][title="t"]', 'a[href="other.md"]', 'a[href="#intro"]', 'a[href="https://example.org/auto"]', 'a[href="mailto:mail@example.org"]'],
  },
  { name: "a diagram block waiting to be drawn", markdown: "```mermaid\ngraph TD\n  A-->B\n```\n", kept: ["div.mermaid-block"] },
];

/** Formulas whose KaTeX rendering must reach the page as KaTeX wrote it: every kind of markup it writes. */
export const KATEX_FORMULAS = [
  String.raw`\frac{a}{b} + \sqrt[3]{x^2} + \sum_{i=1}^n i`,
  String.raw`\widehat{abc}\overrightarrow{AB}\overbrace{a+b}^{n}\underbrace{c}_{m}`,
  String.raw`\cancel{x}\bcancel{y}\xcancel{z}\xrightarrow[below]{above}`,
  String.raw`\begin{pmatrix}1&2\\3&4\end{pmatrix}\begin{array}{c|c}\hline a&b\\\hline c&d\end{array}`,
  String.raw`\begin{cases}a&x>0\\b&\text{else}\end{cases}\left(\frac{a}{\frac{b}{c}}\right)\Bigg[`,
  String.raw`\color{red}{x}\colorbox{yellow}{z}\boxed{x}\phase{z}\mathbb{R}\operatorname{sgn}`,
  String.raw`\overset{!}{=}\binom{n}{k}\raisebox{0.25em}{x}\Huge{H}\rule{1em}{0.5em}\kern1em\phantom{x}\smash{w}\pmb{x}`,
  String.raw`\begin{CD}A@>a>>B\\@VbVV@AAcA\\C@=D\end{CD}`,
  String.raw`a\tag{1}`,
];
