import { describe, expect, it } from 'vitest';
import {
  basename,
  buildToc,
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

describe('path helpers', () => {
  it.each([
    ['C:\\notes\\a.md', 'a.md'],
    ['/w/sub/b.md', 'b.md'],
    ['plain', 'plain'],
    ['/w/dir/', ''],
  ])('basename(%j) is %j', (path, expected) => {
    expect(basename(path)).toBe(expected);
  });

  it.each([
    ['a.md', ''],
    ['/a.md', ''],
    ['/w/sub/b.md', '/w/sub'],
    ['C:\\w\\a.md', 'C:\\w'],
  ])('dirname(%j) is %j', (path, expected) => {
    expect(dirname(path)).toBe(expected);
  });

  it.each([
    ['C:\\w\\sub\\x.md', 'C:\\w', 'sub/x.md'],
    ['/w/sub/x.md', '/w', 'sub/x.md'],
    ['/w/sub/x.md', '/w/', 'sub/x.md'],
    ['/w/x.md', '', '/w/x.md'],
    ['C:\\other\\x.md', 'C:\\w', 'C:\\other\\x.md'],
    // A folder whose name merely begins with the base is not below it.
    ['/w2/x.md', '/w', '/w2/x.md'],
    ['C:\\wx\\a.md', 'C:\\w', 'C:\\wx\\a.md'],
    ['/w', '/w', ''],
  ])('relativePath(%j, %j) is %j', (path, base, expected) => {
    expect(relativePath(path, base)).toBe(expected);
  });

  it.each([
    ['C:\\w\\doc\\a.md', '../img/./b.md', 'C:/w/img/b.md'],
    ['/w/doc/a.md', 'c.md', '/w/doc/c.md'],
    ['/w/doc/a.md', 'sub//d.md', '/w/doc/sub/d.md'],
    ['/w/doc/a.md', '../x.md', '/w/x.md'],
  ])('resolveRelativePath(%j, %j) is %j', (from, link, expected) => {
    expect(resolveRelativePath(from, link)).toBe(expected);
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
