// Constants and small path and Markdown helpers shared by several page components. None of
// them fails: each accepts any text.
import type { AppSettings, FileNode } from '../bridge';

export const MARKDOWN_EXTENSIONS = ['.md', '.markdown', '.mdown', '.mkd', '.mdx'] as const;
export const PLAIN_TEXT_EXTENSIONS = ['.txt', '.text'] as const;

export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
  editorFont: 'Consolas',
  previewFont: 'Segoe UI',
  fontSize: 14,
  ligatures: false,
  excludePackageDirs: true,
  showPlainText: false,
  defaultViewMode: 'edit',
  theme: 'system',
});

/** The font sizes the page accepts; a stored size outside them is clamped when applied. */
export const FONT_SIZE_LIMITS = { min: 8, max: 72 } as const;

/** A font family as a CSS string: in double quotes, `"` and `\` escaped, line breaks as spaces. */
export function cssFontFamily(family: string): string {
  return `"${family.replace(/["\\]/g, '\\$&').replace(/[\n\r\f]/g, ' ')}"`;
}

/** A font size the page can use: 8 to 72, and 8 for no number at all. */
export function clampFontSize(size: number): number {
  if (!Number.isFinite(size)) return FONT_SIZE_LIMITS.min;
  return Math.min(Math.max(size, FONT_SIZE_LIMITS.min), FONT_SIZE_LIMITS.max);
}

/** Edits are written this long after the last change. */
export const AUTOSAVE_DELAY_MS = 1000;
/** The session is written this long after the last change of tabs, view or tree state. */
export const SESSION_SAVE_DELAY_MS = 500;
/** A gist file's path: GIST_PREFIX + gist id + "/" + file name. */
export const GIST_PREFIX = 'gist://';
/** The data type under which a drag of tree rows carries its JSON list of paths (to the gist list too). */
export const TREE_DRAG_TYPE = 'text/x-tessoly-paths';

/** The exported HTML page is always light, whatever theme the window shows. */
export const EXPORT_PALETTE = Object.freeze({
  text: '#2b2b2b',
  textSecondary: '#5c5c5c',
  textMuted: '#757575',
  border: '#e4e2dd',
  accent: '#5b6abf',
  accentSubtle: 'rgba(91,106,191,.1)',
  bgSecondary: '#f3f2ef',
  inlineCodeBg: '#eeedea',
  hljsKeyword: '#a0459b',
  hljsString: '#2d7d4f',
  hljsNumber: '#6c5ce7',
  hljsTitle: '#3a6fba',
  hljsBuiltIn: '#9a5518',
  hljsComment: '#757575',
});

/** The five alerts' colours, the same in every theme and on the exported page. */
export const ALERT_COLOURS = Object.freeze({
  note: '#1f6feb',
  tip: '#238636',
  important: '#8957e5',
  warning: '#d29922',
  caution: '#da3633',
});

/**
 * Whether paths take the Windows form, where "\" separates like "/". Elsewhere "\" is an
 * ordinary character of a file name ("back\slash.md").
 */
export function usesWindowsPaths(): boolean {
  return typeof navigator !== 'undefined' && navigator.platform.toUpperCase().startsWith('WIN');
}

function lastSeparatorIndex(path: string): number {
  const slash = path.lastIndexOf('/');
  return usesWindowsPaths() ? Math.max(slash, path.lastIndexOf('\\')) : slash;
}

/** The text after the last separator; the whole text when there is none. */
export function basename(path: string): string {
  return path.slice(lastSeparatorIndex(path) + 1);
}

/** The text before the last separator; "" when there is none or it is the first character. */
export function dirname(path: string): string {
  const index = lastSeparatorIndex(path);
  return index <= 0 ? '' : path.slice(0, index);
}

/** The path with "/" separators only (on Windows "\" becomes "/"; elsewhere it stays). */
export function toSlashes(path: string): string {
  return usesWindowsPaths() ? path.replace(/\\/g, '/') : path;
}

const PERCENT_ESCAPES = /(?:%[0-9A-Fa-f]{2})+/g;

/**
 * A link or image target as a file path: the Markdown renderer writes targets URL-encoded
 * ("my notes.md" becomes "my%20notes.md"), so every run of escapes that forms UTF-8 is
 * decoded; a "%" that starts no such run ("100%.md") stays as written.
 */
