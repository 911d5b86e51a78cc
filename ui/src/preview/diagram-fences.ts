// Where the preview's diagrams and local pictures stand in the Markdown source, found with
// the preview's own lexer, so an export can put pictures exactly in their places.
import type { Token, Tokens } from "marked";
import { lexDetached, markdownRenderer } from "./markdown-renderer";

/** One drawn diagram's fence in the source: its lines and what stands before the fence. */
export interface DiagramFence {
  /** Index of the opening line. */
  firstLine: number;
  /** Index of the last line (the closing fence, or the container's last line when unclosed). */
  lastLine: number;
  /** The text before the fence on the opening line: indentation, list marker, "> ". */
  prefix: string;
}

/** An opening fence whose info is exactly "mermaid", behind any container markers. */
const DIAGRAM_OPENER = /^(.*?)(`{3,}|~{3,})([ \t]*)mermaid([ \t]*)$/;
const PROBE = "mermaid-tessoly-probe-";
const PROBE_LANG = new RegExp(`^${PROBE}(\\d+)$`);

/**
 * Every diagram block the preview draws, in the order it draws them. Each line that could
 * open one gets a numbered info word; lexing that text tells which lines really opened a
 * diagram (and not, say, a line inside another fence) without changing any block structure.
 */
export function findDiagramFences(text: string): DiagramFence[] {
  const lines = text.split("\n");
  const probed = lines.map((line, index) => {
    const match = DIAGRAM_OPENER.exec(line);
    return match ? `${match[1]}${match[2]}${match[3]}${PROBE}${index}${match[4]}` : line;
  });
  const fences: DiagramFence[] = [];
  markdownRenderer.walkTokens(lexDetached(probed.join("\n")), (token: Token) => {
    if (token.type !== "code") return;
    const probe = PROBE_LANG.exec((token as Tokens.Code).lang ?? "");
    if (!probe) return;
    const firstLine = Number(probe[1]);
    const lineCount = token.raw.replace(/\n+$/, "").split("\n").length;
    const prefix = DIAGRAM_OPENER.exec(lines[firstLine])?.[1] ?? "";
    fences.push({ firstLine, lastLine: firstLine + lineCount - 1, prefix });
  });
  return fences;
}

/** One picture reference of the source: where its text stands and what it points to. */
export interface PictureReference {
  start: number;
  end: number;
  href: string;
  alt: string;
}

/** Image references whose target passes `wanted`, in document order, located in `text`. */
export function findPictureReferences(text: string, wanted: (href: string) => boolean): PictureReference[] {
  const found: PictureReference[] = [];
  let cursor = 0;
  markdownRenderer.walkTokens(lexDetached(text), (token: Token) => {
    if (token.type !== "image") return;
    const image = token as Tokens.Image;
    if (!wanted(image.href)) return;
    // Inline tokens keep their exact source text; one that cannot be found is left alone.
    const start = text.indexOf(image.raw, cursor);
    if (start < 0) return;
    cursor = start + image.raw.length;
    found.push({ start, end: cursor, href: image.href, alt: image.text });
  });
  return found;
}
