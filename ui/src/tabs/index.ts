// Open documents: the tab model and the tab bar, saving, the session, the unsaved texts kept
// with the back end, what closing the window does with them, and the bar asking about a file
// changed on disk. The tab bar only shows and calls back; the rest works on the state record.
export { type ExternalChange, type ExternalChangeAnswer, ExternalChangeDialog } from './change-dialogs';
export { closeRequested, offerRecoveredTexts } from './closing';
export { createNewFile, openFolderFromDialog, saveActiveTab, saveTab, scheduleAutosave } from './saving';
export { restoreSession, scheduleSessionSave } from './session';
export { TabBar } from './tab-bar';
export {
  activeFilePath,
  activeTab,
  adoptDiskVersion,
  closeTab,
  discardTab,
  documentFolder,
  markActiveEdited,
  moveTab,
  navigateBack,
  navigateForward,
  openFile,
  pinActiveTab,
  refreshTabBar,
  reloadTab,
  showTab,
  storeActiveTab,
  switchToTab,
  TAB_MESSAGES,
  writeTabContent,
} from './tabs';
export { keepUnsavedSoon } from './unsaved';
