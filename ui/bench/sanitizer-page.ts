// The sanitiser's cases in the real web view, run by run-sanitizer-page.mjs: the test DOM
// parses MathML as HTML and walks a tree differently from WebKit, so what reaches the page
// is checked here too. Each hostile document is shown in a preview and every element of it
// clicked, with the page's link handling installed as the app installs it; nothing may
// submit, navigate, open over the page or take input. Reports one "BENCH {name, outcome}"
// line per case, outcome "ok" or what went wrong, then "BENCH-DONE".
import { loadAllLibraries } from "../src/common/library-loader";
import { Preview, setupPreviewLinks } from "../src/preview";
import { convertMarkdown, renderMarkdownHtml } from "../src/preview/markdown-renderer";
import { actingParts, hostileDocuments, KATEX_FORMULAS, KEPT_CASES } from "./sanitizer-cases";

const MATHML_NAMESPACE = "http://www.w3.org/1998/Math/MathML";
/** Long enough for a navigation or a submission started by a click to unload the page. */
const SETTLE_MS = 300;

function report(name: string, problems: readonly string[]): void {
  console.log(`BENCH ${JSON.stringify({ name, outcome: problems.length === 0 ? "ok" : problems.join("; ") })}`);
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** What the page saw act: submissions, links followed, image-map areas clicked. */
const acted: string[] = [];

function watchForActions(): void {
  // Recorded and stopped, so a fault shows as a failed case rather than a page that went away.
  document.addEventListener("submit", (event) => {
    event.preventDefault();
    acted.push("a form was submitted");
  }, true);
  document.addEventListener("click", (event) => {
    const target = event.target instanceof Element ? event.target.closest("area") : null;
    if (target) {
      event.preventDefault();
      acted.push("an image-map area was followed");
    }
  }, true);
  window.addEventListener("pagehide", () => console.log("BENCH-FAILED the page navigated away"));
}

function parsed(html: string): HTMLElement {
  const host = document.createElement("div");
  host.innerHTML = html;
  return host;
}

function click(element: Element): void {
  if (element instanceof HTMLElement) element.click();
  else element.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true }));
}

/** What is open, focused or changed after the clicks. */
function openAfterClicks(content: HTMLElement): string[] {
  const problems: string[] = [];
  if (document.querySelector(":popover-open")) problems.push("a popover is open");
  if (document.querySelector("dialog[open]")) problems.push("a dialog is open");
  const focused = document.activeElement;
  if (focused instanceof HTMLElement && content.contains(focused) && (focused.isContentEditable || focused.matches("input, textarea, select"))) {
    problems.push(`input has the focus (${focused.localName})`);
  }
  return problems;
}

/** Shows the same popover and form unsanitised and clicks them: the checks must see both act. */
async function checkTheChecks(): Promise<void> {
  const raw = parsed('<button popovertarget="raw-cover">o</button><div popover id="raw-cover">c</div><form action="/bridge"><button>s</button></form>');
  document.body.appendChild(raw);
  for (const button of raw.querySelectorAll("button")) click(button);
  await sleep(SETTLE_MS);
  const problems: string[] = [];
  if (!document.querySelector(":popover-open")) problems.push("an unsanitised popover did not show as open");
  if (!acted.includes("a form was submitted")) problems.push("an unsanitised form did not show as submitted");
  raw.querySelector<HTMLElement>("[popover]")?.hidePopover();
  raw.remove();
  acted.length = 0;
  report("the checks see an unsanitised popover and form act", problems);
}

async function checkHostile(pane: HTMLElement): Promise<void> {
  for (const { name, markdown, text } of hostileDocuments()) {
    const preview = new Preview(pane, (path) => `asset://localhost/${encodeURIComponent(path)}`);
    preview.render(markdown, "/w");
    const problems = [...actingParts(preview.content), ...actingParts(parsed(renderMarkdownHtml(markdown))).map((part) => `in the HTML: ${part}`)];
    if (text !== undefined && !preview.content.textContent?.includes(text)) problems.push(`the text "${text}" is gone`);
    const location = window.location.href;
    for (const element of preview.content.querySelectorAll("*")) click(element);
    await sleep(SETTLE_MS);
    problems.push(...acted.splice(0), ...openAfterClicks(preview.content));
    if (window.location.href !== location) problems.push("the page's address changed");
    report(`hostile: ${name}`, problems);
    for (const open of document.querySelectorAll<HTMLElement>(":popover-open")) open.hidePopover();
    preview.root.remove();
  }
}

