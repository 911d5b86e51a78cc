// Small documents that cost the preview far more than their size, in one set for the hostile
// documents benchmark (bench/run-hostile-page.mjs) and the tests:
// - HOSTILE_DOCUMENTS, the benchmark's documents, each rendered in the real web view: the
//   lexer's worst inline and nesting cases, hand-written HTML that never closes, nests deep or
//   comes in many blocks, and a table of hundreds of thousands of cells, at about 100 KB to 1 MB;
// - HOSTILE_CONSTRUCTS, every construct a converter may rescan from each place it could start,
//   each built at any size: the benchmark times their lexing at two sizes (linear work grows
//   with the size, quadratic work with its square), the converter's tests check their shape;
// - HOSTILE_FAMILIES, the HTML families and the table and list builders, at any count.
import { buildDocument } from "./bench-documents";

/** A pipe table of `columns` × `rows` one-letter cells under a header row. */
export function pipeTable(columns: number, rows: number): string {
  const header = "|" + Array.from({ length: columns }, (_, i) => `h${i}`).join("|") + "|";
  const delimiter = "|" + "-|".repeat(columns);
  const row = "|" + "c|".repeat(columns);
  return [header, delimiter, ...Array.from({ length: rows }, () => row)].join("\n") + "\n";
}

/** A list nested `depth` levels, one item per level. */
export function deepList(depth: number): string {
  return Array.from({ length: depth }, (_, level) => `${"  ".repeat(level)}- x`).join("\n") + "\n";
}

export const HOSTILE_FAMILIES = {
  unclosedDivsOnOneLine: (count: number) => "<div>".repeat(count),
  unclosedDivLines: (count: number) => "<div>\n".repeat(count),
  unclosedDivBlocks: (count: number) => "<div>\n\n".repeat(count),
  nestedDivsClosed: (depth: number) => "<div>".repeat(depth) + "x" + "</div>".repeat(depth),
  openFoldedSections: (count: number) => "<details>\n<summary>s</summary>\n\n".repeat(count),
  closedFoldedSections: (count: number) => "<details>\n<summary>s</summary>\n\ntext\n\n</details>\n\n".repeat(count),
  unclosedComments: (count: number) => "<!--\n\n".repeat(count),
  closedComments: (count: number) => "<!-- c -->\n\n".repeat(count),
  emphasisRun: (count: number) => "*a".repeat(count),
  linkDestinations: (count: number) => "[a](<".repeat(count),
  brackets: (count: number) => "[".repeat(count),
  deepQuote: (depth: number) => ">".repeat(depth) + " deep",
};

/** An ordinary document of 20 KB with `hostile` as a paragraph of its own in the middle. */
export function withOrdinaryAround(hostile: string): string {
  const ordinary = buildDocument(20 * 1024, 2, 2, 0);
  const middle = ordinary.indexOf("\n\n", ordinary.length >> 1) + 2;
  return `${ordinary.slice(0, middle)}${hostile}\n\n${ordinary.slice(middle)}`;
}

export interface HostileDocument {
  name: string;
  build: () => string;
  /**
   * The benchmark also types a key in the middle of the document and one at its end, each
   * measured as the render is: documents of many blocks, where an edit redoes what the blocks
   * around it need.
   */
  edits?: boolean;
  /** Also opened in the real window, in the split view and the edit view (scripts/bench-hostile-window.mjs). */
  inWindow?: boolean;
}

