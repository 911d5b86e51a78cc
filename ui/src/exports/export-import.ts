// The File menu's export and import actions: the HTML page, the copied preview, the printout,
// the Word document with its pictures, and the three imports that open the new file.
import { convertFileSrc, type ExportImage } from '../bridge';
import { findDiagramFences, findPictureReferences, localImageUrl } from '../preview';
import { buildExportPage } from './export-template';
import {
  collectDiagramImages,
  pictureToPng,
  standaloneHtml,
  waitForDiagrams,
} from './export-pictures';
import { drawingsForLightPage } from '../preview/diagrams';
import { activeFilePath, documentFolder, openFile } from '../tabs';
import { byId, getEditor, getPreview, setStatus, statusText } from '../state';
import { basename } from '../common';

export { collectDiagramImages, diagramToPng, svgToPng, waitForDiagrams } from './export-pictures';

export const EXPORT_MESSAGES = {
  exported: (name: string) => `Exported to ${name}`,
  nothingToExport: 'Nothing to export',
  exportFailed: 'Export failed',
  copied: 'Copied to clipboard',
  copiedAsText: 'Copied HTML to clipboard',
  imported: (name: string) => `Imported ${name}`,
  openFolderFirst: 'Open a folder first',
  importFailed: 'Import failed',
  docxImportFailed: 'DOCX import failed',
  pdfImportFailed: 'PDF import failed',
  importing: 'Importing\u2026',
} as const;

/** A trailing "." and word characters; a name without one has no extension. */
const EXTENSION = /\.[A-Za-z0-9_]+$/;
const PLACEHOLDER_PREFIX = 'export-image-';
/** Targets the exports leave alone: web pictures, inline data and the placeholders themselves. */
const NOT_LOCAL = /^(?:[a-zA-Z][a-zA-Z0-9+.-]*:|\/\/|export-image-\d+$)/;

function withoutExtension(name: string): string {
  return name.replace(EXTENSION, '');
}

/** The file name with `extension` in place of its own, or added when it has none. */
export function proposedName(path: string, extension: string): string {
  return withoutExtension(basename(path)) + extension;
}

function placeholder(number: number): string {
  return `![diagram](${PLACEHOLDER_PREFIX}${number})`;
}

/** A container prefix's blank continuation: list markers become spaces, a quote keeps ">". */
function blankContinuation(prefix: string): string {
  return prefix.replace(/[-*+]|\d+[.)]/g, (marker) => ' '.repeat(marker.length)).trimEnd();
}

/**
 * Each diagram fence whose diagram has a picture becomes the placeholder for that picture and
 * an empty line. Diagram k is the k-th block the preview drew, found by the same lexer.
 */
export function replaceDiagramFences(text: string, numbers: readonly (number | null | undefined)[]): string {
  const lines = text.split('\n');
  const fences = findDiagramFences(text);
  // From the last, so earlier line numbers stay valid.
  for (let k = fences.length - 1; k >= 0; k--) {
    const number = numbers[k];
    if (number === null || number === undefined) continue;
    const { firstLine, lastLine, prefix } = fences[k];
    lines.splice(firstLine, lastLine - firstLine + 1, prefix + placeholder(number), blankContinuation(prefix));
  }
  return lines.join('\n');
}

/**
 * The document's own pictures (files next to it) join `pictures`, and their references become
 * placeholders; one that cannot be read stays as written.
 */
export async function embedLocalPictures(text: string, folder: string, pictures: ExportImage[]): Promise<string> {
  if (folder === '') return text;
  const references = await findPictureReferences(text, (href) => !NOT_LOCAL.test(href));
  let result = '';
  let last = 0;
  for (const reference of references) {
    const url = localImageUrl(reference.href, folder, convertFileSrc);
    if (url === null) continue;
    try {
      pictures.push(await pictureToPng(url));
    } catch {
      continue;
    }
    result += text.slice(last, reference.start) + `![${reference.alt}](${PLACEHOLDER_PREFIX}${pictures.length - 1})`;
    last = reference.end;
  }
  return result + text.slice(last);
}

/**
 * Renders the active document afresh, drawn whole in the pane, and waits for its diagrams; null
 * with no tab. A reader calls `showWindow` on the preview when done with the page.
 */
async function renderActiveDocument(): Promise<{ path: string; text: string } | null> {
  const path = activeFilePath();
  if (path === null) return null;
  const text = getEditor().getContent();
  getPreview().render(text, documentFolder(path));
  await getPreview().whenShown();
  await waitForDiagrams();
  return { path, text };
}

