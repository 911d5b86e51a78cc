import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  basename,
  buildToc,
  decodePercentEscapes,
  dirname,
  extractHeadings,
  flattenFiles,
  isMarkdownFile,
  isPlainTextFile,
  relativePath,
  resolveRelativePath,
  toggleTaskMarker,
  tocSlug,
} from '../src/text-utils';
import type { FileNode } from '../src/schemas';

// Each row names the platform it holds on: "\\" separates on Windows only; on Linux it is
// part of a file name.
type Platform = 'Win32' | 'Linux x86_64';

function onPlatform(platform: Platform): void {
  vi.stubGlobal('navigator', { platform });
}

describe('path helpers', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it.each<[Platform, string, string]>([
    ['Win32', 'C:\\notes\\a.md', 'a.md'],
    ['Win32', 'C:/w\\mixed/b.md', 'b.md'],
    ['Linux x86_64', '/w/sub/b.md', 'b.md'],
    ['Linux x86_64', '/w/back\\slash.md', 'back\\slash.md'],
    ['Linux x86_64', 'plain', 'plain'],
    ['Linux x86_64', '/w/dir/', ''],
  ])('on %s basename(%j) is %j', (platform, path, expected) => {
    onPlatform(platform);
    expect(basename(path)).toBe(expected);
  });

  it.each<[Platform, string, string]>([
    ['Linux x86_64', 'a.md', ''],
    ['Linux x86_64', '/a.md', ''],
    ['Linux x86_64', '/w/sub/b.md', '/w/sub'],
    ['Linux x86_64', '/w/a\\b\\c.md', '/w'],
    ['Win32', 'C:\\w\\a.md', 'C:\\w'],
  ])('on %s dirname(%j) is %j', (platform, path, expected) => {
    onPlatform(platform);
    expect(dirname(path)).toBe(expected);
  });

  it.each<[Platform, string, string, string]>([
    ['Win32', 'C:\\w\\sub\\x.md', 'C:\\w', 'sub/x.md'],
    ['Linux x86_64', '/w/sub/x.md', '/w', 'sub/x.md'],
    ['Linux x86_64', '/w/sub/x.md', '/w/', 'sub/x.md'],
    ['Linux x86_64', '/w/x.md', '', '/w/x.md'],
    ['Linux x86_64', '/w/sub\\x.md', '/w', 'sub\\x.md'],
    ['Win32', 'C:\\other\\x.md', 'C:\\w', 'C:\\other\\x.md'],
    // A folder whose name merely begins with the base is not below it.
    ['Linux x86_64', '/w2/x.md', '/w', '/w2/x.md'],
    ['Win32', 'C:\\wx\\a.md', 'C:\\w', 'C:\\wx\\a.md'],
    ['Linux x86_64', '/w', '/w', ''],
  ])('on %s relativePath(%j, %j) is %j', (platform, path, base, expected) => {
    onPlatform(platform);
    expect(relativePath(path, base)).toBe(expected);
  });

  it.each<[Platform, string, string, string]>([
    ['Win32', 'C:\\w\\doc\\a.md', '../img/./b.md', 'C:/w/img/b.md'],
    ['Linux x86_64', '/w/doc/a.md', 'c.md', '/w/doc/c.md'],
    ['Linux x86_64', '/w/doc/a.md', 'sub//d.md', '/w/doc/sub/d.md'],
    ['Linux x86_64', '/w/doc/a.md', '../x.md', '/w/x.md'],
    ['Linux x86_64', '/w/back\\slash/a.md', 'b\\c.md', '/w/back\\slash/b\\c.md'],
  ])('on %s resolveRelativePath(%j, %j) is %j', (platform, from, link, expected) => {
    onPlatform(platform);
    expect(resolveRelativePath(from, link)).toBe(expected);
  });

  it.each([
    ['target%20dir/moved.md', 'target dir/moved.md'],
    ['caf%C3%A9/100%.md', 'caf\u00e9/100%.md'],
    ['100%.md', '100%.md'],
    ['bad%E9.md', 'bad%E9.md'],
    ['plain.md', 'plain.md'],
  ])('decodePercentEscapes(%j) is %j', (target, expected) => {
    expect(decodePercentEscapes(target)).toBe(expected);
  });

  it.each([
    ['README.MD', true, false],
    ['notes.md.bak', false, false],
    ['a.mdx', true, false],
    ['x.markdown', true, false],
    ['todo.TXT', false, true],
    ['log.text', false, true],
  ])('%j: markdown %j, plain text %j', (name, markdown, plain) => {
    expect(isMarkdownFile(name)).toBe(markdown);
    expect(isPlainTextFile(name)).toBe(plain);
  });
});

