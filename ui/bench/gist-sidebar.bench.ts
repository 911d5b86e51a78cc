// The gist list at 1,000 gists, every one expanded with two files: one whole render, then a
// status change on every row (each touches its own mark, the list is not drawn again).
// Run: npx vitest bench --run bench/gist-sidebar.bench.ts
import { bench, describe } from 'vitest';
import { GistTreeView } from '../src/gists/gist-list';
import type { GistListEntry, GistSyncStatus } from '../src/bridge/schemas';

const GIST_COUNT = 1000;

const gists: GistListEntry[] = Array.from({ length: GIST_COUNT }, (_, index) => ({
  id: `gist${index.toString(16).padStart(8, '0')}`,
  description: index % 7 === 0 ? '' : `Notes number ${index}`,
  public: index % 2 === 0,
  fileCount: 2,
  files: [
    { filename: 'notes.md', size: 120 },
    { filename: `extra-${index}.md`, size: 40 },
  ],
  updatedAt: 1_700_000_000_000 + (index % 50) * 1000,
  syncedAt: 1_700_000_000_000,
  dirty: false,
  tooLargeFiles: [],
  syncError: null,
}));
const ids = gists.map((gist) => gist.id);
const STATUSES: GistSyncStatus[] = ['local-modified', 'conflict', 'synced', 'error'];

describe('gist list', () => {
  const container = document.createElement('div');
  document.body.appendChild(container);
  const view = new GistTreeView(container);
  view.setExpandedGists(ids);

  bench(`update: ${GIST_COUNT} gists expanded, 2 files each`, () => {
    view.update(gists);
  });

  let round = 0;
  bench(`${GIST_COUNT} updateGistStatus calls`, () => {
    const status = STATUSES[round++ % STATUSES.length];
    for (const id of ids) view.updateGistStatus(id, status);
  }, { setup: () => view.update(gists) });
});
