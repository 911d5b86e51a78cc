// Real key presses, pointer drags and clicks in the app window under Xvfb (XTEST through
// xdotool), for what the driver cannot reach: native menu accelerators, native drag and drop,
// and clicks made as a user makes them, wherever they land.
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

// Where the page's point lands on the screen. The web view fills the window's width and sits
// below the menu bar: `viewportHeight` (the page's innerHeight) tells how far down.
function pageToScreen(id, viewportHeight) {
  const geometry = Object.fromEntries(
    xdotool(['getwindowgeometry', '--shell', id]).trim().split('\n').map((line) => line.split('=')),
  );
  const left = Number(geometry.X);
  const top = Number(geometry.Y) + Number(geometry.HEIGHT) - viewportHeight;
  return (point) => [String(left + Math.round(point.x)), String(top + Math.round(point.y))];
}

// Presses the left button at `from` and releases it at `to` (page coordinates, CSS pixels at
// zoom 1), moving in small steps so that the toolkit starts a drag.
export function dragPointer(from, to, viewportHeight) {
  const id = appWindow();
  const screen = pageToScreen(id, viewportHeight);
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

// xdotool waits 100 ms after every click unless told otherwise; a few events' time is enough
// for the window to take the press and the release apart.
const CLICK_PAUSE_MS = 10;

// Clicks `button` (the left one unless told: 3 is the right one) at each of `points` in turn
// (page coordinates, as for dragPointer),
// in one run of xdotool: a few hundred clicks take seconds rather than a process each. Points
// closer together than the toolkit's double-click distance would make double clicks; the
// caller spaces them.
export function clickPointer(points, viewportHeight, button = 1) {
  if (points.length === 0) return;
  const id = appWindow();
  const screen = pageToScreen(id, viewportHeight);
  const clicks = points.flatMap((point) => ['mousemove', '--sync', ...screen(point), 'click', '--delay', String(CLICK_PAUSE_MS), String(button)]);
  xdotool(['windowfocus', '--sync', id, ...clicks]);
}

// Types `text` into whatever has the keyboard focus in the app window, as key presses.
export function typeText(text) {
  execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Tessoly$', 'windowfocus', '--sync', 'type', '--delay', '0', text], {
    stdio: 'inherit',
  });
}

// Asks the app window to close, as a window manager's close button does.
export function closeWindow() {
  execFileSync(new URL('./close-window.py', import.meta.url).pathname, [appWindow()], { stdio: 'inherit' });
}