function checkKept(pane: HTMLElement): void {
  for (const { name, markdown, kept } of KEPT_CASES) {
    const preview = new Preview(pane, (path) => `asset://localhost/${encodeURIComponent(path)}`);
    preview.render(markdown, "/w");
    report(`kept: ${name}`, kept.filter((selector) => preview.content.querySelector(selector) === null).map((selector) => `missing ${selector}`));
    preview.root.remove();
  }
}

/**
 * `host` without the HTML elements the parser makes of MathML that KaTeX nests inside an
 * operator (`\overset{!}{=}` gives an mover inside an mo, where the parser reads HTML): the
 * sanitiser's namespace guard drops HTML elements with MathML names, as it always has.
 */
function withoutMathmlReadAsHtml(host: HTMLElement): HTMLElement {
  for (const element of host.querySelectorAll(".katex-mathml math *")) {
    if (element.namespaceURI !== MATHML_NAMESPACE && host.contains(element)) element.remove();
  }
  return host;
}

/** Whether the converter's markup reaches the page as written (its task-box marks aside). */
function checkUnchanged(): void {
  const documents: [string, string][] = [
    ...KEPT_CASES.map(({ name, markdown }): [string, string] => [name, markdown]),
    ["every alert", ["NOTE", "TIP", "IMPORTANT", "WARNING", "CAUTION"].map((kind) => `> [!${kind}]\n> Text.\n`).join("\n")],
    ["math of every kind KaTeX writes, MathML included", KATEX_FORMULAS.map((tex) => `$${tex}$\n\n$$\n${tex}\n$$\n`).join("\n")],
  ];
  for (const [name, markdown] of documents) {
    const converted = withoutMathmlReadAsHtml(parsed(convertMarkdown(markdown).replace(/<!--task-box [0-9a-f]+-->/g, "")));
    const shown = parsed(renderMarkdownHtml(markdown));
    const same = converted.innerHTML === shown.innerHTML;
    report(`unchanged: ${name}`, same ? [] : [`differs from the converter's markup at ${firstDifference(converted.innerHTML, shown.innerHTML)}`]);
  }
}

function firstDifference(a: string, b: string): string {
  let at = 0;
  while (at < a.length && a[at] === b[at]) at++;
  return JSON.stringify({ converted: a.slice(Math.max(0, at - 60), at + 60), shown: b.slice(Math.max(0, at - 60), at + 60) });
}

function checkMathml(): void {
  const shown = parsed(renderMarkdownHtml("$$\n\\frac{a}{b}\n$$\n"));
  const annotation = shown.querySelector(".katex-mathml math semantics annotation[encoding='application/x-tex']");
  const problems: string[] = [];
  if (annotation === null) problems.push("no MathML annotation");
  else if (annotation.namespaceURI !== MATHML_NAMESPACE) problems.push(`the annotation is in ${annotation.namespaceURI}`);
  report("kept: KaTeX's MathML, in its namespace", problems);
}

async function checkTaskBoxes(pane: HTMLElement): Promise<void> {
  const preview = new Preview(pane);
  const toggles: [number, boolean][] = [];
  preview.onCheckboxToggle((index, checked) => toggles.push([index, checked]));
  preview.render('<input type="checkbox"> stray\n\n- [ ] one\n- [x] two\n- [ ] three\n', "/w");
  const boxes = Array.from(preview.content.querySelectorAll<HTMLInputElement>("input"));
  boxes[2]?.click();
  await sleep(SETTLE_MS);
  const problems: string[] = [];
  if (boxes.length !== 3) problems.push(`${boxes.length} boxes shown`);
  if (boxes.some((box) => box.disabled)) problems.push("a box is disabled");
  if (JSON.stringify(toggles) !== "[[2,true]]") problems.push(`toggles ${JSON.stringify(toggles)}`);
  report("kept: the converter's task boxes, ticked by index", problems);
  preview.root.remove();
}

async function main(): Promise<void> {
  await loadAllLibraries();
  const pane = document.getElementById("preview-pane");
  if (pane === null) throw new Error("The page has no preview pane");
  const followed: string[] = [];
  setupPreviewLinks(pane, {
    openExternal: async (url) => followed.push(url),
    activeFilePath: () => "/w/doc.md",
    openFile: async (path) => (followed.push(path), true),
    whenPreviewShown: async () => {},
  });
  watchForActions();
  await checkTheChecks();
  await checkHostile(pane);
  checkKept(pane);
  checkUnchanged();
  checkMathml();
  await checkTaskBoxes(pane);
  console.log("BENCH-DONE");
}

main().catch((error) => console.log(`BENCH-FAILED ${error instanceof Error ? error.stack ?? error.message : String(error)}`));
