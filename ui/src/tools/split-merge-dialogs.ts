// The split and merge dialogs, which ask how to split a file and which files to merge and how,
// and the texts the split and merge actions show. Knows no tab or file action: the answers go
// back to split-merge.ts, which does the work.
import { DialogShell, PendingAnswer } from '../dialogs';
import { basename, element, labelledRow, type MergeSeparator, selectWithOptions, splitOnHeading } from '../common';
import type { MergeAnswer, MergeOutputMode, SplitAnswer } from '../state';

export const SPLIT_MERGE_TEXTS = {
  splitTitle: (name: string) => `Split: ${name}`,
  levelLabel: 'Split at heading level:',
  noSplitsPreview: 'No splits found at this heading level.',
  preview: (count: number, titles: string[]) => `${count} files: ${titles.join(', ')}`,
  split: 'Split',
  mergeTitle: 'Merge Files',
  separatorLabel: 'Separator:',
  outputLabel: 'Output:',
  deleteLabel: 'Delete source files after merge',
  merge: 'Merge',
  readFailed: 'Failed to read file',
  noSplits: 'No splits found',
  splitDone: (n: number) => (n === 1 ? `Split into ${n} file` : `Split into ${n} files`),
  splitStopped: (name: string) => `Split stopped: could not create ${name}`,
  readNamedFailed: (name: string) => `Failed to read ${name}`,
  writeFailed: 'Failed to write merged file',
  merged: (n: number) => `Merged ${n} files`,
} as const;

export const DEFAULT_SPLIT_LEVEL = 2;
export const DEFAULT_MERGE_NAME = 'merged.md';

const SEPARATOR_OPTIONS: readonly (readonly [MergeSeparator, string])[] = [
  ['heading', 'Heading'],
  ['horizontal-rule', 'Horizontal Rule'],
  ['blank-line', 'Blank Line'],
  ['none', 'None'],
];
const OUTPUT_OPTIONS: readonly (readonly [MergeOutputMode, string])[] = [
  ['new', 'Create new file'],
  ['append', 'Append to first file'],
];

function labelledControl(label: string, control: HTMLElement): HTMLDivElement {
  return labelledRow('dialog-field', label, control);
}

function selectWith(id: string, options: readonly (readonly [string, string])[]): HTMLSelectElement {
  return selectWithOptions(id, 'dialog-select', options);
}

export class SplitDialog {
  readonly overlay: HTMLElement;
  readonly levelSelect: HTMLSelectElement;
  readonly preview: HTMLDivElement;
  readonly confirmButton: HTMLButtonElement;
  private readonly shell: DialogShell;
  private text = '';
  private readonly pending = new PendingAnswer<SplitAnswer | null>(null, () => this.shell.hide());

  constructor() {
    this.shell = new DialogShell(SPLIT_MERGE_TEXTS.split, () => this.pending.give({ level: this.level() }), () => this.pending.give(null));
    this.overlay = this.shell.overlay;
    this.overlay.id = 'split-dialog';
    this.confirmButton = this.shell.confirmButton;
    this.levelSelect = selectWith(
      'split-level',
      [1, 2, 3, 4, 5, 6].map((level) => [String(level), `H${level}`] as const),
    );
    this.preview = element('div', 'split-preview');
    this.shell.body.append(labelledControl(SPLIT_MERGE_TEXTS.levelLabel, this.levelSelect), this.preview);
    this.levelSelect.addEventListener('change', () => this.refreshPreview());
  }

  open(path: string, text: string): Promise<SplitAnswer | null> {
    const answered = this.pending.ask();
    this.text = text;
    this.shell.setTitle(SPLIT_MERGE_TEXTS.splitTitle(basename(path.replace(/\\/g, '/'))));
    this.levelSelect.value = String(DEFAULT_SPLIT_LEVEL);
    this.refreshPreview();
    this.shell.show();
    this.levelSelect.focus();
    return answered;
  }

  private level(): number {
    return Number(this.levelSelect.value);
  }

  private refreshPreview(): void {
    const sections = splitOnHeading(this.text, this.level());
    const splits = sections.length > 1;
    this.preview.textContent = splits
      ? SPLIT_MERGE_TEXTS.preview(
          sections.length,
          sections.map((section) => section.title),
        )
      : SPLIT_MERGE_TEXTS.noSplitsPreview;
    this.confirmButton.disabled = !splits;
  }

}

