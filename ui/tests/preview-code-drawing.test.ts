// @vitest-environment happy-dom
// A long code block is drawn a few runs of lines a task, in the pane only the runs in view, and
// an edit inside it puts in again only the runs it changed; what is drawn is always what a fresh
// full render gives there.
import { afterEach, describe, expect, it, vi } from "vitest";
import { CODE_RUN_CLASS } from "../src/preview/code-runs";
import { handLaidPreview, scrollPreview } from "./helpers/pane-layout";
import { checkEditInTasks, holdPageBudgetClockStill, previewInTasks, runTasks, shown, wholeRender } from "./helpers/preview-edits";

afterEach(() => {
  document.body.replaceChildren();
});

holdPageBudgetClockStill();

/** The test DOM takes seconds over a few thousand elements sanitised and serialised. */
const SLOW_MS = 60_000;

/** A block of `lines` lines of code crossing lines every way the language has: comments, template literals. */
function longCode(lines: number, language = "js"): string {
  const body: string[] = [];
  for (let k = 0; body.length < lines; k++) {
    if (k % 9 === 0) body.push(`/* note ${k}`, `   on ${k % 4} lines */`);
    else if (k % 7 === 0) body.push(`const t${k} = \`line ${k}`, `\${k} next\`;`);
    else body.push(`function f${k}(a) { return a + ${k}; } // ${"x".repeat(k % 13)}`);
  }
  return `\`\`\`${language}\n${body.join("\n")}\n\`\`\``;
}

function codeDocument(lines = 1500, language = "js"): string {
  return `# Code\n\nBefore it.\n\n${longCode(lines, language)}\n\nAfter it.\n`;
}

/** A laid-out height unlike the estimates: a run's by its lines, anything else by its text. */
function laidHeight(element: Element): number {
  if (element.classList.contains(CODE_RUN_CLASS)) return (element.textContent!.split("\n").length - 1) * 20;
  return 40 + ((element.textContent ?? "").length % 7) * 30;
}


/** A drawn code block as its start (the block without its runs) and its runs' HTML. */
function framed(block: Element): { start: string; runs: string[] } {
  const copy = block.cloneNode(true) as Element;
  const code = copy.querySelector("pre > code")!;
  const runs = Array.from(code.children, (run) => run.outerHTML);
  code.replaceChildren();
  return { start: copy.outerHTML, runs };
}

/** The code block of a fresh full render of `text`. */
function wholeBlock(text: string): Element {
  const container = document.createElement("div");
  container.innerHTML = shown(wholeRender(text));
  return container.querySelector(".code-block")!;
}

describe("a long code block in the pane", { timeout: SLOW_MS }, () => {
  it("draws of any range the runs of lines a fresh full render gives there, before and after edits", () => {
    let text = codeDocument();
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    const check = (share: number) => {
      scrollPreview(preview, pane, share * pane.total());
      const drawnBlock = Array.from(preview.content.children).find((child) => child.classList.contains("code-block"))!;
      const { start, runs } = framed(drawnBlock);
      const whole = framed(wholeBlock(text));
      expect(start).toBe(whole.start);
      expect(runs.length).toBeLessThan(whole.runs.length / 3);
      const from = whole.runs.indexOf(runs[0]);
      expect(from).toBeGreaterThanOrEqual(0);
      expect(runs).toEqual(whole.runs.slice(from, from + runs.length));
      // The lines drawn cover the viewport.
      const drawnRuns = drawnBlock.querySelectorAll(`.${CODE_RUN_CLASS}`);
      expect(pane.topOf(drawnRuns[0])).toBeLessThanOrEqual(pane.top + 1);
      expect(pane.endOf(drawnRuns[drawnRuns.length - 1])).toBeGreaterThanOrEqual(pane.top + pane.viewportHeight() - 1);
    };
    for (const share of [0.2, 0.5, 0.8]) check(share);
    // Typing in the lines in view, and opening a comment that runs on over the lines after it.
    const middle = text.indexOf("function f701(");
    text = `${text.slice(0, middle)}let typed = 1;\n${text.slice(middle)}`;
    preview.render(text, "/w");
    check(0.5);
    text = text.replace("function f1002(", "/* opened\nfunction f1002(");
    preview.render(text, "/w");
    check(0.7);
  });

  it.each(["function f302(", "function f701(", "function f1102("])("scrolled to a line inside it (a search or outline jump), draws that line at the pane's top: %s", (wanted) => {
    const text = codeDocument();
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    preview.scrollToLine(text.split("\n").findIndex((line) => line.startsWith(wanted)) + 1);
    const run = Array.from(preview.content.querySelectorAll(`.${CODE_RUN_CLASS}`)).find((drawn) => pane.endOf(drawn) > pane.top)!;
    // Runs are laid out 20 px a line.
    const atTop = run.textContent!.split("\n")[Math.round((pane.top - pane.topOf(run)) / 20)];
    expect(atTop.startsWith(wanted)).toBe(true);
  });

  it("copies the whole block's code from a block drawn in part", async () => {
    const text = codeDocument();
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    scrollPreview(preview, pane, pane.total() / 2);
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    preview.content.querySelector<HTMLButtonElement>(".code-block .code-copy-btn")!.click();
    expect(writeText).toHaveBeenCalledWith(wholeBlock(text).querySelector("code")!.textContent);
  });
});

describe("a long code block drawn in tasks", { timeout: SLOW_MS }, () => {
  it.each([
    ["in a language", codeDocument()],
    ["in no language", codeDocument(1500, "")],
    ["in a language the highlighter does not know", codeDocument(1500, "no-such-language")],
  ])("is drawn a few runs a task and shows what the parse of the whole text shows: %s", (_name, text) => {
    const { preview, tasks } = previewInTasks();
    preview.render(text, "/w");
    expect(runTasks(tasks)).toBeGreaterThan(5);
    expect(shown(preview)).toBe(shown(wholeRender(text)));
  });

  const text = codeDocument();
  it.each([
    ["typing in the middle of it", text, text.replace("function f701(", "function f701x(")],
    ["opening a comment that runs to its end", text, text.replace("function f701(", "/* function f701(")],
    ["changing its language", text, text.replace("```js", "```python")],
    ["making it short", text, `# Code\n\n${longCode(20)}\n`],
  ])("%s shows what the parse of the whole new text shows", (_name, before, after) => checkEditInTasks(before, after));

  it("puts in again only the runs an edit in the middle changed", () => {
    const { preview, tasks } = previewInTasks();
    preview.render(text, "/w");
    runTasks(tasks);
    const runsBefore = Array.from(preview.content.querySelectorAll(`.${CODE_RUN_CLASS}`));
    preview.render(text.replace("function f701(", "function f701x("), "/w");
    runTasks(tasks);
    const runsAfter = Array.from(preview.content.querySelectorAll(`.${CODE_RUN_CLASS}`));
    const kept = runsAfter.filter((run) => runsBefore.includes(run));
    expect(runsAfter.length - kept.length).toBeGreaterThan(0);
    expect(runsAfter.length - kept.length).toBeLessThanOrEqual(3);
  });

  it("goes on drawing a block still being drawn when an edit after it lexes it again", () => {
    const { preview, tasks } = previewInTasks();
    preview.render(text, "/w");
    tasks.shift()!();
    tasks.shift()!();
    expect(preview.rendering).toBe(true);
    const after = `${text}More after it.\n`;
    preview.render(after, "/w");
    // Drawn whole now, the block would leave no slices for later tasks.
    expect(runTasks(tasks)).toBeGreaterThan(5);
    expect(shown(preview)).toBe(shown(wholeRender(after)));
  });
});
