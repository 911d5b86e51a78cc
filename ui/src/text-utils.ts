// Constants and small path and Markdown helpers shared by several page components. None of
// them fails: each accepts any text.
import type { AppSettings, FileNode } from './schemas';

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

/** Edits are written this long after the last change. */
export const AUTOSAVE_DELAY_MS = 1000;
/** The session is written this long after the last change of tabs, view or tree state. */
export const SESSION_SAVE_DELAY_MS = 500;
/** A gist file's path: GIST_PREFIX + gist id + "/" + file name. */
export const GIST_PREFIX = 'gist://';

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

const HEADING_LINE = /^(#{1,6})\s+([^\r]+)/;
const HEADING_CLOSING_RUN = /\s*#*\s*$/;

/**
 * Every line of one to six "#", white space and text, with its closing "#" run removed. Lines
 * inside fenced code are not told apart (the outline lists a shell comment in a code block).
 */
export function extractHeadings(text: string): Heading[] {
  const headings: Heading[] = [];
  text.split('\n').forEach((line, index) => {
    const match = HEADING_LINE.exec(line);
    if (!match) return;
    const headingText = match[2].replace(HEADING_CLOSING_RUN, '');
    headings.push({ level: match[1].length, text: headingText, line: index + 1 });
  });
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
