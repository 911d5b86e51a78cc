// The gist sidebar in the real window against a fake GitHub on the loopback: the device-flow
// sign-in, a gist file opened and edited from the list, a sync that pushes it, a conflict
// resolved each way, create and delete, and a restart that finds the stored token. Runs inside
// a private D-Bus session with a throw-away keyring (tests/run-with-keyring.sh), where the
// token really goes into the secret service.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { TEST_SETTINGS, makeConfigHome, startApp, typeAtEndOfDocument } from './driver.mjs';
import { FAKE_USER_CODE, startFakeGitHub } from './fake-github.mjs';

const waitForStatus = (app, text, timeout = 15_000) =>
  app.waitFor(`return document.getElementById('status-message').textContent === arguments[0];`, { args: [text], timeout });

// WebDriver's Enter key.
const ENTER = '\uE007';

const editorText = `return document.querySelector('#editor-pane .cm-content').innerText;`;

/** Clicks a button of the shown dialog by its text. */
const clickDialogButton = (app, label) =>
  app.evaluate(
    `const overlay = [...document.querySelectorAll('.dialog-overlay')].find((el) => !el.classList.contains('hidden'));
     [...overlay.querySelectorAll('button')].find((b) => b.textContent === arguments[0]).click();`,
    [label],
  );

const clickInPage = (app, selector) => app.evaluate(`document.querySelector(arguments[0]).click();`, [selector]);

async function openGistsSide(app) {
  await app.waitFor(`return document.getElementById('app').classList.contains('ready');`, { timeout: 20_000 });
  await app.click(await app.findElement('.sidebar-source-tab[data-source="gists"]'));
}

/** Syncs from the list header and waits for the conflict chooser. */
async function syncIntoConflict(app) {
  await clickInPage(app, '#gist-sync-btn');
  await app.waitFor(
    `const dialog = document.querySelector('[aria-label="Resolve gist conflict"]');
     return dialog && !dialog.closest('.dialog-overlay').classList.contains('hidden');`,
    { timeout: 15_000 },
  );
}

test('the gist sidebar connects, edits, syncs, resolves conflicts, creates and deletes', async () => {
  const github = await startFakeGitHub();
  github.addGist('aa11', { 'notes.md': '# Notes\n' }, 'Shopping <b>notes</b>');
  github.addGist('bb22', { 'todo.md': '# Todo\n' }, '');
  try {
    await useTheSidebar(github);
  } finally {
    await github.close();
  }
});

