// The status line's word count, shared by the editor (which keeps it up to
// date edit by edit) and the tab model (which counts a loaded document).

const WORD = /\S+/g;

/** Runs of characters other than white space. */
export function countWords(text: string): number {
  return text.match(WORD)?.length ?? 0;
}
