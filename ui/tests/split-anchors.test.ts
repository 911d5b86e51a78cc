import { describe, expect, it } from 'vitest';
import { headingSlug } from '../src/preview/markdown-renderer';
import { retargetHeadingLinks, type SplitPart } from '../src/tools/split-anchors';

const part = (name: string, content: string): SplitPart => ({ name, content });

describe('anchor links of split files', () => {
  it.each<[string, SplitPart[], string[]]>([
    [
      'a link to a heading now in another file',
      [part('a.md', '## A\n[b](#b)'), part('b.md', '## B\ntext')],
      ['## A\n[b](b.md#b)', '## B\ntext'],
    ],
    [
      // In the whole document the second "Notes" was "notes-1"; in its own file it is "notes".
      'a repeated heading, numbered afresh in its new file',
      [part('one.md', '## One\n### Notes\n[second](#notes-1) [first](#notes)'), part('two.md', '## Two\n### Notes\n[first](#notes)')],
      ['## One\n### Notes\n[second](two.md#notes) [first](#notes)', '## Two\n### Notes\n[first](one.md#notes)'],
    ],
    [
      'a new file whose name needs escaping, and a title kept',
      [part('a.md', '## A\n[x](#my-part "The part")'), part('my part.md', '## My part\n')],
      ['## A\n[x](my%20part.md#my-part "The part")', '## My part\n'],
    ],
    [
      'links in fenced code, to no heading, and to elsewhere left alone',
      [part('a.md', '## A\n```\n[b](#b)\n## Not a heading\n```\n[gone](#nowhere) [web](https://x.org/#b) [file](b.md#b)'), part('b.md', '## B')],
      ['## A\n```\n[b](#b)\n## Not a heading\n```\n[gone](#nowhere) [web](https://x.org/#b) [file](b.md#b)', '## B'],
    ],
    [
      'a heading after a fence of tildes holding backticks',
      [part('a.md', '## A\n~~~\n```\n~~~\n[c](#c)'), part('c.md', '## C')],
      ['## A\n~~~\n```\n~~~\n[c](c.md#c)', '## C'],
    ],
  ])('%s', (_name, parts, expected) => {
    expect(retargetHeadingLinks(parts, headingSlug)).toEqual(expected);
  });
});