async function useTheSidebar(github) {
  const configHome = makeConfigHome({ 'settings.json': TEST_SETTINGS });
  let app = await startApp({ configHome, env: github.env() });
  try {
    await openGistsSide(app);
    assert.deepEqual(
      await app.evaluate(`return [document.querySelector('.gist-user-name').textContent, document.querySelector('#gist-auth-btn').textContent];`),
      ['Not connected', 'Connect'],
    );

    // The device flow: the code shows while GitHub waits, then the user's name.
    await app.click(await app.findElement('#gist-auth-btn'));
    const code = await app.waitFor(`return document.querySelector('.gist-device-box code.gist-device-code')?.textContent;`);
    assert.equal(code, FAKE_USER_CODE);
    github.authorise();
    await app.waitFor(`return document.querySelector('.gist-user-name').textContent === 'octocat';`, { timeout: 20_000 });
    await waitForStatus(app, 'Gists synced');
    const shown = await app.evaluate(
      `return [...document.querySelectorAll('.gist-row')].map((row) => [row.dataset.gistId, row.querySelector('.gist-name').textContent, row.querySelector('.gist-name').title]);`,
    );
    assert.deepEqual(shown.map(([id]) => id).sort(), ['aa11', 'bb22']);
    assert.deepEqual(shown.find(([id]) => id === 'bb22'), ['bb22', 'Untitled gist', 'bb22']);
    assert.deepEqual(shown.find(([id]) => id === 'aa11'), ['aa11', 'Shopping <b>notes</b>', 'Shopping <b>notes</b>']);
    assert.equal(await app.evaluate(`return document.querySelectorAll('.gist-name b').length;`), 0);
    assert.equal(await app.evaluate(`return document.querySelector('.gist-status-dot').classList.contains('connected');`), true);

    // Open the file from the list and edit it; the sync pushes the edit.
    await clickInPage(app, '.gist-row[data-gist-id="aa11"]');
    await app.click(await app.findElement('.gist-file-row[data-path="gist://aa11/notes.md"]'));
    await app.waitFor(`return document.querySelector('.gist-file-row.active')?.dataset.path === 'gist://aa11/notes.md';`);
    await app.screenshot('gists/connected-sidebar.png');
    await typeAtEndOfDocument(app, `Milk${ENTER}`);
    await clickInPage(app, '#gist-sync-btn');
    await waitForStatus(app, 'Gists synced');
    const patches = github.requests.filter((r) => r.method === 'PATCH' && r.path === '/gists/aa11');
    assert.equal(patches.length, 1);
    assert.equal(JSON.parse(patches[0].body).files['notes.md'].content, '# Notes\nMilk\n');

    // Changed here and on GitHub: "Keep Local" pushes ours.
    await typeAtEndOfDocument(app, `Eggs${ENTER}`);
    github.editOnGitHub('aa11', 'notes.md', '# Notes\nBread from the phone\n');
    await syncIntoConflict(app);
    assert.equal(await app.evaluate(`return document.querySelector('.gist-row[data-gist-id="aa11"] .gist-sync-icon').className;`), 'gist-sync-icon conflict');
    assert.equal(
      await app.evaluate(`return document.querySelector('[aria-label="Resolve gist conflict"] .dialog-message').textContent;`),
      '"notes.md" has been modified both locally and on GitHub. Which version do you want to keep?',
    );
    await app.screenshot('gists/conflict-dialog.png');
    await clickDialogButton(app, 'Keep Local');
    await waitForStatus(app, 'Conflict resolved');
    assert.equal(github.gist('aa11').files['notes.md'].content, '# Notes\nMilk\nEggs\n');

    // Again, and now "Use Remote": the open tab takes GitHub's text and is clean.
    await typeAtEndOfDocument(app, `Butter${ENTER}`);
    github.editOnGitHub('aa11', 'notes.md', '# Notes\nCheese from the phone\n');
    await syncIntoConflict(app);
    await clickDialogButton(app, 'Use Remote');
    await waitForStatus(app, 'Conflict resolved');
    assert.equal((await app.evaluate(editorText)).trim(), '# Notes\nCheese from the phone');
    assert.equal(await app.evaluate(`return document.querySelector('.tab[title="gist://aa11/notes.md"]').classList.contains('dirty');`), false);
    assert.equal(github.gist('aa11').files['notes.md'].content, '# Notes\nCheese from the phone\n');

    // Create: the new gist carries its description as a heading and opens in a tab.
    await clickInPage(app, '#gist-new-btn');
    await app.waitFor(`return document.activeElement?.classList.contains('dialog-input');`);
    await app.evaluate(`document.activeElement.value = 'Packing list';`);
    await clickDialogButton(app, 'OK');
    await waitForStatus(app, 'untitled.md');
    const created = github.requests.find((r) => r.method === 'POST' && r.path === '/gists');
    assert.deepEqual(JSON.parse(created.body).files, { 'untitled.md': { content: '# Packing list\n' } });
    // The fake numbers the gists it creates.
    const newId = 'c0ffee1';
    assert.equal(await app.evaluate(`return document.querySelector('.tab.active').title;`), `gist://${newId}/untitled.md`);
    assert.ok(await app.evaluate(`return document.querySelector('.gist-row[data-gist-id="c0ffee1"]') !== null;`));
    assert.equal((await app.evaluate(editorText)).trim(), '# Packing list');

    // Delete it from its row's menu: its tab closes, the other gist's stays.
    await app.evaluate(
      `const row = document.querySelector('.gist-row[data-gist-id="' + arguments[0] + '"]');
       row.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 40, clientY: 200 }));
       [...document.querySelectorAll('.context-menu-item')].find((item) => item.textContent === 'Delete Gist').click();`,
      [newId],
    );
    await clickDialogButton(app, 'Delete');
    await waitForStatus(app, 'Gist deleted');
    assert.ok(github.requests.some((r) => r.method === 'DELETE' && r.path === `/gists/${newId}`));
    assert.equal(github.gist(newId), undefined);
    const tabs = await app.evaluate(`return [...document.querySelectorAll('.tab')].map((tab) => tab.title);`);
    assert.deepEqual(tabs, ['gist://aa11/notes.md']);
    assert.equal(await app.evaluate(`return document.querySelector('.gist-row[data-gist-id="c0ffee1"]');`), null);
  } finally {
    await app.quit();
  }

  // A restart finds the token in the keyring: connected, though the name is not known yet.
  app = await startApp({ configHome, env: github.env() });
  try {
    await openGistsSide(app);
    await app.waitFor(`return document.querySelector('#gist-auth-btn').textContent === 'Disconnect';`);
    assert.deepEqual(
      await app.evaluate(
        `return [document.querySelector('.gist-user-name').textContent, document.querySelector('.gist-status-dot').classList.contains('connected'), document.querySelectorAll('.gist-row').length];`,
      ),
      ['Connected', true, 2],
    );
  } finally {
    await app.quit();
  }
}

