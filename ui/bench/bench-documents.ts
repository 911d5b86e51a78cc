// Synthetic Markdown documents for the preview benchmarks.

export const ONE_MB = 1024 * 1024;
export const SPLIT_DOC_BYTES = 200 * 1024;

/** The documents typed into in the web view: size and the numbers of code blocks, formulas and diagrams. */
export const TYPING_DOCUMENTS: {
  name: string;
  bytes: number;
  code: number;
  math: number;
  diagrams: number;
  /** Sections between two samples of hand-written HTML; none without. */
  htmlEvery?: number;
  /** Made of installed packages' Markdown (the runner gathers it) instead of generated text. */
  real?: boolean;
  /** Builds the document itself (one large block, say) in place of the generated sections. */
  build?: () => string;
}[] = [
  { name: "20 KB", bytes: 20 * 1024, code: 4, math: 4, diagrams: 1 },
  { name: "200 KB", bytes: 200 * 1024, code: 40, math: 20, diagrams: 2 },
  { name: "200 KB with HTML", bytes: 200 * 1024, code: 40, math: 20, diagrams: 2, htmlEvery: 60 },
  { name: "1 MB", bytes: ONE_MB, code: 200, math: 100, diagrams: 6 },
  { name: "5 MB", bytes: 5 * ONE_MB, code: 1000, math: 500, diagrams: 12 },
  { name: "50 KB real", bytes: 50 * 1024, code: 0, math: 0, diagrams: 0, real: true },
  { name: "1 MB real", bytes: ONE_MB, code: 0, math: 0, diagrams: 0, real: true },
  { name: "5 MB real", bytes: 5 * ONE_MB, code: 0, math: 0, diagrams: 0, real: true },
  { name: "200 KB table", bytes: SPLIT_DOC_BYTES, code: 0, math: 0, diagrams: 0, build: () => oneLargeBlock("table", SPLIT_DOC_BYTES) },
  { name: "200 KB list", bytes: SPLIT_DOC_BYTES, code: 0, math: 0, diagrams: 0, build: () => oneLargeBlock("list", SPLIT_DOC_BYTES) },
  { name: "200 KB code block", bytes: SPLIT_DOC_BYTES, code: 0, math: 0, diagrams: 0, build: () => oneLargeBlock("code", SPLIT_DOC_BYTES) },
  { name: "2500 footnotes", bytes: 0, code: 0, math: 0, diagrams: 0, build: () => footnoteDocument(2500) },
];

/** The lines of each kind of large block, the kth of them. */
const LARGE_BLOCK_LINES = {
  table: (k: number) => `| ${k} | row ${k} of the table | **${k % 97}** | [link](https://example.org/${k}) | \`code ${k}\` |`,
  list: (k: number) => `- item ${k}: a point with *emphasis*, a [link](https://example.org/${k}) and \`code\``,
  code: (k: number) => `    const value${k} = compute(${k}, "text ${k}"); // line ${k}`,
};

/** A short paragraph before and after one block of `kind` of about `bytes`. */
export function oneLargeBlock(kind: keyof typeof LARGE_BLOCK_LINES, bytes: number): string {
  const lines: string[] = [];
  if (kind === "table") lines.push("| n | text | bold | link | code |", "|---|---|---|---|---|");
  if (kind === "code") lines.push("```js");
  let size = 0;
  for (let k = 0; size < bytes; k++) {
    const line = LARGE_BLOCK_LINES[kind](k);
    lines.push(line);
    size += line.length + 1;
  }
  if (kind === "code") lines.push("```");
  return `# One large ${kind}\n\nA paragraph before it.\n\n${lines.join("\n")}\n\nA paragraph after it.\n`;
}

/** Paragraphs referring to `count` footnotes, their definitions at the end. */
export function footnoteDocument(count: number): string {
  const parts: string[] = ["# Notes\n"];
  for (let k = 0; k < count; k++) {
    parts.push(`Paragraph ${k} says something worth a note[^n${k}] and goes on a little after it.\n`);
  }
  for (let k = 0; k < count; k++) parts.push(`[^n${k}]: The note for paragraph ${k}, with *emphasis*.\n`);
  return parts.join("\n");
}

/** Diagrams of the kinds documents hold: a flow chart, a sequence and a state diagram. */
const DIAGRAM_SAMPLES = [
  (i: number) =>
    `graph TD\n  A${i}[Open the folder] --> B${i}{Markdown?}\n  B${i} -->|yes| C${i}[Show in the tree]\n` +
    `  B${i} -->|no| D${i}[Skip]\n  C${i} --> E${i}[Open in a tab]\n  E${i} --> F${i}[Edit and save]`,
  (i: number) =>
    `sequenceDiagram\n  participant Page\n  participant Host\n  Page->>Host: readFile ${i}\n` +
    `  Host-->>Page: text\n  Page->>Host: writeFile\n  Host-->>Page: saved`,
  (i: number) => `stateDiagram-v2\n  [*] --> Clean${i}\n  Clean${i} --> Dirty${i}: type\n  Dirty${i} --> Clean${i}: save\n  Dirty${i} --> [*]`,
];

