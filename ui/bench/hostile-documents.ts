// Small hostile documents: each repeats one construct that a converter may rescan from every
// place it could start. The benchmark page times their lexing at two sizes (linear work grows
// with the size, quadratic work with its square), and the converter's tests check their shape.

export interface HostileDocument {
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

const same = (unit: string, tail = ""): HostileDocument["make"] => (size) => repeated(unit, size, tail);

export const HOSTILE_DOCUMENTS: readonly HostileDocument[] = [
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