const waitForStatusStart = (app, text, timeout = 20_000) =>
  app.waitFor(`return document.getElementById('status-message').textContent.startsWith(arguments[0]);`, {
    args: [text],
    timeout,
  });

const markOf = (app, gistId) =>
  app.evaluate(
    `const mark = document.querySelector('.gist-row[data-gist-id="' + arguments[0] + '"] .gist-sync-icon');
     return mark ? [mark.className, mark.title] : null;`,
    [gistId],
  );

/** Connected and synced: the device flow, or a sync when the keyring kept a token from before. */
async function connectAndSync(app, github) {
  const button = await app.waitFor(`return document.querySelector('#gist-auth-btn')?.textContent;`);
  if (button === 'Connect') {
    await app.click(await app.findElement('#gist-auth-btn'));
    await app.waitFor(`return document.querySelector('.gist-device-box code.gist-device-code') !== null;`);
    github.authorise();
  } else {
    await clickInPage(app, '#gist-sync-btn');
  }
  await waitForStatus(app, 'Gists synced', 20_000);
}

test('a sync that fails says so, keeps the edit, lists a gist too large to fetch, and a refused token signs out', async () => {
  const github = await startFakeGitHub();
  github.addGist('aa11', { 'notes.md': '# Notes\n' }, 'Shopping');
  try {
    await failTheSyncs(github);
  } finally {
    await github.close();
  }
});

async function failTheSyncs(github) {
  const app = await startApp({ configHome: makeConfigHome({ 'settings.json': TEST_SETTINGS }), env: github.env() });
  try {
    await openGistsSide(app);
    await connectAndSync(app, github);
    await clickInPage(app, '.gist-row[data-gist-id="aa11"]');
    await app.click(await app.findElement('.gist-file-row[data-path="gist://aa11/notes.md"]'));
    await app.waitFor(`return document.querySelector('.gist-file-row.active')?.dataset.path === 'gist://aa11/notes.md';`);
    await typeAtEndOfDocument(app, `Milk${ENTER}`);

    // GitHub fails the push, and a gist with a 60 MB file has appeared there.
    github.failNext('PATCH', '/gists/aa11', 500, '{"message":"Server Error"}');
    github.addGist('big1', { 'small.md': '# Small\n', 'data.csv': 'x'.repeat(60 * 1024 * 1024) }, 'Big data');
    await clickInPage(app, '#gist-sync-btn');
    await waitForStatusStart(app, 'Gist sync failed: ');
    const status = await app.evaluate(`return document.getElementById('status-message').textContent;`);
    assert.match(status, /Failed to push gist aa11: GitHub API error: HTTP 500: \{"message":"Server Error"\}/);
    assert.match(status, /Failed to fetch new gist big1: /);
    assert.deepEqual(await markOf(app, 'aa11'), ['gist-sync-icon local-modified', 'Failed to push gist aa11: GitHub API error: HTTP 500: {"message":"Server Error"}']);
    const [bigClass, bigTitle] = await markOf(app, 'big1');
    assert.equal(bigClass, 'gist-sync-icon error');
    assert.match(bigTitle, /Too large to fetch from GitHub: data\.csv/);
    await clickInPage(app, '.gist-row[data-gist-id="big1"]');
    assert.deepEqual(
      await app.evaluate(`return [...document.querySelectorAll('.gist-file-row')].map((row) => row.dataset.path).filter((path) => path.startsWith('gist://big1/'));`),
      ['gist://big1/small.md'],
    );
    await app.screenshot('gists/failed-sync.png');
    assert.equal(github.gist('aa11').files['notes.md'].content, '# Notes\n');

    // The next push meets a refused token: signed out, and the edit is still here.
    github.failNext('PATCH', '/gists/aa11', 401, '{"message":"Bad credentials"}');
    await clickInPage(app, '#gist-sync-btn');
    await waitForStatus(app, 'Gist sync failed: Failed to push gist aa11: GitHub token expired \u2014 please sign in again');
    await app.waitFor(`return document.querySelector('#gist-auth-btn').textContent === 'Connect';`);
    assert.equal(await app.evaluate(`return document.querySelector('.gist-user-name').textContent;`), 'Not connected');
    assert.equal((await markOf(app, 'aa11'))[0], 'gist-sync-icon local-modified');
    assert.equal((await app.evaluate(editorText)).trim(), '# Notes\nMilk');
    assert.equal(github.gist('aa11').files['notes.md'].content, '# Notes\n');
  } finally {
    await app.quit();
  }
}
