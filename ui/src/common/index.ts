// Small helpers every part of the page may use: the element builder, text, path and Markdown
// helpers and shared constants, the page's task queue, the word count and the libraries loaded
// on demand. Knows no component and no page state; idle-callback.ts is imported for its effect
// alone, by the entry.
export { element, labelledRow, option, selectWithOptions } from './dom';
export { markdownLibrary } from './library-loader';
export { afterNextPaint } from './tasks';
export {
  ALERT_COLOURS,
  AUTOSAVE_DELAY_MS,
  basename,
  clampFontSize,
  cssFontFamily,
  DEFAULT_SETTINGS,
  dirname,
  EXPORT_PALETTE,
  extractHeadings,
  fileNameFromTitle,
  flattenFiles,
  FONT_SIZE_LIMITS,
  GIST_PREFIX,
  type Heading,
  isMarkdownFile,
  isPlainTextFile,
  type MergeDocument,
  mergeDocuments,
  type MergeSeparator,
  relativePath,
  type Section,
  SESSION_SAVE_DELAY_MS,
  splitOnHeading,
  toggleTaskMarker,
  toSlashes,
  TREE_DRAG_TYPE,
  usesWindowsPaths,
} from './text-utils';
