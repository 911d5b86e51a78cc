// Splitting a file into one file per section, and merging several files into one.
import { actionBundle, getEditor, type MergeAnswer, state } from '../state';
import { activeTab, discardTab, openFile, showTab, writeTabContent } from '../tabs';
import {
  basename,
  dirname,
  fileNameFromTitle,
  markdownLibrary,
  type MergeDocument,
  mergeDocuments,
  type Section,
  splitOnHeading,
} from '../common';
import { retargetHeadingLinks } from './split-anchors';
import { DEFAULT_MERGE_NAME, SPLIT_MERGE_TEXTS } from './split-merge-dialogs';

/** How many numbered names ("example-2.md", …) a section tries before it is skipped. */
export const SPLIT_NAME_ATTEMPTS = 100;
// How create_file's answer begins when the name is taken (the system's text for EEXIST, then
// its number: "File exists (os error 17)").
const NAME_TAKEN_ERROR = 'File exists';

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
