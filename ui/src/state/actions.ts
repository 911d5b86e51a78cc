// The action layer's collaborators, handed over once by the start-up routine, and what the
// actions need of each: the panels and dialogs satisfy these shapes without being known here.
import type { MergeSeparator } from '../common';
import type { TextPrompt } from './ui-state';

/** An entry of the quick picker: what it shows, and what its choice hands back. */
export interface PickerItem {
  label: string;
  description?: string;
  indent?: number;
  data: unknown;
}

export interface SplitAnswer {
  level: number;
}

export type MergeOutputMode = 'new' | 'append';

export interface MergeAnswer {
  files: string[];
  separator: MergeSeparator;
  outputMode: MergeOutputMode;
  newFileName?: string;
  deleteAfterMerge: boolean;
}

export interface ActionBundle {
  setStatus: (text: string) => void;
  quickPicker: {
    show(items: PickerItem[], placeholder: string): void;
    onSelect(callback: (item: PickerItem) => void): void;
  };
  searchPanel: { focus(): void };
  promptDialog: TextPrompt;
  confirmDialog: { confirm(title: string, message: string, confirmLabel?: string, danger?: boolean): Promise<boolean> };
  splitDialog: { open(path: string, text: string): Promise<SplitAnswer | null> };
  mergeDialog: { open(paths: string[]): Promise<MergeAnswer | null> };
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