export function decodePercentEscapes(target: string): string {
  return target.replace(PERCENT_ESCAPES, (run) => {
    try {
      return decodeURIComponent(run);
    } catch {
      return run;
    }
  });
}

/**
 * The path below `base` with "/" separators, or `path` unchanged when it does not lie below
 * `base`. The folder prefix only counts when a separator follows it, so "C:\w" is no prefix
 * of "C:\wx\a.md".
 */
export function relativePath(path: string, base: string): string {
  if (base === '') return path;
  const normalPath = toSlashes(path);
  const normalBase = toSlashes(base).replace(/\/+$/, '');
  if (normalPath === normalBase) return '';
  const prefix = normalBase + '/';
  return normalPath.startsWith(prefix) ? normalPath.slice(prefix.length) : path;
}

/** Joins a relative link to the folder of `fromFile`; ".." drops a segment, "." is skipped. */
export function resolveRelativePath(fromFile: string, relative: string): string {
  const segments = toSlashes(dirname(fromFile)).split('/');
  for (const segment of toSlashes(relative).split('/')) {
    if (segment === '..') segments.pop();
    else if (segment !== '.' && segment !== '') segments.push(segment);
  }
  return segments.join('/');
}

function hasExtension(name: string, extensions: readonly string[]): boolean {
  const lower = name.toLowerCase();
  return extensions.some((extension) => lower.endsWith(extension));
}

export function isMarkdownFile(name: string): boolean {
  return hasExtension(name, MARKDOWN_EXTENSIONS);
}

export function isPlainTextFile(name: string): boolean {
  return hasExtension(name, PLAIN_TEXT_EXTENSIONS);
}

export interface Heading {
  level: number;
  text: string;
  line: number;
}

// One to six "#", a space or tab, then text; matched line by line over the whole text, so the
// line number is counted from the line breaks passed.
const HEADING_LINES = /^(#{1,6})[ \t]+(\S[^\n]*)$/gm;
// A closing run only counts with a space or tab before it: "C#" keeps its "#".
const HEADING_CLOSING_RUN = /(?:^|[ \t]+)#+[ \t]*$/;

/** A heading line's text: trimmed, without a closing "#" run. */
export function headingTitle(raw: string): string {
  return raw.trim().replace(HEADING_CLOSING_RUN, '').trim();
}

// A multi-line "^" also matches after a lone "\r" or U+2028; only a "\n" starts a line here.
function startsLine(text: string, index: number): boolean {
  return index === 0 || text[index - 1] === '\n';
}

function countLineBreaks(text: string, from: number, to: number): number {
  let count = 0;
  for (let at = text.indexOf('\n', from); at >= 0 && at < to; at = text.indexOf('\n', at + 1)) count++;
  return count;
}

/**
 * Every line of one to six "#", white space and text, with its closing "#" run removed. Lines
 * inside fenced code are not told apart (the outline lists a shell comment in a code block).
 */
export function extractHeadings(text: string): Heading[] {
  const headings: Heading[] = [];
  let line = 1;
  let counted = 0;
  HEADING_LINES.lastIndex = 0;
  for (let match = HEADING_LINES.exec(text); match; match = HEADING_LINES.exec(text)) {
    if (!startsLine(text, match.index)) continue;
    line += countLineBreaks(text, counted, match.index);
    counted = match.index;
    headings.push({ level: match[1].length, text: headingTitle(match[2]), line });
  }
  return headings;
}

/** The file entries of a tree in pre-order (each folder's files where the folder stands). */
export function flattenFiles(tree: readonly FileNode[]): FileNode[] {
  const files: FileNode[] = [];
  const walk = (nodes: readonly FileNode[]): void => {
    for (const node of nodes) {
      if (node.type === 'file') files.push(node);
      if (node.children) walk(node.children);
    }
  };
  walk(tree);
  return files;
}

// A fence opens with three or more backticks or tildes (backtick fences carry no backtick in
// their info string) and closes with a run of the same character at least as long.
const FENCE_OPEN = /^(`{3,}|~{3,})(.*)$/;
const QUOTE_AND_INDENT = /^(?:[ \t]*>)*[ \t]*/;
// Quote markers, then one or more list markers, then the box. The preview counts an item as a
// task only when text follows the box, in bullet and ordered lists alike.
const TASK_ITEM = /^((?:[ \t]*>)*[ \t]*(?:(?:[-*+]|\d{1,9}[.)])[ \t]+)+)\[[ xX]\](?=[ \t]+\S)/;

interface FenceState {
  marker: string;
}

function fenceOpening(line: string): FenceState | null {
  const match = FENCE_OPEN.exec(line.replace(QUOTE_AND_INDENT, ''));
  if (!match) return null;
  if (match[1][0] === '`' && match[2].includes('`')) return null;
  return { marker: match[1] };
}

function closesFence(line: string, fence: FenceState): boolean {
  const rest = line.replace(QUOTE_AND_INDENT, '');
  const run = rest.match(/^(`+|~+)\s*$/);
  return run !== null && run[1][0] === fence.marker[0] && run[1].length >= fence.marker.length;
}

