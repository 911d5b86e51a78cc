// What closing the window does with unsaved work, and how the next start offers back what
// could not be saved. Closing saves every tab with unsaved edits, however long that takes; what
// cannot be saved (a read-only file, a full disk, a file another program changed meanwhile) is
// asked about when the user closed the window, and kept for the next start when the session
// ended. The back end also keeps what the page handed over while the user typed (unsaved.ts),
// for a page whose process stopped.
import type { CloseAnswer, CloseMode, RecoveredUnsaved, UnsavedText } from '../bridge';
import { isAwaitingChangeAnswer, type OpenTab, setStatus, state } from '../state';
import { activeTab, openFile, refreshTabBar, showTab, storeActiveTab } from './tabs';
import { saveTab } from './saving';
import { flushSessionSave } from './session';
import { keepUnsavedNow } from './unsaved';
import { basename } from '../common';
import type { ChoiceDialog } from '../dialogs';

export const CLOSING_TEXTS = {
  saving: (name: string) => `Saving ${name} before closing\u2026`,
  unsavedTitle: 'Unsaved Changes',
  unsavedMessage: (lines: string[]) =>
    `These files could not be saved:\n${lines.join('\n')}\n\nSave them somewhere else, or close without them?`,
  changedOnDisk: (name: string) => `${name} (changed by another program, waiting for your answer)`,
  notSaved: (name: string) => `${name} (could not be written)`,
  saveAs: 'Save As\u2026',
  closeWithout: 'Close Without Saving',
  recoveredTitle: 'Restore Unsaved Changes',
  pageStopped: (names: string[]) =>
    `The page stopped unexpectedly and was loaded again. Unsaved changes to ${names.join(', ')} were kept.`,
  previousRun: (names: string[]) => `Tessoly ended with unsaved changes to ${names.join(', ')}. They were kept.`,
  restore: 'Restore',
  discard: 'Discard',
  restored: (count: number) => (count === 1 ? 'Restored 1 unsaved file' : `Restored ${count} unsaved files`),
  pageStoppedStatus: 'The page stopped unexpectedly and was loaded again',
} as const;

/** The tabs whose text is not on disk once every save has been tried. */
async function saveForClosing(): Promise<OpenTab[]> {
  storeActiveTab();
  for (const tab of state.tabs.filter((candidate) => candidate.dirty)) {
    // A file another program changed waits for the user's answer: it is never written over unasked.
    if (isAwaitingChangeAnswer(tab)) continue;
    setStatus(CLOSING_TEXTS.saving(basename(tab.filePath)));
    await saveTab(tab);
  }
  return state.tabs.filter((tab) => tab.dirty);
}

function unsavedLine(tab: OpenTab): string {
  const name = basename(tab.filePath);
  return isAwaitingChangeAnswer(tab) ? CLOSING_TEXTS.changedOnDisk(name) : CLOSING_TEXTS.notSaved(name);
}

/** Saves each tab's text where the user chooses; false when they cancel one. */
async function saveElsewhere(tabs: readonly OpenTab[]): Promise<boolean> {
  for (const tab of tabs) {
    const saved = await window.api.saveUnsavedAs(tab.content, basename(tab.filePath));
    if (saved === null) return false;
  }
  return true;
}

/**
 * Answers whether the window may close. Every dirty tab is saved first; in "session-end" what
 * is left is handed to the back end, which keeps it for the next start; in "ask" the user
 * chooses what happens to it.
 */
export async function closeRequested(mode: CloseMode, question: ChoiceDialog): Promise<CloseAnswer> {
  const unsaved = await saveForClosing();
  await keepUnsavedNow();
  await flushSessionSave();
  if (unsaved.length === 0 || mode === 'session-end') {
    // A question still open is taken away: the session is ending.
    question.dismiss();
    return 'close';
  }
  const choice = await question.ask(CLOSING_TEXTS.unsavedTitle, CLOSING_TEXTS.unsavedMessage(unsaved.map(unsavedLine)), [
    { answer: 'discard', label: CLOSING_TEXTS.closeWithout, kind: 'danger' },
    { answer: 'save-as', label: CLOSING_TEXTS.saveAs, kind: 'primary' },
  ]);
  if (choice === 'save-as' && (await saveElsewhere(unsaved))) return forgetAndClose();
  if (choice === 'discard') return forgetAndClose();
  return 'stay';
}

/** The texts were dealt with: nothing is kept for the next start. */
async function forgetAndClose(): Promise<CloseAnswer> {
  await window.api.keepUnsaved([]);
  return 'close';
}

/** Puts a recovered text into its document's tab, opened if needed; false when it cannot be opened. */
async function restoreText(text: UnsavedText): Promise<boolean> {
  if (!(await openFile(text.filePath))) return false;
  const tab = state.tabs.find((candidate) => candidate.filePath === text.filePath);
  if (!tab) return false;
  tab.content = text.content;
  tab.dirty = true;
  if (tab === activeTab()) showTab(tab);
  refreshTabBar();
  return true;
}

/**
 * Offers back the texts a stopped page or an earlier run could not save. Restored, each goes
 * into its document's tab as unsaved edits (a document that cannot be opened any more is saved
 * where the user chooses); discarded, they are gone; a dismissed offer comes again next time.
 */
export async function offerRecoveredTexts(question: ChoiceDialog): Promise<void> {
  let recovered: RecoveredUnsaved;
  try {
    recovered = await window.api.recoveredUnsaved();
  } catch (error) {
    console.warn('Reading the kept unsaved texts failed:', error);
    return;
  }
  if (recovered.from === 'page-stopped') setStatus(CLOSING_TEXTS.pageStoppedStatus);
  if (recovered.texts.length === 0) return;
  const names = recovered.texts.map((text) => basename(text.filePath));
  const message = recovered.from === 'page-stopped' ? CLOSING_TEXTS.pageStopped(names) : CLOSING_TEXTS.previousRun(names);
  const choice = await question.ask(CLOSING_TEXTS.recoveredTitle, message, [
    { answer: 'discard', label: CLOSING_TEXTS.discard, kind: 'danger' },
    { answer: 'restore', label: CLOSING_TEXTS.restore, kind: 'primary' },
  ]);
  if (choice === null) return;
  if (choice === 'restore') {
    let restored = 0;
    for (const text of recovered.texts) {
      if (await restoreText(text)) restored++;
      else await window.api.saveUnsavedAs(text.content, basename(text.filePath));
    }
    setStatus(CLOSING_TEXTS.restored(restored));
    await keepUnsavedNow();
  }
  await window.api.forgetRecovered();
}