const CODE_SAMPLES: [string, string][] = [
  ["js", "function add(a, b) {\n  // sum two numbers\n  return a + b;\n}\nconsole.log(add(1, 2));"],
  ["python", "def fib(n):\n    \"\"\"Fibonacci.\"\"\"\n    return n if n < 2 else fib(n - 1) + fib(n - 2)\n\nprint(fib(10))"],
  ["rust", "fn main() {\n    let v: Vec<u32> = (1..10).collect();\n    println!(\"{:?}\", v);\n}"],
  ["bash", "for f in *.md; do\n  echo \"$f\" | tr a-z A-Z\ndone"],
  ["json", "{\n  \"name\": \"tessoly\",\n  \"version\": \"2.7.1\",\n  \"tags\": [\"a\", \"b\"]\n}"],
];

const MATH_SAMPLES = [
  "$e^{i\\pi} + 1 = 0$",
  "$$\n\\int_0^\\infty e^{-x^2}\\,dx = \\frac{\\sqrt{\\pi}}{2}\n$$",
  "$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$",
  "$$\n\\begin{pmatrix} a & b \\\\ c & d \\end{pmatrix}\n$$",
];

const PROSE =
  "Lorem ipsum **dolor** sit amet, *consectetur* adipiscing elit, sed do `eiusmod` tempor " +
  "incididunt ut labore et dolore [magna](https://example.org) aliqua :smile: see #42 and @someone. " +
  "Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo.\n";

function section(index: number): string {
  return [
    `## Section ${index}`,
    "",
    PROSE,
    `- item one of ${index}`,
    "- [ ] a task",
    "- [x] a finished task",
    "",
    "| column | value |",
    "|---|---|",
    `| row | ${index} |`,
    "",
    "> A quoted remark that runs over a line.",
    "",
  ].join("\n");
}

/** A document of about `bytes` with the given numbers of code blocks, math expressions and diagrams. */
export function buildDocument(bytes: number, codeBlocks: number, mathExpressions: number, diagrams: number): string {
  const specials: string[] = [];
  for (let i = 0; i < codeBlocks; i++) {
    const [language, code] = CODE_SAMPLES[i % CODE_SAMPLES.length];
    specials.push(`\`\`\`${language}\n${code}\n\`\`\`\n`);
  }
  for (let i = 0; i < mathExpressions; i++) specials.push(`Formula ${i}: ${MATH_SAMPLES[i % MATH_SAMPLES.length]}\n`);
  for (let i = 0; i < diagrams; i++) {
    specials.push(`\`\`\`mermaid\n${DIAGRAM_SAMPLES[i % DIAGRAM_SAMPLES.length](i)}\n\`\`\`\n`);
  }
  const parts: string[] = ["# Benchmark document\n"];
  let size = parts[0].length;
  let index = 0;
  while (size < bytes) {
    const next = section(index) + (index < specials.length ? `${specials[index]}\n` : "");
    parts.push(next);
    size += next.length;
    index++;
  }
  // Whatever special blocks did not fit are appended, so the counts hold.
  parts.push(...specials.slice(index).map((s) => `${s}\n`));
  return parts.join("\n");
}

/** Hand-written HTML as READMEs hold it: inline tags, an image, a folded section, a centred block, a comment. */
const HTML_SAMPLES = [
  "Press <kbd>Ctrl</kbd>+<kbd>S</kbd> to save,<br>or wait for <b>autosave</b><sup>1</sup>.\n",
  '<p align="center">\n  <img src="logo.png" alt="logo" width="120">\n</p>\n',
  "<details>\n<summary>More about this part</summary>\nFolded text with <code>code</code> in it.\n</details>\n",
  '<div align="center">\n  <a href="https://example.org"><img src="badge.svg" alt="badge"></a>\n</div>\n',
  "<!-- a note for the writers -->\n",
  // A folded section with blank lines inside: several blocks to the converter.
  "<details>\n<summary>Folded notes</summary>\n\nA paragraph with **bold** text.\n\n- a point\n- another\n\n</details>\n",
];

/** `text` with a sample of hand-written HTML before every `every`-th section heading. */
export function withHandWrittenHtml(text: string, every = 1): string {
  let count = 0;
  return text.replace(/\n## Section /g, (heading) => {
    const sample = count % every === 0 ? `\n${HTML_SAMPLES[(count / every) % HTML_SAMPLES.length]}` : "";
    count++;
    return sample + heading;
  });
}
