// @vitest-environment happy-dom
import { describe, expect, it, vi } from "vitest";
import { Preview } from "../src/preview";
import { PreviewWindow, SPACER_CLASS } from "../src/preview/preview-window";
import { drawnHtml, expectTickByDocumentPlace, fullRender, handLaidPreview, HandLaidPane, scrollPreview } from "./helpers/pane-layout";
import { cleanPageAfterEach } from "./helpers/preview-pane";

cleanPageAfterEach();

/** A drawn block's height: unlike the estimates, and unlike its neighbours'. */
function laidHeight(element: Element): number {
  return 40 + ((element.textContent ?? "").length % 7) * 30;
}

/** A model of `count` paragraphs, with the whitespace a render leaves between blocks. */
function paragraphs(count: number): HTMLElement {
  const model = document.createElement("div");
  for (let i = 0; i < count; i++) {
    const p = document.createElement("p");
    p.textContent = `Paragraph ${i} ` + "word ".repeat(i % 11);
    model.append(p, "\n");
  }
  return model;
}

function windowOver(model: HTMLElement) {
  const live = document.createElement("div");
  document.body.appendChild(live);
  const pane = new HandLaidPane(() => live, laidHeight);
  const window = new PreviewWindow(model, live, pane, { schedule: () => {} });
  return { live, pane, window };
}

/** The drawn blocks (no spacers, no text between) and the spacers' heights. */
function drawn(live: HTMLElement): { blocks: Element[]; spacers: number[] } {
  const blocks = Array.from(live.children).filter((child) => !child.classList.contains(SPACER_CLASS));
  const spacers = Array.from(live.children)
    .filter((child) => child.classList.contains(SPACER_CLASS))
    .map((spacer) => Number.parseFloat((spacer as HTMLElement).style.height));
  return { blocks, spacers };
}

/** The block seen at the viewport's top and how far below the top it is. */
function seenAtTop(live: HTMLElement, pane: HandLaidPane): { text: string; offset: number } {
  for (const child of live.children) {
    if (child.classList.contains(SPACER_CLASS)) continue;
    if (pane.endOf(child) > pane.top) return { text: child.textContent ?? "", offset: pane.topOf(child) - pane.top };
  }
  throw new Error("nothing drawn in view");
}

