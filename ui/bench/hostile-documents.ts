// Small documents that cost the preview far more than their size: hand-written
// HTML that never closes, nests deep or comes in many blocks, a table of
// hundreds of thousands of cells, and the lexer's worst inline and nesting
// cases. Each family is built at any size; the benchmark takes about 1 MB.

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

export const HOSTILE_DOCUMENTS: { name: string; build: () => string }[] = [
  { name: "200,000 unclosed <div> on one line", build: () => HOSTILE_FAMILIES.unclosedDivsOnOneLine(200_000) },
  { name: "170,000 lines of unclosed <div>", build: () => HOSTILE_FAMILIES.unclosedDivLines(170_000) },
  { name: "140,000 blocks of unclosed <div>", build: () => HOSTILE_FAMILIES.unclosedDivBlocks(140_000) },
  { name: "100,000 nested <div> closed", build: () => HOSTILE_FAMILIES.nestedDivsClosed(100_000) },
  { name: "30,000 folded sections left open", build: () => HOSTILE_FAMILIES.openFoldedSections(30_000) },
  { name: "22,000 folded sections of three blocks", build: () => HOSTILE_FAMILIES.closedFoldedSections(22_000) },
  { name: "150,000 unclosed comments", build: () => HOSTILE_FAMILIES.unclosedComments(150_000) },
  { name: "80,000 closed comments", build: () => HOSTILE_FAMILIES.closedComments(80_000) },
  { name: "table of 1,000 columns x 300 rows", build: () => pipeTable(1000, 300) },
  { name: "'*a' x 50,000", build: () => HOSTILE_FAMILIES.emphasisRun(50_000) },
  { name: "'[a](<' x 30,000", build: () => HOSTILE_FAMILIES.linkDestinations(30_000) },
  { name: "'[' x 100,000", build: () => HOSTILE_FAMILIES.brackets(100_000) },
  { name: "'>' x 10,000 + ' deep'", build: () => HOSTILE_FAMILIES.deepQuote(10_000) },
  { name: "list nested 1,000 levels", build: () => deepList(1000) },
];
