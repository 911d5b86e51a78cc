import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { gunzipSync } from 'node:zlib';
import {
  basename,
  buildToc,
  decodePercentEscapes,
  dirname,
  extractHeadings,
  fileNameFromTitle,
  mergeDocuments,
  splitFrontMatter,
  splitOnHeading,
  flattenFiles,
  isMarkdownFile,
  isPlainTextFile,
  relativePath,
  resolveRelativePath,
  toggleTaskMarker,
  tocSlug,
} from '../src/common/text-utils';
import type { FileNode } from '../src/bridge/schemas';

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

describe('splitFrontMatter', () => {
  it.each([
    ['LF block', '---\ntitle: A\n---\nBody\n', '---\ntitle: A\n---\n', 'Body\n'],
    ['CRLF block', '---\r\ntitle: A\r\n---\r\nBody', '---\r\ntitle: A\r\n---\r\n', 'Body'],
    ['empty block', '---\n---\nBody', '---\n---\n', 'Body'],
    ['block closing the text', '---\na: 1\n---', '---\na: 1\n---', ''],
    ['unclosed', '---\ntitle: A\nBody\n', '', '---\ntitle: A\nBody\n'],
    ['not at the start', 'x\n---\na\n---\n', '', 'x\n---\na\n---\n'],
    ['closing line with more text', '---\na\n----\nb', '', '---\na\n----\nb'],
  ])('%s', (_name, text, frontMatter, body) => {
    expect(splitFrontMatter(text)).toEqual({ frontMatter, body });
  });
});

describe('splitOnHeading', () => {
  const titles = (text: string, level: number) => splitOnHeading(text, level).map((section) => section.title);

  it('gives the intro with the front matter, then one section per heading opening with its line', () => {
    const text = '---\ntags: a\n---\nOpening text\n\n## One\nfirst\n### Deep\nstill one\n\n## Two\nsecond\n';
    expect(splitOnHeading(text, 2)).toEqual([
      { title: 'intro', content: '---\ntags: a\n---\nOpening text' },
      { title: 'One', content: '## One\nfirst\n### Deep\nstill one' },
      { title: 'Two', content: '## Two\nsecond' },
    ]);
  });

  it.each([
    ['one heading and its body is one section', '## Only\nbody', 2, ['Only']],
    ['"#" and "###" do not split at H2', '# Top\n## A\n### sub\n# Other\n## B\n', 2, ['intro', 'A', 'B']],
    ['no heading of the level: the body alone, without front matter', '---\na: 1\n---\ntext\n', 2, ['intro']],
    ['front matter before the first heading alone forms the intro', '---\na: 1\n---\n## A\nx', 2, ['intro', 'A']],
    ['empty text gives nothing', '', 2, []],
    ['"##" without text is no heading', '## \n## A\n', 2, ['intro', 'A']],
    ['"##x" without white space is no heading', 'intro\n##x\n## A', 2, ['intro', 'A']],
    ['a fenced "#" line splits too', '# A\n```sh\n# comment\n```\n', 1, ['A', 'comment']],
    ['closing run after a space is dropped', '## Title ##\nx\n## B #\ny', 2, ['Title', 'B']],
    ['"#" glued to the text stays', '## C#\nx\n## F#  \ny', 2, ['C#', 'F#']],
    ['CRLF lines', 'intro\r\n## A\r\nx\r\n## B\r\ny', 2, ['intro', 'A', 'B']],
  ])('%s', (_name, text, level, expected) => {
    expect(titles(text, level)).toEqual(expected);
  });

  it('drops the intro when nothing stands before the first heading', () => {
    expect(splitOnHeading('\n\n## A\na\n## B\nb', 2)).toEqual([
      { title: 'A', content: '## A\na' },
      { title: 'B', content: '## B\nb' },
    ]);
  });
});

describe('extractHeadings closing run', () => {
  it.each([
    ['## C#', 'C#'],
    ['## Title ##', 'Title'],
    ['## Title\t#  ', 'Title'],
    ['# ##', ''],
    ['### a # b', 'a # b'],
  ])('%s', (line, text) => {
    expect(extractHeadings(`x\n${line}\n`)).toEqual([{ level: line.indexOf(' '), text, line: 2 }]);
  });
});