describe("the windowed preview", () => {
  it.each([
    ["at the top", 0],
    ["in the middle", 0.5],
    ["at the bottom", 1],
  ])("draws the blocks in view and a screen each side, the rest as spacers, %s", (_where, share) => {
    const model = paragraphs(2000);
    const { live, pane, window } = windowOver(model);
    window.refresh();
    // Measured blocks make the document longer or shorter than estimated: as a user dragging
    // the scroll bar to a place, the scroll is made again until it holds.
    for (let tries = 0; tries < 5; tries++) {
      pane.setScrollTop(share * pane.total());
      window.refresh();
    }
    const { blocks, spacers } = drawn(live);
    const top = pane.top;
    for (const block of blocks) {
      // Every drawn block is within a screen of the viewport.
      expect(pane.endOf(block)).toBeGreaterThan(top - pane.viewportHeight() - 1);
      expect(pane.topOf(block)).toBeLessThan(top + 2 * pane.viewportHeight() + 1);
    }
    // The viewport is covered by drawn blocks.
    expect(pane.topOf(blocks[0])).toBeLessThanOrEqual(top);
    expect(pane.endOf(blocks.at(-1)!)).toBeGreaterThanOrEqual(Math.min(top + pane.viewportHeight(), pane.total()));
    expect(blocks.length).toBeLessThan(60);
    expect(spacers.length).toBe(share === 0 || share === 1 ? 1 : 2);
    // The copies are the model's blocks, in order, as they are there.
    const { first, end } = window.drawnRange;
    const expected = Array.from(model.childNodes).slice(first, end);
    expect(blocks.map((block) => block.outerHTML)).toEqual(
      expected.filter((node): node is Element => node instanceof Element).map((node) => node.outerHTML),
    );
  });

  it("replaces estimates by measurements without moving the block the user looks at", () => {
    const { live, pane, window } = windowOver(paragraphs(2000));
    window.refresh();
    pane.setScrollTop(pane.total() / 2);
    window.refresh();
    // Scrolls up a little at a time: each step draws blocks above that were only estimated.
    for (let step = 0; step < 10; step++) {
      pane.setScrollTop(pane.top - 300);
      const before = seenAtTop(live, pane);
      window.refresh();
      expect(seenAtTop(live, pane)).toEqual(before);
    }
  });

  it("takes measurements above the block the user looks at up in the spacer while it scrolls, and into the scroll position once still", () => {
    // A scroll position set while the page animates a scroll (a key's page up) stops it there.
    const live = document.createElement("div");
    document.body.appendChild(live);
    const pane = new HandLaidPane(() => live, laidHeight);
    const still: (() => void)[] = [];
    const window = new PreviewWindow(paragraphs(2000), live, pane, { schedule: () => {}, whenStill: (task) => still.push(task) });
    window.refresh();
    pane.setScrollTop(pane.total() / 2);
    window.refresh();
    const moved = vi.spyOn(pane, "setScrollTop");
    for (let step = 0; step < 10; step++) {
      pane.top -= 300;
      const before = seenAtTop(live, pane);
      window.refresh();
      expect(seenAtTop(live, pane)).toEqual(before);
    }
    expect(moved).not.toHaveBeenCalled();
    // Still: the spacer holds the heights above again, and the view has not moved.
    const before = seenAtTop(live, pane);
    for (const task of still.splice(0)) task();
    expect(seenAtTop(live, pane)).toEqual(before);
    // Back at the top, with no spacer above, the blocks are where their heights put them.
    pane.setScrollTop(0);
    window.refresh();
    expect(drawn(live).spacers).toHaveLength(1);
    expect(pane.topOf(drawn(live).blocks[0])).toBe(0);
  });


  it("draws a changed block afresh and drops the copies of removed ones", () => {
    const model = paragraphs(50);
    const { live, window } = windowOver(model);
    window.refresh();
    model.children[1].textContent = "Changed";
    const removed = model.children[2].textContent;
    model.children[2].remove();
    window.refresh();
    const texts = drawn(live).blocks.map((block) => block.textContent);
    expect(texts[1]).toBe("Changed");
    expect(texts).not.toContain(removed);
    expect(texts.slice(0, 3)).toEqual(Array.from(model.children).slice(0, 3).map((block) => block.textContent));
  });

  it("reveals a block far down at the viewport's top, drawn", () => {
    const model = paragraphs(2000);
    const { pane, window } = windowOver(model);
    window.refresh();
    const target = model.children[1800];
    const copy = window.reveal(target) as Element;
    expect(copy.textContent).toBe(target.textContent);
    expect(pane.topOf(copy)).toBeCloseTo(pane.top, 0);
  });

  it("draws no more while the pane is hidden (another view shown), and the window again once shown", () => {
    const model = paragraphs(100);
    const { live, pane, window } = windowOver(model);
    window.refresh();
    const before = drawn(live).blocks.length;
    pane.height = 0;
    model.prepend(...paragraphs(2000).childNodes);
    window.refresh();
    expect(drawn(live).blocks.length).toBeLessThanOrEqual(before);
    pane.height = 500;
    window.refresh();
    expect(drawn(live).blocks.length).toBeGreaterThan(0);
    expect(drawn(live).blocks.length).toBeLessThan(60);
  });

  it("draws everything while shown whole, and the window again after", () => {
    const { live, window } = windowOver(paragraphs(300));
    window.refresh();
    window.setWhole(true);
    expect(drawn(live)).toEqual({ blocks: expect.any(Array), spacers: [] });
    expect(drawn(live).blocks).toHaveLength(300);
    window.setWhole(false);
    expect(drawn(live).blocks.length).toBeLessThan(60);
  });
});

