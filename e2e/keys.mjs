// Real key presses and pointer drags in the app window under Xvfb (XTEST through xdotool), for
// what the driver cannot reach: native menu accelerators and native drag and drop.
import { execFileSync } from 'node:child_process';

const xdotool = (args) => execFileSync('xdotool', args, { encoding: 'utf8' });

function appWindow() {
  return xdotool(['search', '--onlyvisible', '--name', '^Tessoly$']).trim().split('\n')[0];
}

export function pressKeys(keys) {
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tessoly$', 'windowfocus', '--sync', 'key', keys], {
    stdio: 'inherit',
  });
}

// Presses the left button at `from` and releases it at `to` (page coordinates, CSS pixels at
// zoom 1), moving in small steps so that the toolkit starts a drag. The web view fills the
// window's width and sits below the menu bar: `viewportHeight` (the page's innerHeight) tells
// how far down.
export function dragPointer(from, to, viewportHeight) {
  const id = appWindow();
  const geometry = Object.fromEntries(
    xdotool(['getwindowgeometry', '--shell', id]).trim().split('\n').map((line) => line.split('=')),
  );
  const left = Number(geometry.X);
  const top = Number(geometry.Y) + Number(geometry.HEIGHT) - viewportHeight;
  const screen = (point) => [String(left + point.x), String(top + point.y)];
  xdotool(['windowfocus', '--sync', id]);
  xdotool(['mousemove', '--sync', ...screen(from)]);
  xdotool(['mousedown', '1']);
  const steps = 12;
  for (let i = 1; i <= steps; i += 1) {
    const point = { x: from.x + ((to.x - from.x) * i) / steps, y: from.y + ((to.y - from.y) * i) / steps };
    xdotool(['mousemove', ...screen({ x: Math.round(point.x), y: Math.round(point.y) })]);
    xdotool(['sleep', '0.05']);
  }
  xdotool(['sleep', '0.2']);
  xdotool(['mouseup', '1']);
}

// Types `text` into whatever has the keyboard focus in the app window, as key presses.
export function typeText(text) {
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tessoly$', 'windowfocus', '--sync', 'type', '--delay', '0', text], {
    stdio: 'inherit',
  });
}
