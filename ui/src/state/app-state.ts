// The page's model of open documents in one import: the state record and registry, the tab
// model, saving and the session. Modules may also import the parts directly.
export * from './ui-state';
export * from '../tabs/tabs';
export * from '../tabs/saving';
export * from '../tabs/session';
