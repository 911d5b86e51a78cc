import { describe, expect, it } from 'vitest';
import { createApi } from '../src/api-bridge';
import { expandOpenedFolder, type ShortOpenedFolder } from '../src/opened-folder';
import type { OpenedFolder } from '../src/schemas';

// Each short answer beside the long form's records the back end's long writer gives for it.
const cases: [string, ShortOpenedFolder, OpenedFolder][] = [
  ['an empty folder', { folder: '/w', nodes: [] }, { folder: '/w', tree: [] }],
  [
    'folders, files with and without a time',
    {
      folder: '/w',
      nodes: [
        ['notes', [['deep', [['n.md', 1700000000123]]], ['a.md'], ['empty', []]]],
        ['b.md', 0],
      ],
    },
    {
      folder: '/w',
      tree: [
        {
          name: 'notes',
          path: '/w/notes',
          type: 'directory',
          children: [
            {
              name: 'deep',
              path: '/w/notes/deep',
              type: 'directory',
              children: [{ name: 'n.md', path: '/w/notes/deep/n.md', type: 'file', modifiedAt: 1700000000123 }],
            },
            { name: 'a.md', path: '/w/notes/a.md', type: 'file' },
            { name: 'empty', path: '/w/notes/empty', type: 'directory', children: [] },
          ],
        },
        { name: 'b.md', path: '/w/b.md', type: 'file', modifiedAt: 0 },
      ],
    },
  ],
  [
    'a folder given with a trailing separator',
    { folder: '/w/', nodes: [['a.md', 5]] },
    { folder: '/w/', tree: [{ name: 'a.md', path: '/w/a.md', type: 'file', modifiedAt: 5 }] },
  ],
  [
    'paths given where joining would not give them',
    { folder: '/w', nodes: [['bad\ufffd', [['x.md', null, '/w/bad\ufffd\ufffd/x.md']], '/w/bad\ufffd\ufffd'], ['y.md', 7, '/o/y.md']] },
    {
      folder: '/w',
      tree: [
        {
          name: 'bad\ufffd',
          path: '/w/bad\ufffd\ufffd',
          type: 'directory',
          children: [{ name: 'x.md', path: '/w/bad\ufffd\ufffd/x.md', type: 'file' }],
        },
        { name: 'y.md', path: '/o/y.md', type: 'file', modifiedAt: 7 },
      ],
    },
  ],
];

describe('the folder answers short tree', () => {
  it.each(cases)('%s gives the long form with its keys in order', (_name, short, expected) => {
    const expanded = expandOpenedFolder(short);
    expect(expanded).toEqual(expected);
    expect(JSON.stringify(expanded)).toBe(JSON.stringify(expected));
  });

  it('leaves a cancelled pick or a missing folder null', () => {
    expect(expandOpenedFolder(null)).toBeNull();
  });

  it('is read by openFolder and restoreFolder', async () => {
    const [, short, expected] = cases[1];
    const api = createApi((async () => short) as never, (async () => () => {}) as never);
    expect(await api.openFolder()).toEqual(expected);
    expect(await api.restoreFolder('/w')).toEqual(expected);
  });
});
