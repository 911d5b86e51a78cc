// The shared dialog shell and the asking dialogs (prompt, confirm, choice), the settings dialog
// and the keyboard-shortcuts help. Each only asks and answers; none knows what the answer does.
export { ChoiceDialog, ConfirmDialog, DialogShell, PendingAnswer, PromptDialog } from './dialogs';
export { SettingsDialog, ShortcutsDialog } from './settings-dialog';