/** A document of many blocks of every kind, with headings, task boxes and an anchor link. */
function largeDocument(sections: number): string {
  const parts: string[] = ["# Start", "", "Jump to [the last part](#part-" + (sections - 1) + ")."];
  for (let i = 0; i < sections; i++) {
    parts.push(
      "",
      `## Part ${i}`,
      "",
      `Text of part ${i}, with *emphasis* and \`code\`.`,
      "",
      `- [ ] task ${i} a`,
      `- [x] task ${i} b`,
      "",
      "```js",
      `const part = ${i};`,
      "```",
      "",
      "| a | b |",
      "|---|---|",
      `| ${i} | ${i * 2} |`,
    );
  }
  return parts.join("\n") + "\n";
}



/** Sections of the documents below: more than a window's worth many times over, quick to render whole. */
const SECTIONS = 120;
const LAST = SECTIONS - 1;
/** Rendering such a document whole in the test page takes seconds. */
const WHOLE_RENDER_MS = 60_000;

describe("the windowed preview of a document", { timeout: WHOLE_RENDER_MS }, () => {
  it("draws of any range the HTML a fresh full render gives there, before and after edits", () => {
    let text = largeDocument(SECTIONS);
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    const check = () => {
      const whole = fullRender(text);
      preview.root.dispatchEvent(new Event("scroll"));
      const shown = drawnHtml(preview);
      expect(shown.length).toBeLessThan(whole.length / 4);
      const first = whole.indexOf(shown[0]);
      expect(first).toBeGreaterThanOrEqual(0);
      expect(shown).toEqual(whole.slice(first, first + shown.length));
    };
    for (const share of [0.3, 0.7, 0.95]) {
      scrollPreview(preview, pane, share * pane.total());
      check();
    }
    // Typing in a block in view and far from it.
    for (const [at, typed] of [[text.indexOf(`Text of part ${LAST - 5}`), "new "], [text.indexOf("Text of part 10"), "far "]] as const) {
      text = text.slice(0, at) + typed + text.slice(at);
      preview.render(text, "/w");
      check();
    }
  });

  it("reports a ticked task box by its place among all the document's boxes", () => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(largeDocument(SECTIONS), "/w");
    expectTickByDocumentPlace(preview, pane, 0.6);
  });

  it.each([
    ["an in-document link's target", (preview: Preview) => preview.revealAnchor("part-" + (LAST - 5))],
    [
      "the line a jump from the outline or a search result scrolls to",
      (preview: Preview) => {
        preview.scrollToLine(largeDocument(SECTIONS).split("\n").indexOf(`## Part ${LAST - 5}`) + 1);
        return null;
      },
    ],
  ])("draws %s first, at the pane's top", (_what, jump) => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(largeDocument(SECTIONS), "/w");
    expect(preview.content.querySelector(`#part-${LAST - 5}`)).toBeNull();
    const answered = jump(preview);
    const heading = preview.content.querySelector(`#part-${LAST - 5}`)!;
    expect(heading).not.toBeNull();
    if (answered !== null) expect(answered).toBe(heading);
    expect(pane.topOf(heading)).toBeCloseTo(pane.top, 0);
  });

  it("puts the line asked for while a new text waited at the pane's top once that text is shown", async () => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render("# Another document\n", "/w");
    // A tab shown beside the editor: the editor's move comes before the preview has the text.
    preview.scheduleRender(largeDocument(SECTIONS), "/w", 2);
    preview.scrollToLine(largeDocument(SECTIONS).split("\n").indexOf(`## Part ${LAST - 5}`) + 1);
    await preview.whenConverted();
    const heading = preview.content.querySelector(`#part-${LAST - 5}`)!;
    expect(heading).not.toBeNull();
    expect(pane.topOf(heading)).toBeCloseTo(pane.top, 0);
  });

  it.each([
    ["a line added to the first block (the window ends a block earlier)", "Jump to [the last part]", "Jump\nto\nthe\nend,\nor\nto [the last part]"],
    ["a word typed into the first block", "Jump to [the last part]", "Jump now to [the last part]"],
  ])("puts in only copies not drawn before for %s", (_name, from, to) => {
    const { preview, pane } = handLaidPreview(laidHeight);
    const text = largeDocument(SECTIONS);
    preview.render(text, "/w");
    scrollPreview(preview, pane, 0);
    const drawn = new Set(preview.content.childNodes);
    const added: Node[] = [];
    const observer = new MutationObserver((records) => records.forEach((record) => added.push(...record.addedNodes)));
    observer.observe(preview.content, { childList: true });
    preview.render(text.replace(from, to), "/w");
    for (const record of observer.takeRecords()) added.push(...record.addedNodes);
    expect(added.filter((node) => drawn.has(node as ChildNode))).toEqual([]);
    expect(added.map((node) => node.textContent)).toContainEqual(expect.stringContaining("the last part"));
  });

  it("glides to an in-document link's target, drawing the blocks it passes, and lands with it at the pane's top", async () => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(largeDocument(SECTIONS), "/w");
    const passed: number[] = [];
    const setScrollTop = pane.setScrollTop.bind(pane);
    pane.setScrollTop = (top) => {
      setScrollTop(top);
      passed.push(pane.top);
    };
    expect(preview.glideToAnchor(`part-${LAST - 5}`)).toBe(true);
    expect(preview.content.querySelector(`#part-${LAST - 5}`)).toBeNull();
    await vi.waitFor(() => expect(preview.content.querySelector(`#part-${LAST - 5}`)).not.toBeNull());
    const heading = preview.content.querySelector(`#part-${LAST - 5}`)!;
    await vi.waitFor(() => expect(pane.topOf(heading)).toBeCloseTo(pane.top, 0));
    const landed = pane.top;
    // Some frames stop between the start and the target.
    expect(passed.some((top) => top > 0 && top < landed - 1)).toBe(true);
    expect(preview.glideToAnchor("no-such-part")).toBe(false);
  });

  it("hands out the whole document for an export, draws the window again after it, and returns its memory when cleared", async () => {
    const text = largeDocument(SECTIONS);
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    scrollPreview(preview, pane, pane.total() / 2);
    const whole = fullRender(text);
    const exported = document.createElement("div");
    exported.innerHTML = preview.getHtml();
    const full = document.createElement("div");
    full.innerHTML = whole.join("");
    for (const box of full.querySelectorAll("input")) box.setAttribute("disabled", "");
    expect(exported.innerHTML).toBe(full.innerHTML);
    expect(drawnHtml(preview).length).toBeLessThan(whole.length / 4);
    await preview.whenShown();
    expect(drawnHtml(preview)).toEqual(whole);
    preview.showWindow();
    expect(drawnHtml(preview).length).toBeLessThan(whole.length / 4);
    preview.clear();
    expect(preview.content.childNodes).toHaveLength(0);
    preview.render(text, "/w");
    expect(drawnHtml(preview).length).toBeLessThan(fullRender(text).length / 4);
  });
});

