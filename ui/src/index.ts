// The page's script entry: the bridge object first, then the start-up routine.
import { installApi } from './api-bridge';
import { startApp } from './main';

installApi();
void startApp();
