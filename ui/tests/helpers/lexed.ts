// What the tests read of a lexed document.
import { AS_TEXT, type AsTextToken } from "../../src/preview/as-text";
import type { LexedDocument } from "../../src/preview/conversion-job";

/** The parts of an answer shown as text. */
export function partsAsText(lexed: LexedDocument): Pick<AsTextToken, "raw" | "pass" | "reason">[] {
  return lexed.tokens
    .filter((token) => token.type === AS_TEXT)
    .map((token) => {
      const { raw, pass, reason } = token as unknown as AsTextToken;
      return { raw, pass, reason };
    });
}