/** Rows or items of each large block below: many windows' worth, each a unit of its own. */
const PARTS = 240;

/** A model of paragraphs around a table, a list, a numbered list and a list of notes of PARTS rows or items each. */
function largeBlocks(): HTMLElement {
  const model = paragraphs(5);
  const rows = Array.from({ length: PARTS }, (_, k) => `<tr><td>row ${k}</td><td>${"cell ".repeat(k % 5)}</td></tr>`);
  const items = (label: string) => Array.from({ length: PARTS }, (_, k) => `<li>${label} ${k} ${"word ".repeat(k % 3)}</li>`);
  const blocks = document.createElement("div");
  blocks.innerHTML =
    `<table><thead><tr><th>name</th><th>text</th></tr></thead><tbody>${rows.join("")}</tbody></table>` +
    `<p>Between</p><ul>${items("item").join("")}</ul><ol start="3">${items("step").join("")}</ol>`;
  const notes = document.createElement("div");
  notes.innerHTML = `<section class="footnotes" data-footnotes><h2 id="footnote-label">Footnotes</h2><ol>${items("note").join("")}</ol></section>`;
  model.append(...blocks.childNodes, ...paragraphs(5).childNodes, ...notes.childNodes);
  return model;
}

/** A drawn copy of a large block as the model's parts: its start (a table's header) and the parts it holds. */
function framedParts(copy: Element): { start: string[]; parts: string[] } {
  if (copy.tagName === "UL" || copy.tagName === "OL") return { start: [], parts: Array.from(copy.children).map((part) => part.outerHTML) };
  const body = copy.querySelector(":scope > tbody, :scope > ol")!;
  const start = Array.from(copy.children).filter((child) => child !== body).map((child) => child.outerHTML);
  return { start, parts: Array.from(body.children).map((part) => part.outerHTML) };
}

