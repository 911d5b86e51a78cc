// Hands the text of every tab with unsaved edits to the back end while the user works, so that
// it outlives this page: the page's process can be killed or run out of memory, and the session
// can end before a save could run. What the back end holds is offered back on the next start of
// the page (see closing.ts).
import { state } from '../state';
import type { UnsavedText } from '../bridge';

/** At most this often while the user types: at most this much typing is lost with the page. */
export const KEEP_INTERVAL_MS = 1000;
/**
 * Texts larger than this much per interval are handed over less often: copying tens of
 * megabytes every second would take the page's time from the typing itself.
 */
export const KEEP_CHARS_PER_INTERVAL = 4 * 1024 * 1024;

let timer: ReturnType<typeof setTimeout> | null = null;
let lastKept: readonly UnsavedText[] = [];
let lastKeptAt = -Infinity;

/** The tabs' texts that are not on disk, in tab order. */
export function unsavedTexts(): UnsavedText[] {
  return state.tabs.filter((tab) => tab.dirty).map((tab) => ({ filePath: tab.filePath, content: tab.content }));
}

function sameTexts(a: readonly UnsavedText[], b: readonly UnsavedText[]): boolean {
  return a.length === b.length && a.every((text, i) => text.filePath === b[i].filePath && text.content === b[i].content);
}

function intervalFor(texts: readonly UnsavedText[]): number {
  const chars = texts.reduce((sum, text) => sum + text.content.length, 0);
  return KEEP_INTERVAL_MS * Math.max(1, chars / KEEP_CHARS_PER_INTERVAL);
}

/** Hands the unsaved texts over now, when they differ from what was handed over last. */
export async function keepUnsavedNow(): Promise<void> {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  const texts = unsavedTexts();
  if (sameTexts(texts, lastKept)) return;
  lastKept = texts;
  lastKeptAt = performance.now();
  try {
    await window.api.keepUnsaved(texts);
  } catch (error) {
    console.warn('Handing over the unsaved texts failed:', error);
    lastKept = [];
  }
}

/** Hands the unsaved texts over soon: at once after a quiet spell, else once the interval is up. */
export function keepUnsavedSoon(): void {
  if (timer !== null) return;
  const wait = Math.max(0, lastKeptAt + intervalFor(unsavedTexts()) - performance.now());
  timer = setTimeout(() => void keepUnsavedNow(), wait);
}

/** Forgets what was handed over (tests, and a page that starts afresh). */
export function resetKeptUnsaved(): void {
  if (timer !== null) clearTimeout(timer);
  timer = null;
  lastKept = [];
  lastKeptAt = -Infinity;
}
