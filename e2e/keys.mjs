// Real key presses into the app window under Xvfb (XTEST through xdotool), for what the
// driver cannot reach: native menu accelerators.
import { execFileSync } from 'node:child_process';

export function pressKeys(keys) {
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tessoly$', 'windowfocus', '--sync', 'key', keys], {
    stdio: 'inherit',
  });
}