describe("the windowed preview of large tables and lists", () => {
  it.each([
    ["at the top", 0],
    ["in the table", 0.2],
    ["in the list", 0.5],
    ["in the numbered list", 0.7],
    ["in the list of notes", 0.9],
    ["at the bottom", 1],
  ])("draws only the rows and items in view, in frames holding the block's start, %s", (_where, share) => {
    const model = largeBlocks();
    const { live, pane, window } = windowOver(model);
    window.refresh();
    for (let tries = 0; tries < 5; tries++) {
      pane.setScrollTop(share * pane.total());
      window.refresh();
    }
    const { blocks } = drawn(live);
    let partsDrawn = 0;
    for (const block of blocks) {
      const original = Array.from(model.children).find((child) => child.tagName === block.tagName && child.tagName !== "P");
      if (original === undefined) continue;
      const { start, parts } = framedParts(block);
      const whole = framedParts(original);
      // The header rows stay with their table; the rows are the model's, in order, without a gap.
      expect(start).toEqual(whole.start);
      const from = whole.parts.indexOf(parts[0]);
      expect(from).toBeGreaterThanOrEqual(0);
      expect(parts).toEqual(whole.parts.slice(from, from + parts.length));
      if (block.tagName === "OL") expect(block.getAttribute("start")).toBe(String(3 + from));
      if (block.tagName === "SECTION") expect(block.querySelector("ol")!.getAttribute("start")).toBe(from === 0 ? null : String(1 + from));
      partsDrawn += parts.length;
    }
    expect(partsDrawn).toBeLessThan(PARTS / 2);
    // The viewport is covered by what is drawn.
    const top = pane.top;
    expect(pane.topOf(blocks[0])).toBeLessThanOrEqual(top + 1);
    expect(pane.endOf(blocks.at(-1)!)).toBeGreaterThanOrEqual(Math.min(top + pane.viewportHeight(), pane.total()) - 1);
  });

  it("keeps the row the user looks at in place while rows above it are measured", () => {
    const { live, pane, window } = windowOver(largeBlocks());
    window.refresh();
    pane.setScrollTop(pane.total() * 0.25);
    window.refresh();
    const seenRow = () => {
      const rows = Array.from(live.querySelectorAll("tr")).filter((row) => pane.endOf(row) > pane.top);
      return { text: rows[0].textContent, offset: pane.topOf(rows[0]) - pane.top };
    };
    for (let step = 0; step < 8; step++) {
      pane.setScrollTop(pane.top - 200);
      const before = seenRow();
      window.refresh();
      expect(seenRow()).toEqual(before);
    }
  });

  it("draws a few rows of very many cells each as units of their own, the header with them", () => {
    const model = paragraphs(3);
    const cells = (tag: string, row: number) => Array.from({ length: 300 }, (_, k) => `<${tag}>${row}.${k}</${tag}>`).join("");
    const rows = Array.from({ length: 12 }, (_, row) => `<tr>${cells("td", row)}</tr>`).join("");
    const holder = document.createElement("div");
    holder.innerHTML = `<table><thead><tr>${cells("th", -1)}</tr></thead><tbody>${rows}</tbody></table>`;
    const table = holder.firstElementChild!;
    model.append(table, ...paragraphs(3).childNodes);
    const { live, window } = windowOver(model);
    window.refresh();
    const drawnTable = live.querySelector("table")!;
    expect(drawnTable).not.toBeNull();
    const { start, parts } = framedParts(drawnTable);
    expect(start).toEqual(framedParts(table).start);
    expect(parts.length).toBeGreaterThan(2);
    expect(parts).toEqual(framedParts(table).parts.slice(0, parts.length));
    // A row changed is copied again on its own: the other rows' copies stay.
    const before = Array.from(drawnTable.querySelectorAll("tbody > tr"));
    table.querySelector("tbody > tr:nth-child(2) > td")!.textContent = "changed";
    window.refresh();
    const after = Array.from(live.querySelectorAll("tbody > tr")).slice(0, before.length);
    expect(after.map((row, k) => row === before[k])).toEqual(before.map((_, k) => k !== 1));
    expect(after[1].firstElementChild!.textContent).toBe("changed");
  });

  it("draws rows added to a table as it is drawn in slices, only where they are in view", () => {
    const model = paragraphs(3);
    const table = document.createElement("table");
    table.innerHTML = "<thead><tr><th>n</th></tr></thead><tbody></tbody>";
    model.append(table, ...paragraphs(3).childNodes);
    const { live, pane, window } = windowOver(model);
    window.refresh();
    const body = table.querySelector("tbody")!;
    for (let slice = 0; slice < 20; slice++) {
      for (let k = 0; k < 20; k++) {
        const row = body.insertRow();
        row.insertCell().textContent = `row ${slice * 20 + k}`;
      }
      window.refresh();
    }
    const drawnRows = Array.from(live.querySelectorAll("tbody > tr")).map((row) => row.textContent);
    expect(drawnRows.length).toBeGreaterThan(0);
    expect(drawnRows.length).toBeLessThan(100);
    expect(drawnRows).toEqual(drawnRows.map((_, k) => `row ${k}`));
    // A changed row is drawn afresh.
    body.children[1].firstElementChild!.textContent = "changed";
    window.refresh();
    expect(live.querySelectorAll("tbody > tr")[1].textContent).toBe("changed");
    pane.setScrollTop(pane.total());
    window.refresh();
    expect(live.querySelector("tbody > tr:last-child")?.textContent).toBe("row 399");
  });
});

