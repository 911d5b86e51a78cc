// The page's script entry: the bridge object first, then the start-up routine.
import { installApi } from './api-bridge';
import { mark, startApp } from './main';

// Every module of the page has been fetched, compiled and run by now.
mark('tessoly-script');
installApi();
void startApp();
