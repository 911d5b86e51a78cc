// @vitest-environment happy-dom
// Blocks away from the view left unconverted until the window draws them: what is drawn, read
// and exported is still a fresh full render's.
import { describe, expect, it } from "vitest";
import { Preview } from "../src/preview";
import { WAITING_ATTRIBUTE } from "../src/preview/far-blocks";
import { drawnHtml, expectTickByDocumentPlace, fullRender, HandLaidPane, scrollPreview } from "./helpers/pane-layout";
import { cleanPageAfterEach } from "./helpers/preview-pane";

cleanPageAfterEach();

/** Parts of the documents below: many windows' worth. */
const PARTS = 90;
const LAST = PARTS - 1;

/** Headings, task boxes, code, a table, autolinks, a link to a far heading and a reference-style link defined at the end. */
function plainDocument(): string {
  const parts = ["# Start", "", `Jump to [the last part](#part-${LAST}) or [far][far].`];
  for (let i = 0; i < PARTS; i++) {
    parts.push(
      "", `## Part ${i}`, "", `Text of part ${i} < ${i + 1}, with *emphasis*, \`code\`, <https://part${i}.example> and [a far link][far].`, "",
      `- [ ] task ${i} a`, `- [x] task ${i} b`, "", "```js", `const part = ${i};`, "```", "", "| a | b |", "|---|---|", `| ${i} | ${i * 2} |`,
    );
  }
  parts.push("", "[far]: https://far.example");
  return parts.join("\n") + "\n";
}

/** Paragraphs referring to notes, every tenth to the same one, the notes defined at the end. */
function notesDocument(): string {
  const parts = ["# Notes"];
  for (let i = 0; i < PARTS; i++) parts.push("", `## Part ${i}`, "", `Paragraph ${i} with a note.[^${i % 10 === 0 ? "same" : `n${i}`}]`);
  parts.push("", "[^same]: The shared note.");
  for (let i = 0; i < PARTS; i++) if (i % 10 !== 0) parts.push(`[^n${i}]: Note ${i}.`);
  return parts.join("\n") + "\n";
}

/**
 * Each document, the share of its converted document's elements left unconverted at least (a
 * block with footnote references is converted), and where the pane is scrolled to (its body:
 * the list of notes is drawn part by part with line breaks of its own, which a render whole at
 * once does not write).
 */
const DOCUMENTS: [string, () => string, number, number[]][] = [
  ["a document of headings, tasks, code and tables", plainDocument, 1 / 2, [0.3, 0.7, 0.95, 0.1]],
  ["a document whose notes are defined at its end", notesDocument, 1 / 3, [0.2, 0.5, 0.05]],
];

/** Rendering the documents whole again and again in the test page takes seconds. */
const WHOLE_RENDER_MS = 60_000;

function laidHeight(element: Element): number {
  return 40 + ((element.textContent ?? "").length % 7) * 30;
}

/** A preview cutting its renders from scratch into small pieces, its tasks run when the test says, in a pane laid out by hand. */
function lazyPreview() {
  const container = document.createElement("div");
  document.body.appendChild(container);
  const tasks: (() => void)[] = [];
  let pane: HandLaidPane | null = null;
  const chunks = { wholeChars: 0, firstChars: 300, lexChars: 1000, farChars: 0, batchChars: 200, taskMs: 0, schedule: (task: () => void) => tasks.push(task) };
  const preview = new Preview(container, (path) => path, chunks, {}, (root) => {
    pane = new HandLaidPane(() => root.querySelector<HTMLElement>(".preview-content")!, laidHeight);
    return pane;
  });
  const runTasks = () => {
    while (tasks.length > 0) tasks.shift()!();
  };
  const show = (text: string) => {
    preview.render(text, "/w");
    runTasks();
    preview.root.dispatchEvent(new Event("scroll"));
  };
  return { preview, pane: pane!, show, runTasks };
}

/** The rendered document the pane draws from (kept off the page). */
function modelOf(preview: Preview): HTMLElement {
  return (preview as unknown as { rendered: HTMLElement }).rendered;
}

function waitingIn(parent: Element): Element[] {
  return Array.from(parent.querySelectorAll(`[${WAITING_ATTRIBUTE}]`));
}


/** The drawn nodes are a run of the full render's, and a small part of it. */
function expectDrawnAsFullRender(preview: Preview, text: string): void {
  const whole = fullRender(text);
  const shown = drawnHtml(preview);
  expect(shown.length).toBeLessThan(whole.length / 4);
  const first = whole.indexOf(shown[0]);
  expect(first).toBeGreaterThanOrEqual(0);
  expect(shown).toEqual(whole.slice(first, first + shown.length));
}