/** Each top-level node of `model` as HTML (text between blocks as its text). */
function nodesHtml(nodes: Iterable<ChildNode>): string[] {
  return Array.from(nodes, (node) => (node instanceof Element ? node.outerHTML : node.textContent ?? ""));
}

describe("the windowed preview's units once read", () => {
  it.each([
    ["paragraphs", () => paragraphs(400)],
    ["large tables and lists, their rows and items", largeBlocks],
  ])("keep %s as HTML, drawn and handed out whole as they were", (_name, make) => {
    const model = make();
    const original = nodesHtml(model.childNodes);
    const live = document.createElement("div");
    document.body.appendChild(live);
    const pane = new HandLaidPane(() => live, laidHeight);
    // Every piece of the emptying runs at once.
    const window = new PreviewWindow(model, live, pane, { schedule: () => {}, keepsContent: () => false, emptyLater: (task) => task() });
    const shownBlocks: string[] = [];
    for (const share of [0, 0.5, 1, 0.25]) {
      pane.setScrollTop(share * pane.total());
      window.refresh();
      shownBlocks.push(...Array.from(live.querySelectorAll("p, tr, li"), (block) => block.outerHTML));
    }
    // Every unit is left as its own element, emptied; a table's header (its node's start) stays.
    expect(Array.from(model.querySelectorAll("p, li, tbody > tr")).filter((unit) => unit.hasChildNodes())).toEqual([]);
    const whole = document.createElement("div");
    whole.innerHTML = original.join("");
    const wholeBlocks = new Set(Array.from(whole.querySelectorAll("p, tr, li"), (block) => block.outerHTML));
    expect(shownBlocks.length).toBeGreaterThan(0);
    for (const block of shownBlocks) expect(wholeBlocks).toContain(block);
    expect(nodesHtml(Array.from(model.childNodes, (node) => window.wholeCopyOf(node)))).toEqual(original);
  });

  it("are emptied a piece at a time, each later piece after a frame, and drawn alike meanwhile", () => {
    const model = paragraphs(400);
    const original = nodesHtml(model.childNodes);
    const live = document.createElement("div");
    document.body.appendChild(live);
    const pane = new HandLaidPane(() => live, laidHeight);
    const later: (() => void)[] = [];
    const window = new PreviewWindow(model, live, pane, { schedule: () => {}, keepsContent: () => false, emptyLater: (task) => later.push(task) });
    const holding = () => Array.from(model.querySelectorAll("p")).filter((unit) => unit.hasChildNodes()).length;
    // A clock that moves on a millisecond each time it is read: a piece empties a few units.
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => clock++);
    try {
      window.refresh();
      const drawnFirst = nodesHtml(live.childNodes);
      expect(holding()).toBeGreaterThan(0);
      expect(later).toHaveLength(1);
      const counts: number[] = [];
      while (later.length > 0) {
        later.shift()!();
        counts.push(holding());
        // Drawing again meanwhile draws what it drew.
        window.refresh();
        expect(nodesHtml(live.childNodes)).toEqual(drawnFirst);
      }
      expect(counts.length).toBeGreaterThan(1);
      expect(counts.at(-1)).toBe(0);
      expect(counts).toEqual([...counts].sort((a, b) => b - a));
    } finally {
      now.mockRestore();
    }
    expect(nodesHtml(Array.from(model.childNodes, (node) => window.wholeCopyOf(node)))).toEqual(original);
  });

  it("leave the content of a unit the page still changes in place, and draw its changes", () => {
    const model = paragraphs(400);
    const changing = model.children[2];
    const { live, window } = (() => {
      const live = document.createElement("div");
      document.body.appendChild(live);
      const pane = new HandLaidPane(() => live, laidHeight);
      const options = { schedule: () => {}, keepsContent: (unit: ChildNode) => unit === changing, emptyLater: (task: () => void) => task() };
      return { live, window: new PreviewWindow(model, live, pane, options) };
    })();
    window.refresh();
    expect(model.children[1].hasChildNodes()).toBe(false);
    changing.append(" and more");
    window.refresh();
    expect(window.farContent(changing)).toBeNull();
    expect(live.children[2].textContent).toBe(changing.textContent);
  });
});

