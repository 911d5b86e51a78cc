// The page tools' benchmark as a page, run in the real web view by run-tools-page.mjs:
// the outline following edits of a large document, a picker keystroke over many files,
// drawing search results, and splitting and merging a large text. Reports through console
// lines starting "BENCH ".
import { CodeEditor as Editor } from "../src/editor/code-editor";
import { OutlinePanel } from "../src/tools/outline-panel";
import { QuickPicker } from "../src/tools/quick-picker";
import type { PickerItem } from "../src/state";
import { SearchPanel } from "../src/tools/search-panel";
import { extractHeadings, mergeDocuments, splitOnHeading } from "../src/common/text-utils";
import type { SearchMatch } from "../src/bridge/schemas";
import { measure, report } from "./page-timing";

const ONE_MB = 1024 * 1024;
const OUTLINE_HEADINGS = 2_000;
const PICKER_FILES = 20_000;
const SEARCH_RESULTS = 500;
const SPLIT_BYTES = 8 * ONE_MB;
const SPLIT_SECTIONS = 5_000;
const RUNS = 20;
const LARGE_RUNS = 5;

const PROSE =
  "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor incididunt ut labore.\n";

/** A document of about `bytes` with `sections` level-2 sections of equal size. */
function sectionedDocument(bytes: number, sections: number): string {
  const perSection = Math.max(1, Math.round(bytes / sections / PROSE.length));
  const body = PROSE.repeat(perSection);
  const parts: string[] = [];
  for (let i = 0; i < sections; i++) parts.push(`## Section ${i}\n\n${body}\n`);
  return parts.join("");
}

async function outlineFigures(): Promise<void> {
  const editor = new Editor(document.getElementById("editor-pane")!, { editorFont: "JetBrains Mono", fontSize: 14, ligatures: false });
  const outline = new OutlinePanel(document.getElementById("outline-pane")!);
  outline.show();
  const text = sectionedDocument(ONE_MB, OUTLINE_HEADINGS);
  editor.setContent(text);
  const refresh = () => outline.update(extractHeadings(editor.getContent()));
  refresh();
  const middle = Math.floor(text.length / 2);
  const plain = await measure(RUNS, refresh, (run) =>
    editor.view.dispatch({ changes: { from: middle + run, insert: "x" } }),
  );
  report(`outline, edit changing no heading (1 MB, ${OUTLINE_HEADINGS} headings)`, plain.sync);
  report("  ... to next paint", plain.painted);
  const added = await measure(RUNS, refresh, (run) =>
    editor.view.dispatch({ changes: { from: middle, insert: `\n## Added ${run}\n` } }),
  );
  report("outline, edit adding a heading", added.sync);
  report("  ... to next paint", added.painted);
  outline.hide();
}

async function pickerFigures(): Promise<void> {
  const picker = new QuickPicker(document.getElementById("quick-picker")!);
  const items: PickerItem[] = Array.from({ length: PICKER_FILES }, (_, i) => ({
    label: `note-${i}-topic-${i % 97}.md`,
    description: `folder-${i % 50}/sub-${i % 7}/note-${i}-topic-${i % 97}.md`,
    data: `/workspace/folder-${i % 50}/sub-${i % 7}/note-${i}-topic-${i % 97}.md`,
  }));
  picker.show(items, "Open file...");
  const filters = ["n", "no", "not", "note", "note-1", "note-12", "topic-9", "topic-96", "t", "zz"];
  const keystroke = await measure(RUNS, (run) => {
    picker.input.value = filters[run % filters.length];
    picker.input.dispatchEvent(new Event("input"));
  });
  report(`picker keystroke over ${PICKER_FILES} files`, keystroke.sync);
  report("  ... to next paint", keystroke.painted);
  picker.hide();
}

async function searchFigures(): Promise<void> {
  const host = document.getElementById("sidebar")!;
  host.setAttribute("data-mode", "search");
  const panel = new SearchPanel(host);
  const matches: SearchMatch[] = Array.from({ length: SEARCH_RESULTS }, (_, i) => ({
    filePath: `/workspace/folder-${i % 40}/file-${i % 120}.md`,
    line: i + 1,
    text: `Some text before the Needle in line ${i} and some text after it, long enough to be cut.`,
  }));
  const draw = await measure(RUNS, () => panel.drawResults(matches, "needle"));
  report(`drawing ${SEARCH_RESULTS} search results`, draw.sync);
  report("  ... to next paint", draw.painted);
}

async function splitMergeFigures(): Promise<void> {
  const text = sectionedDocument(SPLIT_BYTES, SPLIT_SECTIONS);
  let sections = splitOnHeading(text, 2);
  const split = await measure(LARGE_RUNS, () => {
    sections = splitOnHeading(text, 2);
  });
  report(`splitOnHeading, 8 MB with ${sections.length} sections`, split.sync);
  const documents = sections.map((section, i) => ({ fileName: `s${i}.md`, content: section.content }));
  const merge = await measure(LARGE_RUNS, () => mergeDocuments(documents, "heading"));
  report("mergeDocuments of those sections", merge.sync);
}

async function main(): Promise<void> {
  await outlineFigures();
  await pickerFigures();
  await searchFigures();
  await splitMergeFigures();
  console.log("BENCH-DONE");
}

window.addEventListener("error", (event) => console.log(`BENCH-FAILED ${event.message}`));
console.log("BENCH-STARTED");
main().catch((error: unknown) => {
  console.log(`BENCH-FAILED ${String(error)}`);
});
