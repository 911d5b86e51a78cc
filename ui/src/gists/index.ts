// The gist side of the sidebar: the connection bar, the gist list, the conflict chooser and the
// gist actions. The bar, the list and the chooser only show and call back; the actions call the
// back end's gist commands and touch the gist tabs. Only the start-up routine wires them.
export { GistAuthBar } from './auth-bar';
export { GistTreeView } from './gist-list';
export { ConflictDialog } from './conflict-dialog';
export {
  copyGistUrl,
  createGist,
  deleteGist,
  initGistActions,
  openGistInBrowser,
  signInToGitHub,
  signOutOfGitHub,
  syncGists,
} from './gist-actions';
export { GIST_STATUS_MARKS } from './gist-texts';