/**
 * The text with the `index`-th task box (from 0, in the order the preview shows its
 * checkboxes) set to "[x]" or "[ ]". Boxes inside fenced code are no checkboxes and are not
 * counted. Without such a box the text comes back unchanged.
 */
export function toggleTaskMarker(text: string, index: number, checked: boolean): string {
  const lines = text.split('\n');
  let fence: FenceState | null = null;
  let seen = 0;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fence) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    fence = fenceOpening(line);
    if (fence) continue;
    const match = TASK_ITEM.exec(line);
    if (!match) continue;
    if (seen === index) {
      const box = checked ? '[x]' : '[ ]';
      lines[i] = match[1] + box + line.slice(match[0].length);
      return lines.join('\n');
    }
    seen++;
  }
  return text;
}

/** The anchor a generated table of contents uses for a heading. */
export function tocSlug(headingText: string): string {
  return headingText
    .toLowerCase()
    .replace(/[^a-z0-9 -]/g, '')
    .replace(/\s+/g, '-')
    .replace(/-+/g, '-')
    .replace(/^-/, '')
    .replace(/-$/, '');
}

/** A nested Markdown link list of the document's headings; "" without headings. */
export function buildToc(text: string): string {
  const headings = extractHeadings(text);
  if (headings.length === 0) return '';
  const baseLevel = Math.min(...headings.map((heading) => heading.level));
  const useCounts = new Map<string, number>();
  const lines = headings.map((heading) => {
    let slug = tocSlug(heading.text);
    const previousUses = useCounts.get(slug) ?? 0;
    if (previousUses > 0) slug = `${slug}-${previousUses}`;
    useCounts.set(slug.replace(/-\d+$/, ''), previousUses + 1);
    if (previousUses === 0) useCounts.set(slug, 1);
    const indent = '  '.repeat(heading.level - baseLevel);
    return `${indent}- [${heading.text}](#${slug})`;
  });
  return lines.join('\n');
}

export interface FrontMatterSplit {
  frontMatter: string;
  body: string;
}

const FRONT_MATTER_OPENING = /^---\r?\n/;

/**
 * A leading block of a line "---", any lines and a line "---" (with its line break), and the
 * rest. Without a closed block the front matter is empty.
 */
export function splitFrontMatter(text: string): FrontMatterSplit {
  const opening = FRONT_MATTER_OPENING.exec(text);
  if (!opening) return { frontMatter: '', body: text };
  for (let start = opening[0].length; start < text.length; ) {
    const lineBreak = text.indexOf('\n', start);
    const lineEnd = lineBreak < 0 ? text.length : lineBreak;
    const line = text.slice(start, lineEnd);
    if (line === '---' || line === '---\r') {
      const cut = lineBreak < 0 ? text.length : lineBreak + 1;
      return { frontMatter: text.slice(0, cut), body: text.slice(cut) };
    }
    if (lineBreak < 0) break;
    start = lineBreak + 1;
  }
  return { frontMatter: '', body: text };
}

export interface Section {
  title: string;
  content: string;
}

export const INTRO_SECTION_TITLE = 'intro';

const headingPatterns = new Map<number, RegExp>();

function headingPattern(level: number): RegExp {
  let pattern = headingPatterns.get(level);
  if (!pattern) {
    pattern = new RegExp(`^#{${level}}[ \\t]+(\\S[^\\n]*)`, 'gm');
    headingPatterns.set(level, pattern);
  }
  pattern.lastIndex = 0;
  return pattern;
}