/** The documents first (each target is met in the real window or not), then others of the kind. */
export const HOSTILE_DOCUMENTS: readonly HostileDocument[] = [
  { name: "'>' x 10,000 + ' deep'", build: () => HOSTILE_FAMILIES.deepQuote(10_000), inWindow: true },
  { name: "'*a' x 50,000", build: () => HOSTILE_FAMILIES.emphasisRun(50_000), inWindow: true },
  { name: "'[a](<' x 30,000", build: () => HOSTILE_FAMILIES.linkDestinations(30_000), inWindow: true },
  { name: "'[' x 100,000", build: () => HOSTILE_FAMILIES.brackets(100_000), inWindow: true },
  { name: "table of 1,000 columns x 300 rows", build: () => pipeTable(1000, 300), inWindow: true },
  { name: "100,000 nested <div> closed", build: () => HOSTILE_FAMILIES.nestedDivsClosed(100_000), inWindow: true },
  { name: "200,000 unclosed <div> on one line", build: () => HOSTILE_FAMILIES.unclosedDivsOnOneLine(200_000) },
  { name: "list nested 1,000 levels", build: () => deepList(1000), inWindow: true },
  { name: "170,000 lines of unclosed <div>", build: () => HOSTILE_FAMILIES.unclosedDivLines(170_000) },
  { name: "140,000 blocks of unclosed <div>", build: () => HOSTILE_FAMILIES.unclosedDivBlocks(140_000), edits: true },
  { name: "30,000 folded sections left open", build: () => HOSTILE_FAMILIES.openFoldedSections(30_000), edits: true },
  { name: "22,000 folded sections of three blocks", build: () => HOSTILE_FAMILIES.closedFoldedSections(22_000), edits: true },
  { name: "150,000 unclosed comments", build: () => HOSTILE_FAMILIES.unclosedComments(150_000), edits: true },
  { name: "80,000 closed comments", build: () => HOSTILE_FAMILIES.closedComments(80_000), edits: true },
  { name: "escapes 'a\\' x 50,000", build: () => "a\\".repeat(50_000) },
  { name: "code spans '`a' x 50,000", build: () => "`a".repeat(50_000) },
  { name: "footnote references '[^a' x 30,000", build: () => "[^a".repeat(30_000) },
  { name: "autolinks '<http://a ' x 20,000", build: () => "<http://a ".repeat(20_000) },
  // The ordinary document alone, for the share of a first render's ordinary costs (the first
  // formula and code block in the page, their faces); then with a run in it. In the window it is
  // the yardstick: what opening an ordinary document costs on the machine as it is at the time.
  { name: "20 KB document alone", build: () => withOrdinaryAround(""), inWindow: true },
  { name: "20 KB document, '*a' x 50,000 inside", build: () => withOrdinaryAround(HOSTILE_FAMILIES.emphasisRun(50_000)), edits: true },
];

export interface HostileConstruct {
  name: string;
  /** A document of about `size` characters. */
  make(size: number): string;
}

function repeated(unit: string, size: number, tail = ""): string {
  return unit.repeat(Math.max(1, Math.floor((size - tail.length) / unit.length))) + tail;
}

/** `unit(i)` for i = 0, 1, 2… joined until the text holds `size` characters. */
function sequence(unit: (i: number) => string, size: number, separator = ""): string {
  const parts: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const part = unit(i);
    parts.push(part);
    length += part.length + separator.length;
  }
  return parts.join(separator);
}

/** The deepest level `lineOf(level)` can reach while the lines sum to `size` characters. */
function nestedLines(lineOf: (level: number) => string, size: number): string {
  return sequence(lineOf, size, "\n");
}

const same = (unit: string, tail = ""): HostileConstruct["make"] => (size) => repeated(unit, size, tail);