describe('fileNameFromTitle', () => {
  const cjk = '\u6f22'.repeat(100);
  it.each([
    ['refused characters go, white space becomes "-", lower case', 'Notes: Draft?', 'notes-draft'],
    ['only refused characters', '???', ''],
    ['every refused character', 'a/b\\c:d*e?f"g<h>i|j', 'abcdefghij'],
    ['100 CJK characters are cut at 240 bytes', cjk, '\u6f22'.repeat(80)],
    ['100 characters at most', 'a'.repeat(150), 'a'.repeat(100)],
    ['an emoji at the cut is left out whole', 'a'.repeat(99) + '\u{1F600}b', 'a'.repeat(99) + '\u{1F600}'],
    ['an emoji across the byte limit is left out whole', '\u6f22'.repeat(79) + '\u{1F600}', '\u6f22'.repeat(79)],
    ['leading "." would hide the file', '.env settings', 'env-settings'],
    ['control characters go', 'a\u0000b\u001fc\u007fd', 'abcd'],
    ['white space runs of any kind', ' Two \t words ', '-two-words-'],
  ])('%s', (_name, title, expected) => {
    expect(fileNameFromTitle(title)).toBe(expected);
    expect(new TextEncoder().encode(fileNameFromTitle(title)).length).toBeLessThanOrEqual(240);
  });

  it('never cuts a surrogate pair in half', () => {
    const name = fileNameFromTitle('x'.repeat(98) + '\u{1F600}\u{1F600}\u{1F600}');
    // A lone surrogate makes the bridge's JSON encoding fail just like this.
    expect(() => encodeURIComponent(name)).not.toThrow();
    expect([...name]).toHaveLength(100);
  });
});

describe('mergeDocuments', () => {
  const docs = [
    { fileName: 'one.md', content: '---\ntitle: one\n---\n# One\n\n' },
    { fileName: 'two.notes.md', content: '---\ntitle: two\n---\nTwo text\n' },
    { fileName: 'three.md', content: '\n\nThree\n\n\n' },
  ];
  it.each([
    ['heading', '---\ntitle: one\n---\n# One\n\n# two.notes\n\nTwo text\n\n# three\n\nThree\n'],
    ['horizontal-rule', '---\ntitle: one\n---\n# One\n\n---\n\nTwo text\n\n---\n\nThree\n'],
    ['blank-line', '---\ntitle: one\n---\n# One\n\nTwo text\n\nThree\n'],
    ['none', '---\ntitle: one\n---\n# One\nTwo text\nThree\n'],
  ] as const)('%s', (separator, expected) => {
    expect(mergeDocuments(docs, separator)).toBe(expected);
  });

  it('ends one document in exactly one line break', () => {
    expect(mergeDocuments([{ fileName: 'a.md', content: 'a\n\n\n' }], 'heading')).toBe('a\n');
  });
});

// Markdown written by other projects, installed with the build's packages: every section cut
// at any level and merged back with "none" keeps the non-blank lines in order.
describe('split and merge on installed READMEs', () => {
  const sources: [string, () => string][] = [
    ['googletest README.md', () => readFileSync('/usr/src/googletest/googletest/README.md', 'utf8')],
    ['nlohmann-json3-dev README.md.gz', () => gunzipSync(readFileSync('/usr/share/doc/nlohmann-json3-dev/README.md.gz')).toString('utf8')],
    ['libqpdf-dev README.md.gz', () => gunzipSync(readFileSync('/usr/share/doc/libqpdf-dev/README.md.gz')).toString('utf8')],
  ];
  const lines = (text: string) => text.split(/\r?\n/).map((line) => line.trim()).filter((line) => line !== '');

  it.each(sources)('%s', (_name, read) => {
    const text = read();
    for (let level = 1; level <= 6; level++) {
      const sections = splitOnHeading(text, level);
      const merged = mergeDocuments(
        sections.map((section, index) => ({ fileName: `s${index}.md`, content: section.content })),
        'none',
      );
      expect(lines(merged), `level ${level}`).toEqual(lines(text));
    }
  });

  it('counts the "#" comments of the googletest cmake fence as headings', () => {
    const text = readFileSync('/usr/src/googletest/googletest/README.md', 'utf8');
    expect(splitOnHeading(text, 1).map((section) => section.title)).toEqual([
      'intro',
      "For Windows: Prevent overriding the parent project's compiler/linker settings",
      'Now simply link against gtest or gtest_main as needed. Eg',
    ]);
  });
});
