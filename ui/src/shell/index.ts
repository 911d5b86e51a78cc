// The window's frame and its start-up: main.ts creates the components and wires each one's
// callbacks to the actions (the one place that knows them all), the keyboard table and pane
// resizers, zen mode, the toolbar, the appearance and theme, and the sidebar's source switch.
export { askStartupQuestions, createPageDialogs, mark, startApp } from './main';
