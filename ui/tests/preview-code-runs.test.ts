import { existsSync, readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { highlightLibrary } from "../src/common/lazy-libraries";
import { CodeRuns, cutIntoRuns, RUN_BLOCK_LINES, type RunLanguage } from "../src/preview/code-runs";
import { escapeHtml } from "../src/preview/escape";

/** `count` copies of `make(k)`, numbered so that no two lines of the block are alike. */
function repeated(count: number, make: (k: number) => string): string {
  return Array.from({ length: count }, (_, k) => make(k)).join("");
}

function languageOf(language: string): RunLanguage {
  return { highlighter: highlightLibrary.loaded!, language };
}

function runsOf(code: string, how: RunLanguage | null): string[] {
  return new CodeRuns(code, how).rest();
}

// Constructs whose highlighting crosses lines, each spread through a block long enough to be cut.
const CROSSING_LINES: [string, string, string][] = [
  ["block comments", "javascript", repeated(60, (k) => `/* note ${k}\n   spans ${k % 7} lines\n   and ends */\nconst v${k} = ${k};\n\n`)],
  ["template literals", "javascript", repeated(60, (k) => `const t${k} = \`first ${k}\n\${k + 1} second\n  third\`;\nf(t${k});\n`)],
  ["a call across a line break", "javascript", repeated(80, (k) => `value${k}\n  (${k});\nlet w${k} = ${k};\n`)],
  ["multi-line strings", "python", repeated(60, (k) => `def f${k}():\n    """Doc ${k}\n    more\n    """\n    return ${k}\n`)],
  ["heredocs", "bash", repeated(60, (k) => `cat <<EOF > out${k}\nline ${k}\n$HOME ${k}\nEOF\necho done ${k}\n`)],
  ["ruby heredocs", "ruby", repeated(60, (k) => `text${k} = <<~TXT\n  body ${k}\n  #{k}\nTXT\nputs text${k}\n`)],
  ["continued macros", "c", repeated(60, (k) => `#define M${k}(x) \\\n  ((x) + ${k}) \\\n  * 2\nint v${k} = M${k}(1);\n`)],
  ["scripts and styles in markup", "html", repeated(40, (k) => `<div id="d${k}">\n<script>\nvar a${k} = "${k}";\n</script>\n<style>\n.c${k} { color: red; }\n</style>\n</div>\n`)],
  ["setext headings", "markdown", repeated(80, (k) => `Title ${k}\n========\ntext ${k}\n`)],
  ["comments in queries", "sql", repeated(60, (k) => `/* query ${k}\n   across */\nSELECT a${k}\nFROM t${k};\n`)],
  ["block scalars", "yaml", repeated(60, (k) => `key${k}: |\n  text ${k}\n  more ${k}\nother${k}: ${k}\n`)],
  ["one comment over the whole block", "javascript", `/*\n${repeated(400, (k) => ` * line ${k}\n`)}*/\n`],
  ["one string over the whole block", "python", `s = """\n${repeated(400, (k) => `line ${k}\n`)}"""\n`],
];

describe("a long code block's runs", () => {
  it.each(CROSSING_LINES)("joined, are the whole block highlighted at once: %s (%s)", (_name, language, code) => {
    expect(cutIntoRuns(code)).toBe(true);
    const how = languageOf(language);
    const runs = runsOf(code, how);
    expect(runs.join("")).toBe(highlightLibrary.loaded!.highlight(code, { language, ignoreIllegals: true }).value);
  });

  it("are cut several times where the highlighter rests, and not inside a construct that never does", () => {
    const comments = runsOf(CROSSING_LINES[0][2], languageOf("javascript"));
    expect(comments.length).toBeGreaterThan(2);
    for (const run of comments) expect(run).not.toMatch(/^\s*[^/\s<]*\*\//);
    expect(runsOf(CROSSING_LINES.at(-2)![2], languageOf("javascript"))).toHaveLength(1);
  });

  const realFiles: [string, string][] = [
    ["/usr/lib/python3.11/argparse.py", "python"],
    ["/usr/include/stdio.h", "c"],
    ["/usr/share/javascript/jquery/jquery.js", "javascript"],
    ["/usr/share/gitweb/static/gitweb.css", "css"],
    ["/usr/bin/gettext.sh", "bash"],
  ];
  it.each(realFiles.filter(([path]) => existsSync(path)))("joined, are a real file highlighted at once: %s", (path, language) => {
    const code = readFileSync(path, "utf8");
    const runs = runsOf(code, languageOf(language));
    expect(runs.length).toBeGreaterThan(1);
    expect(runs.join("")).toBe(highlightLibrary.loaded!.highlight(code, { language, ignoreIllegals: true }).value);
  });

  it("of code in no language are its lines escaped, cut anywhere", () => {
    const code = repeated(300, (k) => `a < b && c > ${k}\n`);
    const runs = runsOf(code, null);
    expect(runs.length).toBeGreaterThan(1);
    expect(runs.join("")).toBe(escapeHtml(code));
  });

  it("fall back on the same cuts a few lines after an edit, so the runs after it are the ones before", () => {
    const code = CROSSING_LINES[3][2];
    const how = languageOf("python");
    const before = runsOf(code, how);
    const middle = code.indexOf("return 30");
    const after = runsOf(`${code.slice(0, middle)}x = 1\n    ${code.slice(middle)}`, how);
    let sameAtEnd = 0;
    while (sameAtEnd < Math.min(before.length, after.length) && before.at(-1 - sameAtEnd) === after.at(-1 - sameAtEnd)) sameAtEnd++;
    expect(sameAtEnd).toBeGreaterThan(0);
    expect(before.length - sameAtEnd).toBeLessThan(before.length / 2 + 2);
  });

  it("are for blocks of many lines only", () => {
    expect(cutIntoRuns("x\n".repeat(RUN_BLOCK_LINES - 2))).toBe(false);
    expect(cutIntoRuns("x\n".repeat(RUN_BLOCK_LINES))).toBe(true);
  });
});