/** A document of a large table, a large list of task boxes and a large list of headings, each of PARTS rows or items. */
function largeBlocksDocument(): string {
  const rows = Array.from({ length: PARTS }, (_, k) => `| row ${k} | *cell* ${k} |`);
  const tasks = Array.from({ length: PARTS }, (_, k) => `- [${k % 2 ? "x" : " "}] task ${k}`);
  const entries = Array.from({ length: PARTS }, (_, k) => `- ## Entry ${k}`);
  return ["# Large blocks", "", "| name | text |", "|---|---|", ...rows, "", "Between.", "", ...tasks, "", "Again.", "", ...entries, "", "The end.", ""].join("\n");
}

describe("the windowed preview of a document of large blocks", { timeout: WHOLE_RENDER_MS }, () => {
  it("draws of any range the rows and items a fresh full render gives there", () => {
    const text = largeBlocksDocument();
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    const container = document.createElement("div");
    container.innerHTML = fullRender(text).join("");
    for (const share of [0.1, 0.4, 0.6, 0.9]) {
      scrollPreview(preview, pane, share * pane.total());
      const frames = Array.from(preview.content.children).filter((child) => child.tagName !== "P" && !child.classList.contains(SPACER_CLASS));
      expect(frames.length).toBeGreaterThan(0);
      for (const frame of frames) {
        const whole = Array.from(container.children).find((child) => child.tagName === frame.tagName && child.textContent!.includes(frame.querySelector("td, li")?.textContent ?? "\0"));
        expect(whole).toBeDefined();
        const { start, parts } = framedParts(frame);
        const full = framedParts(whole!);
        expect(start).toEqual(full.start);
        const from = full.parts.indexOf(parts[0]);
        expect(from).toBeGreaterThanOrEqual(0);
        expect(parts).toEqual(full.parts.slice(from, from + parts.length));
      }
    }
  });

  it.each([
    ["a cell typed into", 0.1, (k: number) => [`| row ${k} | *cell* ${k} |`, `| row ${k} | *cell* ${k} typed |`]],
    ["a row added", 0.1, (k: number) => [`| row ${k} | *cell* ${k} |`, `| row ${k} | *cell* ${k} |\n| new | row |`]],
    ["a task ticked", 0.45, (k: number) => [`- [ ] task ${k}`, `- [x] task ${k}`]],
    ["an item taken out", 0.45, (k: number) => [`- [ ] task ${k}\n`, ""]],
  ] as const)("draws again only the row or item of %s in view, the other copies staying", (_what, share, edit) => {
    const text = largeBlocksDocument();
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(text, "/w");
    scrollPreview(preview, pane, share * pane.total());
    const frame = Array.from(preview.content.children).find((child) => child.tagName === "TABLE" || child.tagName === "UL")!;
    const copies = Array.from(frame.querySelectorAll(":scope > tbody > tr, :scope > li"));
    // An even row or item in the middle of those drawn (its text names it).
    const k = Number(/\d+/.exec(copies[Math.floor(copies.length / 2)].textContent!.replace(/^\D*/, ""))![0]) & ~1;
    const [from, to] = edit(k);
    const after = text.replace(from, to);
    preview.render(after, "/w");
    expect(frame.isConnected).toBe(true);
    // The part before the edit is lexed again with it (it takes in a line that lost its marker), and a
    // part added or taken out moves the window's edge by one.
    const kept = copies.filter((copy) => copy.isConnected);
    expect(kept.length).toBeGreaterThanOrEqual(copies.length - 3);
    const container = document.createElement("div");
    container.innerHTML = fullRender(after).join("");
    const whole = framedParts(Array.from(container.children).find((child) => child.tagName === frame.tagName)!);
    const { parts } = framedParts(frame);
    const first = whole.parts.indexOf(parts[0]);
    expect(first).toBeGreaterThanOrEqual(0);
    expect(parts).toEqual(whole.parts.slice(first, first + parts.length));
  });

  it("reports a ticked task box in a large list by its place among all the document's boxes", () => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(largeBlocksDocument(), "/w");
    const toggled = vi.fn();
    preview.onCheckboxToggle(toggled);
    scrollPreview(preview, pane, pane.total() * 0.5);
    const boxes = Array.from(preview.content.querySelectorAll<HTMLInputElement>('input[type="checkbox"]'));
    expect(boxes.length).toBeLessThan(PARTS / 2);
    const box = boxes[Math.floor(boxes.length / 2)];
    const task = Number(/task (\d+)/.exec(box.closest("li")!.textContent!)![1]);
    box.checked = !box.checked;
    box.dispatchEvent(new Event("change", { bubbles: true }));
    expect(toggled).toHaveBeenCalledWith(task, box.checked);
  });

  it("reveals a heading inside an item of a large list at the pane's top", () => {
    const { preview, pane } = handLaidPreview(laidHeight);
    preview.render(largeBlocksDocument(), "/w");
    const id = `entry-${PARTS - 20}`;
    expect(preview.content.querySelector(`#${id}`)).toBeNull();
    const heading = preview.revealAnchor(id)!;
    expect(heading).not.toBeNull();
    expect(heading.id).toBe(id);
    expect(pane.topOf(heading.closest("li")!)).toBeCloseTo(pane.top, 0);
  });
});
