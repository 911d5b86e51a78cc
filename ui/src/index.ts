// The page's script entry: the bridge object first, the start-up's questions to the back end,
// the dialogs while they are answered, then the start-up routine. Idle callbacks are given
// before any library looks for them.
import './common/idle-callback';
import { installApi } from './bridge';
import { askStartupQuestions, createPageDialogs, mark, startApp } from './shell';

// Every module of the page has been fetched, compiled and run by now.
mark('tessoly-script');
installApi();
const questions = askStartupQuestions();
void startApp(createPageDialogs(), questions);
