// A part of a document that could not be converted, shown as the text it is,
// with a short note saying why; and the document's text shown while its
// conversion is on its way. Every note the preview shows for these is here.
import type { MarkedExtension, Token } from "marked";
import type { StopReason } from "./conversion-budget";
import { escapeHtml } from "./escape";

/** The token type of such a part: it converts to its own source, escaped. */
export const AS_TEXT = "tessolyAsText";

/** Which pass of the lexer ran away on the part: the block pass, or the inline work of one block. */
export type LexerPass = "block" | "inline";

export interface AsTextToken {
  type: typeof AS_TEXT;
  raw: string;
  pass: LexerPass;
  reason: StopReason;
}

export const AS_TEXT_NOTES: Record<StopReason, string> = {
  slow: "This part is shown as text: it took too long to convert.",
  failed: "This part is shown as text: it could not be converted.",
};

const PENDING_NOTE = "Converting… the document is shown as text until then.";

/** Shown after the part of a long text that is left out. */
function leftOutNote(chars: number): string {
  return `… and ${groupedDigits(chars)} more characters (the editor has them all).`;
}

/** "1234567" as "1,234,567" (the locale's formatter costs milliseconds on its first use). */
function groupedDigits(count: number): string {
  return String(count).replace(/\B(?=(\d{3})+$)/g, ",");
}

/**
 * Characters of such a text shown, a screenful: laying out a long text costs
 * the page about 3 ms per kilobyte (one unbroken line), and the part's text is
 * in the editor anyway.
 */
export const SHOWN_TEXT_CHARS = 4 * 1024;

/** The first `SHOWN_TEXT_CHARS` of `text` (less the line breaks it ends in), with a note of what is left out, escaped. */
function shownTextHtml(raw: string): string {
  const text = raw.replace(/\n+$/, "");
  if (text.length <= SHOWN_TEXT_CHARS) return escapeHtml(text);
  return `${escapeHtml(text.slice(0, SHOWN_TEXT_CHARS))}\n${escapeHtml(leftOutNote(text.length - SHOWN_TEXT_CHARS))}`;
}

/** The element class of a part shown as text, and of its note. */
export const AS_TEXT_CLASS = "preview-as-text";
export const AS_TEXT_NOTE_CLASS = "preview-as-text-note";
/** The element class of a document shown as text while it is converted. */
export const PENDING_CLASS = "preview-pending";

export function asTextToken(raw: string, pass: LexerPass, reason: StopReason): Token {
  const token: AsTextToken = { type: AS_TEXT, raw, pass, reason };
  return token as unknown as Token;
}

export function isAsText(token: Token): boolean {
  return token.type === AS_TEXT;
}

/** The converter's rendering of such a part. */
export const asTextRendering: MarkedExtension = {
  extensions: [
    {
      name: AS_TEXT,
      renderer(token) {
        const part = token as unknown as AsTextToken;
        const note = `<p class="${AS_TEXT_NOTE_CLASS}">${escapeHtml(AS_TEXT_NOTES[part.reason])}</p>`;
        return `<div class="${AS_TEXT_CLASS}">${note}<pre>${shownTextHtml(part.raw)}</pre></div>\n`;
      },
    },
  ],
};

/** The beginning of a document, as text, with the note that its conversion is on its way. */
export function pendingElement(source: string): HTMLElement {
  const holder = document.createElement("div");
  holder.className = PENDING_CLASS;
  const note = document.createElement("p");
  note.className = AS_TEXT_NOTE_CLASS;
  note.textContent = PENDING_NOTE;
  const text = document.createElement("pre");
  text.textContent = source.length <= SHOWN_TEXT_CHARS ? source : `${source.slice(0, SHOWN_TEXT_CHARS)}\n${leftOutNote(source.length - SHOWN_TEXT_CHARS)}`;
  holder.append(note, text);
  return holder;
}