export class MergeDialog {
  readonly overlay: HTMLElement;
  readonly fileList: HTMLDivElement;
  readonly separatorSelect: HTMLSelectElement;
  readonly outputSelect: HTMLSelectElement;
  readonly nameInput: HTMLInputElement;
  readonly nameGroup: HTMLDivElement;
  readonly deleteCheckbox: HTMLInputElement;
  readonly confirmButton: HTMLButtonElement;
  private readonly shell: DialogShell;
  private files: string[] = [];
  private readonly pending = new PendingAnswer<MergeAnswer | null>(null, () => this.shell.hide());

  constructor() {
    this.shell = new DialogShell(SPLIT_MERGE_TEXTS.merge, () => this.pending.give(this.currentAnswer()), () => this.pending.give(null));
    this.overlay = this.shell.overlay;
    this.overlay.id = 'merge-dialog';
    this.shell.setTitle(SPLIT_MERGE_TEXTS.mergeTitle);
    this.confirmButton = this.shell.confirmButton;
    this.fileList = element('div', 'merge-file-list');
    this.separatorSelect = selectWith('merge-separator', SEPARATOR_OPTIONS);
    this.outputSelect = selectWith('merge-output', OUTPUT_OPTIONS);
    this.nameInput = element('input', 'dialog-input');
    this.nameInput.type = 'text';
    this.nameInput.id = 'merge-name';
    this.nameInput.placeholder = DEFAULT_MERGE_NAME;
    this.nameGroup = element('div', 'merge-name-group');
    this.nameGroup.appendChild(this.nameInput);
    this.deleteCheckbox = element('input', 'dialog-checkbox');
    this.deleteCheckbox.type = 'checkbox';
    this.deleteCheckbox.id = 'merge-delete';
    const deleteRow = element('div', 'merge-delete-row');
    const deleteLabel = element('label', 'dialog-field-label', SPLIT_MERGE_TEXTS.deleteLabel);
    deleteLabel.htmlFor = this.deleteCheckbox.id;
    deleteRow.append(this.deleteCheckbox, deleteLabel);
    this.shell.body.append(
      this.fileList,
      labelledControl(SPLIT_MERGE_TEXTS.separatorLabel, this.separatorSelect),
      labelledControl(SPLIT_MERGE_TEXTS.outputLabel, this.outputSelect),
      this.nameGroup,
      deleteRow,
    );
    this.outputSelect.addEventListener('change', () => this.showNameField());
    this.fileList.addEventListener('click', (event) => {
      const button = (event.target as Element).closest<HTMLButtonElement>('.merge-up, .merge-down');
      if (!button) return;
      const index = Number(button.dataset.index);
      this.swap(index, button.classList.contains('merge-up') ? index - 1 : index + 1);
    });
  }

  open(paths: string[]): Promise<MergeAnswer | null> {
    const answered = this.pending.ask();
    this.files = [...paths];
    this.drawList();
    this.separatorSelect.value = 'heading';
    this.outputSelect.value = 'new';
    this.nameInput.value = DEFAULT_MERGE_NAME;
    this.deleteCheckbox.checked = false;
    this.showNameField();
    this.shell.show();
    return answered;
  }

  private showNameField(): void {
    this.nameGroup.hidden = this.outputSelect.value !== 'new';
  }

  private swap(from: number, to: number): void {
    if (to < 0 || to >= this.files.length) return;
    [this.files[from], this.files[to]] = [this.files[to], this.files[from]];
    this.drawList();
  }

  private drawList(): void {
    const rows = this.files.map((path, index) => {
      const row = element('div', 'merge-file-row');
      row.appendChild(element('span', 'merge-file-name', basename(path)));
      const moves: [string, string, boolean][] = [
        ['merge-up', '\u25b2', index > 0],
        ['merge-down', '\u25bc', index < this.files.length - 1],
      ];
      for (const [className, label, shown] of moves) {
        if (!shown) continue;
        const button = element('button', `merge-move ${className}`, label);
        button.type = 'button';
        button.dataset.index = String(index);
        row.appendChild(button);
      }
      return row;
    });
    this.fileList.replaceChildren(...rows);
  }

  private currentAnswer(): MergeAnswer {
    const outputMode = this.outputSelect.value as MergeOutputMode;
    return {
      files: [...this.files],
      separator: this.separatorSelect.value as MergeSeparator,
      outputMode,
      ...(outputMode === 'new' ? { newFileName: this.nameInput.value } : {}),
      deleteAfterMerge: this.deleteCheckbox.checked,
    };
  }

}
