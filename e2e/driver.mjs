// Starts the real Tessoly window through WebKitWebDriver and drives it. One helper for every
// end-to-end test: start the app, run script in the page, take screenshots, quit.
import { spawn } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const STARTUP_TIMEOUT_MS = 30_000;
const SCRIPT_TIMEOUT_MS = 30_000;
// Closing saves the page's dirty tabs first, which the app allows 5 s.
const EXIT_TIMEOUT_MS = 10_000;

// The build folder's, wherever a test is run from (CTest names it).
export const artifactsDir = resolve(
  process.env.TESSOLY_ARTIFACTS ?? join(dirname(fileURLToPath(import.meta.url)), '..', 'build', 'e2e-artifacts'),
);

function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
  });
}

// Waits `ms` milliseconds; the tests' pauses between a user's steps use it too.
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The processes a process started (the driver starts the app).
export function childPids(pid) {
  const tasks = `/proc/${pid}/task`;
  if (!existsSync(tasks)) return [];
  return readdirSync(tasks).flatMap((task) => {
    try {
      return readFileSync(`${tasks}/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number);
    } catch {
      return [];
    }
  });
}

export const isRunning = (pid) => existsSync(`/proc/${pid}`) && !/^State:\s+Z/m.test(readProcStatus(pid));

function readProcStatus(pid) {
  try {
    return readFileSync(`/proc/${pid}/status`, 'utf8');
  } catch {
    return '';
  }
}

// Asks a process to end as logout does (SIGTERM), then waits for it; kills it after the wait.
export async function terminate(pid, { timeout = EXIT_TIMEOUT_MS } = {}) {
  try {
    process.kill(pid, 'SIGTERM');
  } catch {
    return true;
  }
  const until = Date.now() + timeout;
  while (Date.now() < until) {
    if (!isRunning(pid)) return true;
    await sleep(50);
  }
  try {
    process.kill(pid, 'SIGKILL');
  } catch {
    // gone meanwhile
  }
  return false;
}

async function request(base, method, path, body, { timeout } = {}) {
  const response = await fetch(base + path, {
    method,
    headers: { 'content-type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: timeout ? AbortSignal.timeout(timeout) : undefined,
  });
  const text = await response.text();
  const parsed = text ? JSON.parse(text) : {};
  if (!response.ok) {
    const error = new Error(`${method} ${path}: ${response.status} ${parsed.value?.message ?? text}`);
    error.status = response.status;
    error.webdriver = parsed.value;
    throw error;
  }
  return parsed.value;
}

// A fresh application data folder; `seed` maps file names ("settings.json") to contents.
export function makeConfigHome(seed = {}) {
  const home = mkdtempSync(join(tmpdir(), 'tessoly-e2e-config-'));
  const appDir = join(home, 'com.tessoly.app');
  mkdirSync(appDir, { recursive: true });
  for (const [name, content] of Object.entries(seed)) {
    writeFileSync(join(appDir, name), typeof content === 'string' ? content : JSON.stringify(content, null, 2));
  }
  return home;
}

// Starts the driver and the app. `configHome` becomes XDG_CONFIG_HOME of the app.
export async function startApp({ configHome = makeConfigHome(), env = {}, binary = process.env.TESSOLY_BIN } = {}) {
  if (!binary) throw new Error('TESSOLY_BIN is not set');
  const port = await freePort();
  const base = `http://127.0.0.1:${port}`;
  const driverLog = [];
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], {
    env: { ...process.env, TESSOLY_AUTOMATION: '1', XDG_CONFIG_HOME: configHome, ...env },
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  driver.stdout.on('data', (chunk) => driverLog.push(chunk.toString()));
  driver.stderr.on('data', (chunk) => driverLog.push(chunk.toString()));

  const deadline = Date.now() + STARTUP_TIMEOUT_MS;
  for (;;) {
    try {
      await request(base, 'GET', '/status');
      break;
    } catch (error) {
      if (Date.now() > deadline) throw new Error(`WebKitWebDriver did not start: ${driverLog.join('')}`);
      await sleep(100);
    }
  }

  let session;
  try {
    session = await request(base, 'POST', '/session', {
      capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary: resolve(binary), args: [] } } },
    });
  } catch (error) {
    driver.kill();
    throw new Error(`could not start the app: ${error.message}\n${driverLog.join('')}`);
  }
  const id = session.sessionId;
  const path = (suffix) => `/session/${id}${suffix}`;
  await request(base, 'POST', path('/timeouts'), { script: SCRIPT_TIMEOUT_MS, pageLoad: STARTUP_TIMEOUT_MS });

  const [appPid] = childPids(driver.pid);
  const app = {
    configHome,
    driverLog,
    pid: appPid,
    execute: (script, args = []) => request(base, 'POST', path('/execute/sync'), { script, args }),
    // The script's last argument is the callback; promises of the bridge resolve inside it.
    executeAsync: (script, args = []) => request(base, 'POST', path('/execute/async'), { script, args }),
    // Runs an async function body in the page and answers what it returns (or throws).
    evaluate: async (body, args = []) => {
      const outcome = await request(base, 'POST', path('/execute/async'), {
        script: `const done = arguments[arguments.length - 1];
          (async (...args) => { ${body} })(...Array.from(arguments).slice(0, -1))
            .then((value) => done({ ok: true, value }), (error) => done({ ok: false, error: String(error && error.message || error) }));`,
        args,
      });
      if (!outcome.ok) throw new Error(outcome.error);
      return outcome.value;
    },
    title: () => request(base, 'GET', path('/title')),
    findElement: (css) => request(base, 'POST', path('/element'), { using: 'css selector', value: css }),
    click: (element) => request(base, 'POST', path(`/element/${Object.values(element)[0]}/click`), {}),
    sendKeys: (element, text) =>
      request(base, 'POST', path(`/element/${Object.values(element)[0]}/value`), { text }),
    screenshot: async (name) => {
      const data = await request(base, 'GET', path('/screenshot'));
      const file = join(artifactsDir, name);
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, Buffer.from(data, 'base64'));
      return file;
    },
    // Waits until `body` (an async function body) answers something truthy.
    waitFor: async (body, { timeout = 10_000, args = [] } = {}) => {
      const until = Date.now() + timeout;
      let last;
      for (;;) {
        try {
          last = await app.evaluate(body, args);
          if (last) return last;
        } catch (error) {
          last = error;
        }
        if (Date.now() > until) throw new Error(`timed out waiting for: ${body} (last: ${last})`);
        await sleep(100);
      }
    },
    // Ends the app as logout would (it saves first), then the driver.
    quit: async () => {
      if (appPid) await terminate(appPid);
      try {
        // Bounded: a driver whose browser is already gone may never answer.
        await request(base, 'DELETE', path(''), undefined, { timeout: 5_000 });
      } catch {
        // The driver may answer 404 once the window has gone.
      }
      driver.kill();
      await new Promise((r) => (driver.exitCode !== null ? r() : driver.once('exit', r)));
    },
  };
  return app;
}