export async function exportHtmlAction(): Promise<void> {
  const rendered = await renderActiveDocument();
  if (!rendered) return;
  let page: string;
  try {
    const html = getPreview().getHtml();
    if (html === '') return;
    const drawings = await drawingsForLightPage(byId('preview-pane') ?? document);
    page = buildExportPage(await standaloneHtml(html, drawings), withoutExtension(basename(rendered.path)));
  } finally {
    getPreview().showWindow();
  }
  // A failure is left to the page's handler for unhandled failures.
  const saved = await window.api.exportHtml(page, proposedName(rendered.path, '.html'));
  if (saved !== null) setStatus(EXPORT_MESSAGES.exported(basename(saved)));
}

export async function copyPreviewHtml(): Promise<void> {
  const html = getPreview().getHtml();
  if (html === '') return;
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'text/html': new Blob([html], { type: 'text/html' }) })]);
    setStatus(EXPORT_MESSAGES.copied);
  } catch {
    await navigator.clipboard.writeText(html);
    setStatus(EXPORT_MESSAGES.copiedAsText);
  }
}

/** The PDF and Word exports refuse an empty document, before rendering anything. */
async function renderNonEmptyDocument(): Promise<{ path: string; text: string } | null> {
  if (activeFilePath() === null) return null;
  if (getEditor().getContent() === '') {
    setStatus(EXPORT_MESSAGES.nothingToExport);
    return null;
  }
  return renderActiveDocument();
}

/**
 * The print dialog proposes the page's title as the file name: the document's name while it
 * prints, the app's own again afterwards (a scripted print keeps it until the next one).
 */
let titleBeforePrinting: string | null = null;

function nameThePrintout(name: string): void {
  if (titleBeforePrinting === null) {
    titleBeforePrinting = document.title;
    window.addEventListener('afterprint', restoreTitleAfterPrinting, { once: true });
  }
  document.title = name;
}

function restoreTitleAfterPrinting(): void {
  if (titleBeforePrinting !== null) document.title = titleBeforePrinting;
  titleBeforePrinting = null;
}

export async function exportPdfAction(): Promise<void> {
  const path = activeFilePath();
  // Named before the render, so the window's title has caught up when the dialog asks for it.
  if (path !== null && getEditor().getContent() !== '') nameThePrintout(withoutExtension(basename(path)));
  if (!(await renderNonEmptyDocument())) return;
  // The print style sheet leaves only the preview; saving as PDF is the print dialog's choice.
  window.print();
}

export async function exportDocxAction(): Promise<void> {
  const rendered = await renderNonEmptyDocument();
  if (!rendered) return;
  try {
    let found: Awaited<ReturnType<typeof collectDiagramImages>>;
    try {
      found = await collectDiagramImages(byId('preview-pane') ?? document);
    } finally {
      getPreview().showWindow();
    }
    const { pictures, numbers } = found;
    const withDiagrams = replaceDiagramFences(rendered.text, numbers);
    const markdown = await embedLocalPictures(withDiagrams, documentFolder(rendered.path), pictures);
    const saved = await window.api.exportDocx(markdown, proposedName(rendered.path, '.docx'), pictures);
    if (saved !== null) setStatus(EXPORT_MESSAGES.exported(basename(saved)));
  } catch (error) {
    console.warn('Word export failed:', error);
    setStatus(EXPORT_MESSAGES.exportFailed);
  }
}

/**
 * Runs one import and opens the new file; only an opened tab is reported as imported. The
 * conversion runs off the window's thread and may take seconds, so the status says it is under
 * way until it ends; a cancelled dialog puts back what the status said before.
 */
async function runImport(importer: () => Promise<string | null>, failureStatus: string): Promise<void> {
  const statusBefore = statusText();
  setStatus(EXPORT_MESSAGES.importing);
  let path: string | null;
  try {
    path = await importer();
  } catch (error) {
    console.warn('Import failed:', error);
    setStatus(String(error).includes('folder') ? EXPORT_MESSAGES.openFolderFirst : failureStatus);
    return;
  }
  if (path === null) {
    setStatus(statusBefore);
    return;
  }
  if (await openFile(path)) setStatus(EXPORT_MESSAGES.imported(basename(path)));
}

export function importMarkdownAction(): Promise<void> {
  return runImport(() => window.api.importMarkdown(), EXPORT_MESSAGES.importFailed);
}

export function importDocxAction(): Promise<void> {
  return runImport(() => window.api.importDocx(), EXPORT_MESSAGES.docxImportFailed);
}

export function importPdfAction(): Promise<void> {
  return runImport(() => window.api.importPdf(), EXPORT_MESSAGES.pdfImportFailed);
}
