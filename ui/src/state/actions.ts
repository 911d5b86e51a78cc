// The action layer's collaborators, handed over once by the start-up routine.
import type { ConfirmDialog, PromptDialog } from '../dialogs/dialogs';
import type { QuickPicker } from '../tools/quick-picker';
import type { SearchPanel } from '../tools/search-panel';
import type { MergeDialog, SplitDialog } from '../tools/split-merge-dialogs';

export interface ActionBundle {
  setStatus: (text: string) => void;
  quickPicker: QuickPicker;
  searchPanel: SearchPanel;
  promptDialog: Pick<PromptDialog, 'prompt'>;
  confirmDialog: Pick<ConfirmDialog, 'confirm'>;
  splitDialog: SplitDialog;
  mergeDialog: MergeDialog;
}

let bundle: ActionBundle | null = null;

export function initActions(collaborators: ActionBundle): void {
  bundle = collaborators;
}

/** The collaborators; using an action before `initActions` is a wiring fault. */
export function actionBundle(): ActionBundle {
  if (!bundle) throw new Error('actions used before initActions()');
  return bundle;
}