/** `element`'s HTML without the line breaks between the tags of its list of notes (and with its boxes enabled, unless `disabled`). */
function withoutNotesBreaks(element: HTMLElement, disabled = true): string {
  for (const list of element.querySelectorAll("section[data-footnotes]")) {
    const breaks = document.createTreeWalker(list, NodeFilter.SHOW_TEXT);
    const found: Node[] = [];
    while (breaks.nextNode()) if ((breaks.currentNode.textContent ?? "").trim() === "") found.push(breaks.currentNode);
    for (const node of found) node.parentNode?.removeChild(node);
  }
  if (!disabled) for (const box of element.querySelectorAll("input")) box.removeAttribute("disabled");
  return element.innerHTML;
}

describe("blocks far from the view", { timeout: WHOLE_RENDER_MS }, () => {
  it.each(DOCUMENTS)("of %s hold no converted content, and the drawn ones none waiting", (_name, make, share) => {
    const { preview, pane, show } = lazyPreview();
    show(make());
    expect(preview.rendering).toBe(false);
    const model = modelOf(preview);
    const waiting = waitingIn(model);
    expect(waiting.length).toBeGreaterThan(model.children.length * share);
    for (const element of waiting) expect(element.childNodes).toHaveLength(0);
    for (const share of [0, 0.5, 1]) {
      scrollPreview(preview, pane, share * pane.total());
      expect(waitingIn(preview.content)).toEqual([]);
    }
  });

  it.each(DOCUMENTS)("of %s are drawn as a fresh full render gives them, before and after edits and scrolls", (_name, make, _share, shares) => {
    let text = make();
    const { preview, pane, show } = lazyPreview();
    show(text);
    for (const share of shares) {
      scrollPreview(preview, pane, share * pane.total());
      expectDrawnAsFullRender(preview, text);
    }
    // Typed in view, far above it, and far below it (where nothing was ever drawn).
    for (const [part, typed] of [[80, "new "], [5, "far "], [60, "unseen "]] as const) {
      const at = text.indexOf(`## Part ${part}`);
      text = text.slice(0, at) + typed + text.slice(at);
      preview.render(text, "/w");
      for (const share of shares) {
        scrollPreview(preview, pane, share * pane.total());
        expectDrawnAsFullRender(preview, text);
      }
    }
  });

  it("report a ticked task box drawn after them by its place among all the document's boxes", () => {
    const { preview, pane, show } = lazyPreview();
    show(plainDocument());
    expectTickByDocumentPlace(preview, pane, 0.8);
  });

  it.each([
    ["an in-document link's target", (preview: Preview) => preview.revealAnchor(`part-${LAST - 3}`)],
    [
      "the line a jump from the outline or a search result scrolls to",
      (preview: Preview) => {
        preview.scrollToLine(plainDocument().split("\n").indexOf(`## Part ${LAST - 3}`) + 1);
        return null;
      },
    ],
  ])("are converted and drawn first at the pane's top when %s is one of them", (_what, jump) => {
    const { preview, pane, show } = lazyPreview();
    show(plainDocument());
    const heading = () => preview.content.querySelector(`#part-${LAST - 3}`);
    expect(heading()).toBeNull();
    expect(waitingIn(modelOf(preview)).length).toBeGreaterThan(0);
    const answered = jump(preview);
    expect(heading()).not.toBeNull();
    if (answered !== null) expect(answered).toBe(heading());
    expect(pane.topOf(heading()!)).toBeCloseTo(pane.top, 0);
    expectDrawnAsFullRender(preview, plainDocument());
  });

  it.each(DOCUMENTS)("of %s are in an export as in a full render, and the pane stays windowed over them", async (_name, make) => {
    const text = make();
    const { preview, pane, show } = lazyPreview();
    show(text);
    scrollPreview(preview, pane, pane.total() / 2);
    const waiting = waitingIn(modelOf(preview)).length;
    const exported = document.createElement("div");
    exported.innerHTML = preview.getHtml();
    const full = document.createElement("div");
    full.innerHTML = fullRender(text).join("");
    for (const box of full.querySelectorAll("input")) box.setAttribute("disabled", "");
    expect(withoutNotesBreaks(exported)).toBe(withoutNotesBreaks(full));
    expect(waitingIn(modelOf(preview))).toHaveLength(waiting);
    expectDrawnAsFullRender(preview, text);
    // An export that reads the page draws it whole, then the window again.
    await preview.whenShown();
    const drawnWhole = document.createElement("div");
    drawnWhole.innerHTML = drawnHtml(preview).join("");
    expect(withoutNotesBreaks(drawnWhole)).toBe(withoutNotesBreaks(full.cloneNode(true) as HTMLElement, false));
    preview.showWindow();
    expectDrawnAsFullRender(preview, text);
  });
});