describe('extractHeadings', () => {
  it.each([
    ['#Heading', []],
    ['####### seven', []],
    ['## A ##', [{ level: 2, text: 'A', line: 1 }]],
    ['# Title\r', [{ level: 1, text: 'Title', line: 1 }]],
    ['text\n### Deep  \n', [{ level: 3, text: 'Deep', line: 2 }]],
    // The outline does not tell fenced code apart.
    ['```sh\n# comment\n```', [{ level: 1, text: 'comment', line: 2 }]],
  ])('%j', (text, expected) => {
    expect(extractHeadings(text)).toEqual(expected);
  });
});

describe('flattenFiles', () => {
  it('lists files in pre-order, each folder where it stands', () => {
    const tree: FileNode[] = [
      { name: 'd', path: '/w/d', type: 'directory', children: [{ name: 'x.md', path: '/w/d/x.md', type: 'file' }] },
      { name: 'a.md', path: '/w/a.md', type: 'file' },
    ];
    expect(flattenFiles(tree).map((file) => file.path)).toEqual(['/w/d/x.md', '/w/a.md']);
  });
});

describe('toggleTaskMarker', () => {
  const two = '- [ ] one\n- [ ] two';
  it.each([
    ['second of two lines only', two, 1, true, '- [ ] one\n- [x] two'],
    ['capital X counts and is cleared', '* [X] done\n+ [ ] next', 0, false, '* [ ] done\n+ [ ] next'],
    ['indented item', '  - [ ] nested', 0, true, '  - [x] nested'],
    ['no such index leaves the text', two, 5, true, two],
    ['ordered list items are tasks too', '1. [ ] a\n2) [ ] b', 1, true, '1. [ ] a\n2) [x] b'],
    ['items in a quote', '> - [ ] quoted', 0, true, '> - [x] quoted'],
    ['a box without text is no task', '- [ ]\n- [ ] real', 0, true, '- [ ]\n- [x] real'],
    [
      'boxes inside backtick fences are not counted',
      '```md\n- [ ] code\n```\n- [ ] real',
      0,
      true,
      '```md\n- [ ] code\n```\n- [x] real',
    ],
    [
      'boxes inside tilde fences are not counted',
      '~~~\n- [ ] code\n~~~\n- [ ] real',
      0,
      true,
      '~~~\n- [ ] code\n~~~\n- [x] real',
    ],
    [
      'a shorter run does not close a longer fence',
      '````\n```\n- [ ] code\n````\n- [ ] real',
      0,
      true,
      '````\n```\n- [ ] code\n````\n- [x] real',
    ],
  ])('%s', (_name, text, index, checked, expected) => {
    expect(toggleTaskMarker(text, index, checked)).toBe(expected);
  });
});

describe('table of contents', () => {
  it.each([
    ['Hello, World!', 'hello-world'],
    ['  spaced  out  ', 'spaced-out'],
    ['snake_case Café', 'snakecase-caf'],
    ['-edge-', 'edge'],
  ])('tocSlug(%j) is %j', (heading, expected) => {
    expect(tocSlug(heading)).toBe(expected);
  });

  it.each([
    ['no headings', 'plain text', ''],
    ['repeated headings are numbered', '# Intro\n# Intro\n# Intro', '- [Intro](#intro)\n- [Intro](#intro-1)\n- [Intro](#intro-2)'],
    ['indent from the smallest level', '## Two\n### Three', '- [Two](#two)\n  - [Three](#three)'],
    ['a slug ending in digits also registers its stem', '# Step 1\n# Step', '- [Step 1](#step-1)\n- [Step](#step-1)'],
  ])('%s', (_name, text, expected) => {
    expect(buildToc(text)).toBe(expected);
  });
});
