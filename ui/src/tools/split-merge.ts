// Splitting a file into one file per section, and merging several files into one.
import { actionBundle } from '../state/actions';
import { DialogShell, PendingAnswer } from '../dialogs/dialogs';
import { element, labelledRow, selectWithOptions } from '../common/dom';
import { getEditor, state } from '../state/ui-state';
import { activeTab, discardTab, openFile, showTab, writeTabContent } from '../tabs/tabs';
import {
  basename,
  dirname,
  fileNameFromTitle,
  mergeDocuments,
  splitOnHeading,
  type MergeDocument,
  type MergeSeparator,
  type Section,
} from '../common/text-utils';
import { markdownLibrary } from '../common/library-loader';
import { retargetHeadingLinks } from './split-anchors';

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
/** How many numbered names ("example-2.md", …) a section tries before it is skipped. */
export const SPLIT_NAME_ATTEMPTS = 100;
// How create_file's answer begins when the name is taken (the system's text for EEXIST, then
// its number: "File exists (os error 17)").
const NAME_TAKEN_ERROR = 'File exists';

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

/** A file's current text: an open tab's (unsaved edits included), else what the disk holds. */
async function currentText(path: string): Promise<string> {
  const tab = state.tabs.find((candidate) => candidate.filePath === path);
  if (tab) return tab === activeTab() ? getEditor().getContent() : tab.content;
  return (await window.api.readFile(path)).content;
}

/**
 * Creates `stem`.md in the folder, or the first free "stem-2.md", "stem-3.md", …; the path, or
 * the error of the first name that could not be created for another reason than being taken.
 */
async function createFreeFile(folder: string, stem: string): Promise<{ path: string } | { failed: string }> {
  let name = `${stem}.md`;
  for (let attempt = 1; attempt <= SPLIT_NAME_ATTEMPTS; attempt++) {
    name = attempt === 1 ? `${stem}.md` : `${stem}-${attempt}.md`;
    try {
      return { path: await window.api.createFile(folder, name) };
    } catch (error) {
      if (!String(error).startsWith(NAME_TAKEN_ERROR)) {
        console.warn(`Creating ${name} failed:`, error);
        return { failed: name };
      }
    }
  }
  return { failed: name };
}

/**
 * Creates one file for each section, under free names, before anything is written: the paths,
 * or the name that failed, with the files made before it removed again.
 */
async function createSectionFiles(folder: string, sections: readonly Section[]): Promise<string[] | { failed: string }> {
  const created: string[] = [];
  for (const section of sections) {
    const stem = fileNameFromTitle(section.title) || `section-${created.length + 1}`;
    const made = await createFreeFile(folder, stem);
    if ('path' in made) {
      created.push(made.path);
      continue;
    }
    for (const path of created) await window.api.deleteFile(path).catch(() => undefined);
    return made;
  }
  return created;
}

export async function onSplitFile(path: string): Promise<void> {
  const { splitDialog, setStatus } = actionBundle();
  let text: string;
  try {
    text = await currentText(path);
  } catch (error) {
    console.warn(`Failed to read ${path}:`, error);
    setStatus(SPLIT_MERGE_TEXTS.readFailed);
    return;
  }
  const answer = await splitDialog.open(path, text);
  if (!answer) return;
  const sections = splitOnHeading(text, answer.level);
  if (sections.length <= 1) {
    setStatus(SPLIT_MERGE_TEXTS.noSplits);
    return;
  }
  const created = await createSectionFiles(dirname(path), sections);
  if (!Array.isArray(created)) {
    setStatus(SPLIT_MERGE_TEXTS.splitStopped(created.failed));
    return;
  }
  const { headingSlug } = await markdownLibrary.load();
  const contents = retargetHeadingLinks(
    sections.map((section, index) => ({ name: basename(created[index]), content: section.content })),
    headingSlug,
  );
  let written = 0;
  for (const [index, file] of created.entries()) {
    try {
      await window.api.writeFile(file, contents[index]);
      written++;
    } catch (error) {
      console.warn(`Writing ${file} failed:`, error);
    }
  }
  setStatus(SPLIT_MERGE_TEXTS.splitDone(written));
}

/** The merged text, or null after the status message of the first file that cannot be read. */
async function readMergeDocuments(files: readonly string[]): Promise<MergeDocument[] | null> {
  const documents: MergeDocument[] = [];
  for (const file of files) {
    try {
      documents.push({ fileName: basename(file), content: await currentText(file) });
    } catch (error) {
      console.warn(`Failed to read ${file}:`, error);
      actionBundle().setStatus(SPLIT_MERGE_TEXTS.readNamedFailed(basename(file)));
      return null;
    }
  }
  return documents;
}

/**
 * Writes the merged text where the answer says; the written path, or null when that failed.
 * Into the open first file, the write is its tab's: refused when another program changed the
 * file since the tab read it.
 */
async function writeMergeOutput(answer: MergeAnswer, merged: string): Promise<string | null> {
  const first = answer.files[0];
  try {
    if (answer.outputMode === 'append') {
      const tab = state.tabs.find((candidate) => candidate.filePath === first);
      if (tab) await writeTabContent(tab, merged);
      else await window.api.writeFile(first, merged);
      return first;
    }
    const target = await window.api.createFile(dirname(first), answer.newFileName?.trim() || DEFAULT_MERGE_NAME);
    await window.api.writeFile(target, merged);
    return target;
  } catch (error) {
    console.warn('Writing the merged file failed:', error);
    return null;
  }
}

/**
 * An open tab of an overwritten file now holds the merged text, clean: the watcher ignores our
 * own write, so nothing else would refresh it, and its next save would undo the merge.
 */
function refreshWrittenTab(path: string, text: string): void {
  const tab = state.tabs.find((candidate) => candidate.filePath === path);
  if (!tab) return;
  tab.content = text;
  tab.dirty = false;
  if (tab === activeTab()) showTab(tab);
}

export async function onMergeFiles(paths: string[]): Promise<void> {
  const { mergeDialog, setStatus } = actionBundle();
  const answer = await mergeDialog.open(paths);
  if (!answer || answer.files.length === 0) return;
  const documents = await readMergeDocuments(answer.files);
  if (!documents) return;
  const merged = mergeDocuments(documents, answer.separator);
  const output = await writeMergeOutput(answer, merged);
  if (output === null) {
    setStatus(SPLIT_MERGE_TEXTS.writeFailed);
    return;
  }
  refreshWrittenTab(output, merged);
  await openFile(output);
  if (answer.deleteAfterMerge) {
    const doomed = answer.outputMode === 'new' ? answer.files : answer.files.slice(1);
    for (const file of doomed) {
      try {
        await window.api.deleteFile(file);
      } catch (error) {
        console.warn(`Deleting ${file} after the merge failed:`, error);
        continue;
      }
      // Only a file that is gone loses its tab; a failed delete keeps the tab and its edits.
      await discardTab(file);
    }
  }
  setStatus(SPLIT_MERGE_TEXTS.merged(documents.length));
}