/**
 * The sections a split at `level` writes: the text before the first heading of that level
 * (titled "intro", holding the front matter), then one per heading, each opening with its
 * heading line. Code fences are not told apart; empty sections are dropped.
 */
export function splitOnHeading(text: string, level: number): Section[] {
  const { frontMatter, body } = splitFrontMatter(text);
  const sections: Section[] = [];
  let start = 0;
  let title = INTRO_SECTION_TITLE;
  const pattern = headingPattern(level);
  for (let match = pattern.exec(body); match; match = pattern.exec(body)) {
    if (!startsLine(body, match.index)) continue;
    const chunk = body.slice(start, match.index).trim();
    if (chunk !== '' || sections.length === 0) {
      const content = sections.length === 0 ? (frontMatter + chunk).trim() : chunk;
      sections.push({ title, content });
    }
    title = headingTitle(match[1]);
    start = match.index;
  }
  const rest = body.slice(start).trim();
  if (rest !== '') sections.push({ title, content: rest });
  return sections.filter((section) => section.content !== '');
}

/** File names keep at most this many characters and UTF-8 bytes (the system allows 255 bytes). */
export const FILE_NAME_MAX_CHARACTERS = 100;
export const FILE_NAME_MAX_BYTES = 240;

const REFUSED_FILE_NAME_CHARACTERS = /[/\\:*?"<>|\p{Cc}]/gu;
const utf8 = new TextEncoder();

/**
 * A file name stem for a section title: characters file names refuse and control characters
 * removed, white space runs as "-", lower-cased, no leading "." (a hidden file), cut at whole
 * code points to 100 characters and 240 UTF-8 bytes. May be empty.
 */
export function fileNameFromTitle(title: string): string {
  const cleaned = title
    .replace(REFUSED_FILE_NAME_CHARACTERS, '')
    .replace(/\s+/g, '-')
    .toLowerCase()
    .replace(/^\.+/, '');
  let stem = '';
  let bytes = 0;
  let characters = 0;
  for (const codePoint of cleaned) {
    const size = utf8.encode(codePoint).length;
    if (characters === FILE_NAME_MAX_CHARACTERS || bytes + size > FILE_NAME_MAX_BYTES) break;
    stem += codePoint;
    bytes += size;
    characters++;
  }
  return stem;
}

export type MergeSeparator = 'heading' | 'horizontal-rule' | 'blank-line' | 'none';

export interface MergeDocument {
  fileName: string;
  content: string;
}

function withoutLastExtension(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(0, dot) : name;
}

function separatorBefore(document: MergeDocument, separator: MergeSeparator): string {
  switch (separator) {
    case 'heading':
      return `\n\n# ${withoutLastExtension(document.fileName)}\n\n`;
    case 'horizontal-rule':
      return '\n\n---\n\n';
    case 'blank-line':
      return '\n\n';
    case 'none':
      return '\n';
  }
}

/**
 * The documents joined in order: the first whole, the others without front matter, each
 * trimmed and preceded by the separator; the result ends with one line break.
 */
export function mergeDocuments(documents: readonly MergeDocument[], separator: MergeSeparator): string {
  const parts: string[] = [];
  documents.forEach((document, index) => {
    const text = index === 0 ? document.content : splitFrontMatter(document.content).body;
    if (index > 0) parts.push(separatorBefore(document, separator));
    parts.push(text.trim());
  });
  return parts.join('') + '\n';
}

/**
 * Characters of one word after which the editor and the preview draw a soft wrap opportunity: a
 * line wraps a longer word anywhere, but the web view first looks for a break from the line's
 * start to the word's end, which for a word of 100,000 characters takes seconds.
 */
export const MAX_UNBROKEN_CHARS = 1000;

function isWordBreak(code: number): boolean {
  return code === 32 || code === 10 || code === 9 || code === 13 || code === 12;
}

/**
 * Adds to `cuts` each offset of `text` that ends MAX_UNBROKEN_CHARS characters of a word (the
 * first word continuing one `run` characters long); answers the length of the word running at
 * the text's end.
 */
export function longWordCuts(text: string, run: number, cuts: number[]): number {
  let word = run;
  for (let i = 0; i < text.length; i++) {
    if (isWordBreak(text.charCodeAt(i))) {
      word = 0;
      continue;
    }
    if (word === MAX_UNBROKEN_CHARS) {
      cuts.push(i);
      word = 0;
    }
    word++;
  }
  return word;
}
