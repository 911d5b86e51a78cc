// The HTML of a large block given piece by piece, so that a slice is
// converted only when it is drawn: a table row by row, a list item by item
// (converting a table of 300,000 cells at once took over 100 ms before a
// single cell was sanitised), a paragraph in parts. The pieces in order are
// the block's converted HTML, save what a source leaves out to stay within its
// budget, for which it puts a note, and save a long paragraph's parts, each a
// paragraph of its own drawn as the lines of one.
import type { Token, Tokens } from "marked";
import { convertTokens } from "./markdown-renderer";
import { OMITTED_TEXTS, omittedNote, SLICE_TAGS, type UnitSource } from "./sliced-drawing";

/**
 * Cells of one table the preview draws. Every row added makes the page lay
 * out the whole table again (its columns are as wide as their widest cell)
 * and draw its collapsed borders again: measured in the web view, about 6 µs
 * a cell already shown, on top of about 25 ms for the slice's own cells, so
 * a row added to a table of this many cells holds the page for some 85 ms.
 */
export const TABLE_CELL_BUDGET = 10_000;

const TBODY_START = "<tbody>";
const TABLE_END = "</tbody></table>\n";

/** A block's HTML in one piece. */
export function htmlSource(html: string): UnitSource {
  let given = false;
  return {
    cut: false,
    next() {
      if (given) return null;
      given = true;
      return html;
    },
    whole: () => html,
  };
}

/**
 * The rows of a table in pieces of about a slice each, as far as
 * `cellBudget` cells. `readyRows(end)` is called before the header and the
 * rows before `end` are converted, so their inline work can wait until then:
 * lexing the cells of a 300,000-cell table took 800 ms.
 */
export function tableSource(
  table: Tokens.Table,
  readyRows: (end: number) => void = () => {},
  cellBudget = TABLE_CELL_BUDGET,
): UnitSource {
  const whole = () => {
    readyRows(table.rows.length);
    return convertTokens([table], []);
  };
  // Without rows the converter writes no table body.
  if (table.rows.length === 0) return htmlSource(whole());
  const columns = Math.max(table.header.length, 1);
  const total = table.rows.length;
  // The header's cells count too; at least one row is drawn.
  const shown = (total + 1) * columns <= cellBudget ? total : Math.max(Math.floor(cellBudget / columns) - 1, 1);
  const rowsPerPiece = Math.max(Math.floor(SLICE_TAGS / columns), 1);
  const convert = (rows: Tokens.TableCell[][]) => convertTokens([{ ...table, rows } as Token], []);
  let next = -1;
  return {
    cut: shown < total,
    next() {
      if (next < 0) {
        next = 0;
        readyRows(0);
        const head = convert([]);
        return head.slice(0, head.lastIndexOf("</table>")) + TBODY_START;
      }
      if (next < shown) {
        const rows = table.rows.slice(next, Math.min(next + rowsPerPiece, shown));
        readyRows(next + rows.length);
        next += rows.length;
        const html = convert(rows);
        return html.slice(html.indexOf(TBODY_START) + TBODY_START.length, html.lastIndexOf(TABLE_END));
      }
      if (next === shown) {
        next++;
        return shown < total ? TABLE_END + omittedNote(OMITTED_TEXTS.rows(shown, total, (total - shown) * columns)) : TABLE_END;
      }
      return null;
    },
    whole,
  };
}

/**
 * Inline tokens of one part of a paragraph. The page lays a paragraph's lines out as a whole,
 * again each time it grows: a paragraph of 25,000 emphasised letters took a second to sanitise
 * and a third of one to lay out, and grown a slice at a time it was laid out over again for
 * each. Parts of this many tokens are each sanitised and laid out on their own.
 */
export const PARAGRAPH_PART_TOKENS = 1000;
/** A part after which the paragraph goes on, and one that goes on from the part before. */
export const PARAGRAPH_PART_CLASSES = { continues: "paragraph-continues", continued: "paragraph-continued" } as const;

/**
 * A paragraph of more than PARAGRAPH_PART_TOKENS inline tokens in parts of that many, each a
 * paragraph of its own whose margins the page's style takes away where the paragraph goes on.
 */
export function paragraphSource(paragraph: Tokens.Paragraph): UnitSource {
  const whole = () => convertTokens([paragraph], []);
  const tokens = paragraph.tokens;
  if (tokens.length <= PARAGRAPH_PART_TOKENS) return htmlSource(whole());
  let next = 0;
  return {
    // The parts stand for the paragraph only on the page: exports and printing draw it whole.
    cut: true,
    next() {
      if (next >= tokens.length) return null;
      const part = tokens.slice(next, next + PARAGRAPH_PART_TOKENS);
      const classes = [
        ...(next > 0 ? [PARAGRAPH_PART_CLASSES.continued] : []),
        ...(next + part.length < tokens.length ? [PARAGRAPH_PART_CLASSES.continues] : []),
      ];
      next += part.length;
      const html = convertTokens([{ ...paragraph, tokens: part } as Token], []);
      return html.replace(/^<p>/, `<p class="${classes.join(" ")}">`);
    },
    whole,
  };
}

/** Headings among `tokens` and the tokens inside them, which each take the next heading id. */
function headingCount(tokens: readonly Token[]): number {
  let count = 0;
  for (const token of tokens) {
    if (token.type === "heading") count++;
    if (token.type === "list") count += headingCount((token as Tokens.List).items);
    else if (token.type !== "table") count += headingCount((token as { tokens?: Token[] }).tokens ?? []);
  }
  return count;
}

/** The items of a list in pieces of a few each; `ids` are the heading ids of its headings, in order. */
export function listSource(list: Tokens.List, ids: readonly string[]): UnitSource {
  const itemsPerPiece = 16;
  const convert = (items: Tokens.ListItem[], itemIds: readonly string[]) => convertTokens([{ ...list, items } as Token], itemIds);
  const empty = convert([], []);
  const start = empty.slice(0, empty.indexOf("\n") + 1);
  const end = empty.slice(start.length);
  let next = -1;
  let idsUsed = 0;
  return {
    cut: false,
    next() {
      if (next < 0) {
        next = 0;
        return start;
      }
      if (next < list.items.length) {
        const items = list.items.slice(next, next + itemsPerPiece);
        next += items.length;
        const headings = headingCount(items);
        const html = convert(items, ids.slice(idsUsed, idsUsed + headings));
        idsUsed += headings;
        return html.slice(html.indexOf("\n") + 1, html.length - end.length);
      }
      if (next === list.items.length) {
        next++;
        return end;
      }
      return null;
    },
    whole: () => convertTokens([list], ids),
  };
}

/** The sources `make` answers one after the other, as one (a run of blocks). */
export function joinedSources(make: () => Iterator<UnitSource>): UnitSource {
  let sources: Iterator<UnitSource> | null = null;
  let current: UnitSource | null = null;
  let cut = false;
  return {
    get cut() {
      return cut;
    },
    next() {
      sources ??= make();
      for (;;) {
        if (current === null) {
          const { value, done } = sources.next();
          if (done) return null;
          current = value;
        }
        const piece = current.next();
        if (piece !== null) return piece;
        cut ||= current.cut;
        current = null;
      }
    },
    whole() {
      const pieces: string[] = [];
      for (let it = make(), step = it.next(); !step.done; step = it.next()) pieces.push(step.value.whole());
      return pieces.join("");
    },
  };
}
