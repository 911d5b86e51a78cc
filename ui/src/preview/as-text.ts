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

export const PENDING_NOTE = "Converting… the document is shown as text until then.";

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
        return `<div class="${AS_TEXT_CLASS}">${note}<pre>${escapeHtml(part.raw)}</pre></div>\n`;
      },
    },
  ],
};

/** The first `chars` characters of a document, as text, with the note that its conversion is on its way. */
export function pendingElement(source: string, chars: number): HTMLElement {
  const holder = document.createElement("div");
  holder.className = PENDING_CLASS;
  const note = document.createElement("p");
  note.className = AS_TEXT_NOTE_CLASS;
  note.textContent = PENDING_NOTE;
  const text = document.createElement("pre");
  text.textContent = source.slice(0, chars);
  holder.append(note, text);
  return holder;
}