export const HOSTILE_CONSTRUCTS: readonly HostileConstruct[] = [
  // Emphasis and strike-through delimiter runs.
  { name: "*a", make: same("*a") },
  { name: "_a", make: same("_a") },
  { name: "**a", make: same("**a") },
  { name: "***a", make: same("***a") },
  { name: "~~a", make: same("~~a") },
  { name: "~a", make: same("~a") },
  { name: "*a_a", make: same("*a_a") },
  { name: "a*", make: same("a*") },
  { name: "a_", make: same("a_") },
  { name: "a**", make: same("a**") },
  { name: "*", make: same("*") },
  { name: "_", make: same("_") },
  { name: "* a", make: same("x* a") },
  { name: "a *a", make: same("a *a") },
  { name: "*a**", make: same("*a**") },
  { name: "_a__", make: same("_a__") },
  { name: "**a*", make: same("**a*") },
  { name: "*a b", make: same("*a b") },
  { name: "a* b", make: same("a* b") },
  { name: ".*a", make: same(".*a") },
  { name: "nested emphasis", make: (size) => "*a ".repeat(size / 6) + "a* ".repeat(size / 6) },
  { name: "nested strike", make: (size) => "~~a ".repeat(size / 8) + "a~~ ".repeat(size / 8) },
  { name: "*.", make: same("*.") },
  // Brackets, links and images.
  { name: "[a](<", make: same("[a](<") },
  { name: "[", make: same("[") },
  { name: "![", make: same("![") },
  { name: "]", make: same("]") },
  { name: "[a](", make: same("[a](") },
  { name: "[a](b", make: same("[a](b") },
  { name: "[a](b \"", make: same('[a](b "') },
  { name: "[a](b (", make: same("[a](b (") },
  { name: "[a](<b", make: same("[a](<b") },
  { name: "[a][", make: same("[a][") },
  { name: "[a]", make: same("[a]") },
  { name: "[a][b]", make: same("[a][b]") },
  { name: "[a]: ", make: same("[a]: ") },
  { name: "[[[a]]]", make: (size) => "[".repeat(size / 2 - 1) + "a" + "]".repeat(size / 2 - 1) },
  { name: "[[[a", make: (size) => "[".repeat(size / 2 - 1) + "a" },
  { name: "a]]]", make: (size) => "a" + "]".repeat(size - 1) },
  { name: "[a](b)[", make: same("[a](b)[") },
  { name: "[`", make: same("[`") },
  { name: "[<", make: same("[<") },
  { name: "[\\", make: same("[\\") },
  { name: "[a\\]", make: same("[a\\]") },
  { name: "[x)", make: same("[x)") },
  { name: "[^a]", make: same("[^a]") },
  { name: "[^a", make: same("[^a") },
  { name: "[^", make: same("[^") },
  { name: "![a](", make: same("![a](") },
  // Code spans.
  { name: "`", make: same("`") },
  { name: "`a", make: same("`a") },
  { name: "`` a", make: same("``a") },
  { name: "backtick runs 1..n", make: (size) => sequence((i) => "`".repeat(i + 1) + "a", size) },
  { name: "backtick runs n..1", make: (size) => {
    const longest = Math.floor(Math.sqrt(2 * size));
    return Array.from({ length: longest }, (_, i) => "`".repeat(longest - i) + "a").join("");
  } },
  // Raw HTML, comments, autolinks.
  { name: "<", make: same("<") },
  { name: "<a", make: same("<a") },
  { name: "<a ", make: same("<a ") },
  { name: "<a b=\"", make: same('<a b="') },
  { name: "<a b='", make: same("<a b='") },
  { name: "</a", make: same("</a") },
  { name: "<!--", make: same("a<!--") },
  { name: "<?", make: same("a<?") },
  { name: "<!a", make: same("a<!a ") },
  { name: "<![CDATA[", make: same("a<![CDATA[") },
  { name: "<http:", make: same("<http:") },
  { name: "<a@", make: same("<a@") },
  { name: "<a@b.", make: same("<a@b.") },
  { name: "x@", make: same("x@") },
  { name: "a.b@c", make: same("a.b@c.") },
  { name: "www.", make: same("www.") },
  { name: "http://", make: same("http://") },
  { name: "http://a(", make: (size) => "http://a" + "(".repeat(size - 8) },
  // Escapes and entities.
  { name: "\\", make: same("\\") },
  { name: "\\*", make: same("\\*") },
  { name: "\\a", make: same("\\a") },
  { name: "&amp;", make: same("&amp;") },
  { name: "&#1;", make: same("&#1;") },
  { name: "&", make: same("&") },
  { name: "&#", make: same("&#") },
  // Emoji, issue and mention references, math.
  { name: ":a:", make: same(":a:") },
  { name: ":", make: same(":") },
  { name: ":a", make: same(":a") },
  { name: " :a", make: same(" :a") },
  { name: "#1", make: same("#1 ") },
  { name: "@a", make: same("@a ") },
  { name: "#", make: same("#") },
  { name: "@", make: same("@") },
  { name: " #", make: same(" #") },
  { name: " @", make: same(" @") },
  { name: "$", make: same("$") },
  { name: "$a", make: same("$a") },
  { name: "$$", make: same("$$") },
  { name: "$$\\na", make: same("$$\na") },
  { name: "$a\\n", make: same("$a\n") },
  // Lines without a break, paragraphs and setext underlines.
  { name: "long line", make: same("a ") },
  { name: "lines", make: same("a\n") },
  { name: "setext =", make: same("a\n", "===") },
  { name: "setext -", make: same("a\n", "-") },
  { name: "  \\n breaks", make: same("a  \n") },
  // Block quotes and lists.
  { name: ">", make: same(">", " deep") },
  { name: "> ", make: same("> ", "deep") },
  { name: "> > lines", make: (size) => nestedLines((level) => "> ".repeat(level + 1) + "a", size) },
  { name: ">-", make: same("> - ", "deep") },
  { name: "->", make: same("- > ", "deep") },
  { name: "1.", make: same("1. ", "deep") },
  { name: "- ", make: same("- ", "deep") },
  { name: "nested list", make: (size) => nestedLines((level) => "  ".repeat(level) + "- x", size) },
  { name: "nested ordered", make: (size) => nestedLines((level) => "   ".repeat(level) + "1. x", size) },
  { name: "nested tab list", make: (size) => nestedLines((level) => "\t".repeat(level) + "- x", size) },
  { name: "list in quote in list", make: (size) => nestedLines((level) => "  ".repeat(level) + "- > x", size) },
  { name: "quote lazy", make: same("> a\nb\n") },
  { name: "quote lines", make: same("> a\n") },
  { name: "list lines", make: same("- a\n") },
  { name: "loose list", make: same("- a\n\n") },
  { name: "ordered lines", make: same("1. a\n") },
  { name: "list lazy", make: same("- a\nb\n") },
  { name: "alerts", make: same("> [!NOTE]\n> a\n\n") },
  { name: "footnotes", make: (size) => sequence((i) => `[^${i}]: a [^${i}]`, size, "\n") },
  { name: "nested footnotes", make: same("[^a]: ", "deep") },
  // Tables.
  { name: "wide table", make: (size) => {
    const columns = Math.max(2, Math.floor(Math.sqrt(size / 6)));
    const row = "|" + "c|".repeat(columns);
    const rows = Math.max(1, Math.floor(size / row.length) - 2);
    return [row, "|" + "-|".repeat(columns), ...Array.from({ length: rows }, () => row)].join("\n");
  } },
  { name: "|", make: same("|") },
  { name: "| rows", make: (size) => "|a|\n|-|\n" + repeated("|\n", size - 8) },
  { name: "empty cells", make: (size) => "|" + "|".repeat(size / 2 - 1) + "\n|-|\n" + "|".repeat(size / 2) },
  // Link reference definitions.
  { name: "definitions", make: (size) => sequence((i) => `[a${i}]: /u${i}`, size, "\n") },
  { name: "definitions used", make: (size) => sequence((i) => `[a${i}]: /u`, size / 2, "\n") + "\n\n" + sequence((i) => `[x][a${i}]`, size / 2, " ") },
  // HTML blocks left open, one per start condition, and fences left open.
  { name: "<script> open", make: (size) => "<script>\n" + repeated("a\n", size) },
  { name: "<!-- open", make: (size) => "<!--\n" + repeated("a\n", size) },
  { name: "<? open", make: (size) => "<?\n" + repeated("a\n", size) },
  { name: "<!A open", make: (size) => "<!A\n" + repeated("a\n", size) },
  { name: "<![CDATA[ open", make: (size) => "<![CDATA[\n" + repeated("a\n", size) },
  { name: "<div> open", make: (size) => "<div>\n" + repeated("a\n", size) },
  { name: "<x-y> open", make: (size) => "<x-y>\n" + repeated("a\n", size) },
  { name: "<div> lines", make: same("<div>\n") },
  { name: "<div>", make: same("a<div>") },
  { name: "``` open", make: (size) => "```\n" + repeated("a\n", size) },
  { name: "``` lines", make: same("```\n\n") },
  { name: "indented code", make: same("    a\n") },
  { name: "headings", make: same("# a\n") },
  { name: "rules", make: same("---\n") },
];
