// The page's one state record and the status line, the component registry with the shapes the
// components fill, and the collaborators the actions are handed. Knows no component class: the
// start-up routine registers them.
export { actionBundle, initActions, type MergeAnswer, type MergeOutputMode, type PickerItem, type SplitAnswer } from './actions';
export type { TabBarEntry } from './components';
export {
  byId,
  getEditor,
  getGistAuthBar,
  getGistTreeView,
  getOutlinePanel,
  getPreview,
  getTabBar,
  getToolbar,
  getTreeView,
  gistPath,
  initComponents,
  initTabCallbacks,
  isAwaitingChangeAnswer,
  isGistPath,
  type OpenTab,
  parseGistPath,
  refreshStatusInfo,
  setContentState,
  setStatus,
  showWordCount,
  state,
  statusText,
  tabCallbacks,
  updateEmptyState,
} from './ui-state';
