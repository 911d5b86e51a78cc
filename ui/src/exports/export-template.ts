// The standalone page of the HTML export: the preview's markup with a fixed light style
// sheet, no script and no outside file.
import { ALERT_COLOURS, EXPORT_PALETTE as P } from '../common';

const FONT_STACK = '-apple-system, BlinkMacSystemFont, "Segoe UI", system-ui, sans-serif';

/** The preview's alerts: a bar and a title in the alert's own colour on the light background. */
const ALERT_STYLES = [
  `.markdown-alert { --alert-colour: ${ALERT_COLOURS.note}; margin-bottom: 16px; padding: .5rem 1rem; border-left: 3px solid var(--alert-colour); background: ${P.bgSecondary}; border-radius: 0 .3rem .3rem 0; }`,
  ...Object.entries(ALERT_COLOURS).map(([kind, colour]) => `.markdown-alert-${kind} { --alert-colour: ${colour}; }`),
  '.markdown-alert-title { display: flex; align-items: center; gap: .4rem; font-weight: 600; color: var(--alert-colour); margin-bottom: .25rem; }',
  '.markdown-alert-title svg { fill: currentColor; }',
  '.markdown-alert > :last-child { margin-bottom: 0; }',
];

/** The notes under a rule, their heading kept for screen readers only, as in the preview. */
const FOOTNOTE_STYLES = [
  `section[data-footnotes] { margin-top: 2rem; border-top: 1px solid ${P.border}; padding-top: 1rem; font-size: .88em; color: ${P.textSecondary}; }`,
  'section[data-footnotes] .sr-only { position: absolute; width: 1px; height: 1px; overflow: hidden; clip: rect(0 0 0 0); white-space: nowrap; }',
  '[data-footnote-ref], [data-footnote-backref] { text-decoration: none; }',
];

const EXPORT_STYLES = [
  `body { max-width: 800px; margin: 40px auto; padding: 0 24px; font-family: ${FONT_STACK}; font-size: 16px; line-height: 1.75; color: ${P.text}; }`,
  'h1, h2, h3, h4, h5, h6 { margin-top: 28px; margin-bottom: 16px; font-weight: 650; line-height: 1.3; }',
  `h1 { font-size: 1.9em; border-bottom: 1px solid ${P.border}; padding-bottom: .35em; }`,
  `h2 { font-size: 1.45em; border-bottom: 1px solid ${P.border}; padding-bottom: .3em; }`,
  'h3 { font-size: 1.2em; }',
  'p { margin-bottom: 16px; }',
  `a { color: ${P.accent}; text-decoration: none; }`,
  'a:hover { text-decoration: underline; }',
  'ul, ol { margin-bottom: 16px; padding-left: 2em; }',
  'li { margin-bottom: 4px; }',
  `code { font-family: Consolas, monospace; font-size: .88em; background: ${P.inlineCodeBg}; padding: 2px 7px; border-radius: 4px; }`,
  `pre { margin-bottom: 16px; padding: 14px 18px; overflow-x: auto; background: ${P.bgSecondary}; border-radius: 6px; border: 1px solid ${P.border}; }`,
  'pre code { background: none; padding: 0; }',
  `blockquote { margin-bottom: 16px; padding: 2px 16px; border-left: 3px solid ${P.accent}; color: ${P.textSecondary}; background: ${P.accentSubtle}; border-radius: 0 4px 4px 0; }`,
  'table { width: 100%; border-collapse: collapse; margin-bottom: 16px; }',
  `th, td { padding: 8px 12px; border: 1px solid ${P.border}; }`,
  // A column's alignment comes as an attribute, which any text-align rule for the cell would
  // override: only cells without one are set to the left.
  'th:not([align]), td:not([align]) { text-align: left; }',
  `th { font-weight: 600; background: ${P.bgSecondary}; }`,
  `tr:nth-child(even) { background: ${P.bgSecondary}; }`,
  'img { max-width: 100%; height: auto; border-radius: 6px; }',
  `hr { margin: 28px 0; border: none; height: 1px; background: ${P.border}; }`,
  `input[type="checkbox"] { margin-right: 8px; accent-color: ${P.accent}; }`,
  'li:has(> input[type="checkbox"]) { list-style: none; }',
  `.code-block { margin-bottom: 16px; border-radius: 6px; border: 1px solid ${P.border}; overflow: hidden; }`,
  `.code-block-lang { padding: 4px 14px; font-size: 11px; font-weight: 500; color: ${P.textMuted}; background: ${P.bgSecondary}; border-bottom: 1px solid ${P.border}; }`,
  '.code-block pre { margin-bottom: 0; border: none; border-radius: 0; }',
  ...ALERT_STYLES,
  ...FOOTNOTE_STYLES,
  `.hljs-keyword, .hljs-selector-tag { color: ${P.hljsKeyword}; }`,
  `.hljs-string, .hljs-addition { color: ${P.hljsString}; }`,
  `.hljs-number { color: ${P.hljsNumber}; }`,
  `.hljs-title, .hljs-section { color: ${P.hljsTitle}; }`,
  `.hljs-built_in, .hljs-variable { color: ${P.hljsBuiltIn}; }`,
  `.hljs-comment, .hljs-quote { color: ${P.hljsComment}; font-style: italic; }`,
  `.hljs-type, .hljs-attr { color: ${P.hljsTitle}; }`,
];

/** Only the angle brackets are written as entities, so no title can open or close a tag. */
function escapeTitle(title: string): string {
  return title.replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

/** The whole exported page around `bodyHtml`, which goes in unchanged. */
export function buildExportPage(bodyHtml: string, title: string): string {
  return [
    '<!DOCTYPE html>',
    '<html lang="en">',
    '<head>',
    '<meta charset="UTF-8">',
    '<meta name="viewport" content="width=device-width, initial-scale=1.0">',
    `<title>${escapeTitle(title)}</title>`,
    '<style>',
    ...EXPORT_STYLES,
    '</style>',
    '</head>',
    '<body>',
    bodyHtml,
    '</body>',
    '</html>',
  ].join('\n');
}