// The stored settings the end-to-end tests start with: the light theme and fonts of this machine.
export const TEST_SETTINGS = Object.freeze({
  editorFont: 'JetBrains Mono',
  previewFont: 'Outfit',
  fontSize: 14,
  ligatures: false,
  excludePackageDirs: true,
  showPlainText: false,
  defaultViewMode: 'edit',
  theme: 'light',
});

// A stored session that opens `folder` in `viewMode` with a tab for each of `openFiles`
// (absolute paths), the first one active.
export function workspaceSession(folder, { openFiles = [], viewMode = 'split' } = {}) {
  return {
    lastFolder: folder,
    lastFile: openFiles[0] ?? null,
    viewMode,
    expandedDirs: [],
    sidebarMode: 'tree',
    flatSortOrder: 'name',
    openTabs: openFiles.map((filePath) => ({ filePath, scrollTop: 0 })),
    activeTabIndex: 0,
    sidebarSource: 'local',
    gistExpandedIds: [],
    openGistTabs: [],
    activeGistTabIndex: 0,
    showEmptyFolders: true,
  };
}

// The headers the page's bridge shim sends with every command (ui/src/bridge/host.ts); a page script
// that posts to the bridge itself spreads them into its fetch.
export const BRIDGE_HEADERS = Object.freeze({ 'Content-Type': 'application/json', 'X-Tessoly-Bridge': '1' });

// The page script's test for the page having started.
export const PAGE_READY = 'return document.getElementById("app").classList.contains("ready")';

// The page script's test for the preview having converted its whole document: the pane draws
// only the part in view, so it shows `first` (a selector within the rendered document) once
// some is drawn, and says when the rest is converted.
export function previewConverted(first) {
  return `
  const pane = document.querySelector('#preview-pane .preview-pane');
  return pane?.querySelector('.preview-content > ${first}') != null && pane.getAttribute('aria-busy') === 'false';`;
}

// Starts the app on a fresh workspace holding the file `name` with `text`, open in a tab in
// `viewMode`, with the test settings; resolves once the page is ready. The caller removes the
// workspace; `configHome` starts the app again on the same state.
export async function startWithDocument(name, text, { viewMode = 'split' } = {}) {
  const workspace = mkdtempSync(join(tmpdir(), 'tessoly-e2e-workspace-'));
  const file = join(workspace, name);
  writeFileSync(file, text);
  const configHome = makeConfigHome({
    'session.json': workspaceSession(workspace, { openFiles: [file], viewMode }),
    'settings.json': TEST_SETTINGS,
  });
  const app = await startApp({ configHome });
  await app.waitFor(PAGE_READY, { timeout: 20_000 });
  return { app, workspace, file, configHome };
}

// Puts the editor's caret at the end of a line, as a click there would, and answers whether the
// editor took it. `findLine` is a page script given the editor's drawn lines (`lines`) and the
// `args`, answering one of them. The editor takes a selection set from outside when it next
// reads the page's: one of its own updates before then (its parsing in idle time, say) puts its
// old caret back, so the selection is set again until the editor shows the line as the caret's.
export async function placeCaretAtLineEnd(app, findLine, args = []) {
  return app.evaluate(
    `const content = document.querySelector('#editor-pane .cm-content');
     const find = (lines, args) => { ${findLine} };
     for (let attempt = 0; attempt < 40; attempt++) {
       const line = find([...content.querySelectorAll('.cm-line')], Array.from(arguments).slice(0, -1));
       content.focus();
       const range = document.createRange();
       range.selectNodeContents(line);
       range.collapse(false);
       window.getSelection().removeAllRanges();
       window.getSelection().addRange(range);
       await new Promise((r) => setTimeout(r, 50));
       if (line.isConnected && line.classList.contains('cm-activeLine')) return true;
     }
     return false;`,
    args,
  );
}

// Puts the caret at the end of the editor's text, then types `text` as key presses.
export async function typeAtEndOfDocument(app, text) {
  const content = await app.findElement('#editor-pane .cm-content');
  // Ctrl+End, as a user moves there; the keys are typed only once the editor has the cursor on
  // its last line (a selection set from outside was sometimes not yet taken when they came).
  await app.sendKeys(content, '\uE009\uE010\uE000');
  await app.waitFor(`
    const lines = document.querySelectorAll('#editor-pane .cm-line');
    return lines.length > 0 && lines[lines.length - 1].classList.contains('cm-activeLine');`);
  await app.sendKeys(content, text);
}
