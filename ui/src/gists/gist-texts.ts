// The gist side's user-visible texts, the sync marks of its rows and the addresses of a gist on
// GitHub, shared by the auth bar, the list and the actions. Knows nothing of the page.
import type { GistSyncStatus } from '../bridge';

export const GIST_MESSAGES = {
  notConnected: 'Not connected',
  connectedWithoutName: 'Connected',
  connect: 'Connect',
  disconnect: 'Disconnect',
  deviceCodePrompt: 'Enter this code at github.com/login/device:',
  noGists: 'No gists found',
  untitled: 'Untitled gist',
  signingIn: 'Signing in to GitHub\u2026',
  signedInAs: (name: string) => `Signed in as ${name}`,
  signInFailed: 'GitHub sign-in failed',
  disconnected: 'Disconnected from GitHub',
  signOutFailed: 'Sign-out failed',
  syncing: 'Syncing gists\u2026',
  syncConflicts: (count: number) => `Sync complete \u2014 ${count} conflict(s) need resolution`,
  syncLocalChanges: (count: number) => `Sync finished \u2014 ${count} gist(s) still have local changes`,
  synced: 'Gists synced',
  /** The back end names each gist it could not sync on a line of its own; the status is one line. */
  syncFailedBecause: (reason: string) => `Gist sync failed: ${reason.split('\n').join('; ')}`,
  tooLargeToFetch: (filenames: readonly string[]) => `Too large to fetch from GitHub: ${filenames.join(', ')}`,
  conflictResolved: 'Conflict resolved',
  conflictFailed: 'Failed to resolve conflict',
  deleteTitle: 'Delete Gist',
  deleteMessage: 'Delete this gist? This cannot be undone.',
  deleted: 'Gist deleted',
  deleteFailed: 'Failed to delete gist',
  createTitle: 'Gist description',
  created: 'Gist created',
  createFailed: 'Failed to create gist',
  urlCopied: 'Gist URL copied',
} as const;

/** The mark and its class for each sync status of a gist row. */
export const GIST_STATUS_MARKS: Record<GistSyncStatus, string> = {
  synced: '\u2713',
  'local-modified': '\u25cf',
  'remote-modified': '\u25cb',
  conflict: '\u2716',
  syncing: '\u21bb',
  error: '\u26a0',
  new: '\u2605',
};

/** The public web page of a gist is this address, "/" and the gist's id. */
export const GIST_WEB_BASE = 'https://gist.github.com';

/** The file a new gist starts with. GitHub refuses a gist whose only file is blank. */
export const NEW_GIST_FILENAME = 'untitled.md';

export function newGistContent(description: string): string {
  return `# ${description}\n`;
}

export function gistWebUrl(gistId: string): string {
  return `${GIST_WEB_BASE}/${gistId}`;
}
