// The File menu's exports and imports: the HTML page, the printout, the Word document with its
// pictures, and the three imports that open the new file.
export {
  copyPreviewHtml,
  exportDocxAction,
  exportHtmlAction,
  exportPdfAction,
  importDocxAction,
  importMarkdownAction,
  importPdfAction,
} from './export-import';
