// The window opens on the embedded page, the bridge answers, the policy holds and menu
// accelerators reach the page.
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, test } from 'node:test';

import { BRIDGE_HEADERS, startApp, startWithDocument } from './driver.mjs';
import { pressKeys } from './keys.mjs';

let app;
before(async () => {
  app = await startApp();
  await app.waitFor('return document.querySelector("#app") !== null && typeof window.api === "object"');
});
after(async () => app && (await app.quit()));

test('the window is titled Tessoly and shows the page', async () => {
  assert.equal(await app.title(), 'Tessoly');
  const ids = await app.evaluate(
    'return ["app", "toolbar", "sidebar", "content", "editor-pane", "preview-pane", "status-bar"].filter((id) => !document.getElementById(id))',
  );
  assert.deepEqual(ids, []);
  await app.screenshot('foundation-window.png');
});

test('the theme script runs under its digest and any other inline script is blocked', async () => {
  assert.ok(await app.evaluate('return document.documentElement.hasAttribute("data-theme")'));
  const ran = await app.evaluate(`
    const script = document.createElement('script');
    script.textContent = 'window.__injected = true';
    document.head.appendChild(script);
    await new Promise((r) => setTimeout(r, 100));
    return window.__injected === true;`);
  assert.equal(ran, false);
});

test('a command round trip answers its value, an unknown command rejects with bare text', async () => {
  assert.equal(await app.evaluate('return await window.api.getCurrentFolder()'), null);
  const unknown = await app.evaluate(`
    const response = await fetch('/bridge', { method: 'POST', headers: arguments[0], body: JSON.stringify({ cmd: 'no_such_command', args: {} }) });
    return await response.json();`, [BRIDGE_HEADERS]);
  assert.deepEqual(unknown, { ok: false, error: 'command no_such_command not found' });
  const malformed = await app.evaluate(
    "return await (await fetch('/bridge', { method: 'POST', headers: arguments[0], body: '42' })).json()", [BRIDGE_HEADERS]);
  assert.equal(malformed.ok, false);
});

test('only the page\'s own fetch runs a command, and the page never navigates away', async () => {
  const settingsFile = join(app.configHome, 'com.tessoly.app', 'settings.json');
  const before = existsSync(settingsFile) ? readFileSync(settingsFile, 'utf8') : null;
  // Each would store settings with a font size of 31 if it ran.
  const answers = await app.evaluate(`
    const body = JSON.stringify({ cmd: 'set_settings', args: { settings: { ...(await window.api.getSettings()), fontSize: 31 } } });
    const ask = async (init) => { try { return await (await fetch('/bridge', init)).json(); } catch (error) { return String(error); } };
    return [
      await ask({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body }),
      await ask({ method: 'POST', headers: { 'Content-Type': 'text/plain', 'X-Tessoly-Bridge': '1' }, body }),
      await ask({ method: 'GET' }),
    ];`);
  for (const answer of answers) assert.deepEqual(answer, { ok: false, error: 'requests are accepted only from the application page' });
  assert.equal(existsSync(settingsFile) ? readFileSync(settingsFile, 'utf8') : null, before, 'no settings were stored');

  // A form posted at the bridge, a link to the page itself and a reload all leave the page as it is.
  await app.evaluate(`
    window.__stillHere = true;
    const form = document.createElement('form');
    form.method = 'post'; form.enctype = 'text/plain'; form.action = '/bridge';
    const field = document.createElement('input');
    field.type = 'hidden'; field.name = '{"cmd":"get_settings","args":{},"x":"'; field.value = '"}';
    form.append(field);
    document.body.append(form);
    form.submit();
    location.href = '/index.html';
    location.reload();
    await new Promise((r) => setTimeout(r, 1500));`);
  assert.equal(await app.evaluate('return window.__stillHere === true && location.pathname'), '/index.html');
});

test('a large answer arrives whole, handed to the page apart or as a response body alike', async () => {
  // Quotes, backslashes, non-ASCII letters, an emoji and the line separator, which a script
  // string must carry untouched.
  const line = 'Résumé "quoted" \\ back\\slash, naïve über 😀 \u2028 tab\there <b>&amp;</b>\n';
  const text = `# Large\n\n${line.repeat(Math.ceil((600 * 1024) / line.length))}`;
  const large = await startWithDocument('large.md', text);
  try {
    const [throughShim, asBody] = await large.app.evaluate(`
      const viaShim = (await window.api.readFile(arguments[0])).content;
      const response = await fetch('/bridge', { method: 'POST', headers: arguments[1],
        body: JSON.stringify({ cmd: 'read_file', args: { filePath: arguments[0] } }) });
      return [viaShim, (await response.json()).value.content];`, [large.file, BRIDGE_HEADERS]);
    assert.equal(throughShim.length, text.length);
    assert.ok(throughShim === text, 'the text through the shim is the file');
    assert.ok(asBody === text, 'the text as a response body is the file');
  } finally {
    await large.app.quit();
  }
});

test('a menu accelerator reaches a listener of the page', async () => {
  await app.evaluate(`
    window.__viewModes = [];
    window.api.onMenuAction('view-mode', (mode) => window.__viewModes.push(mode));
    await new Promise((r) => setTimeout(r, 50));`);
  pressKeys('ctrl+3');
  const modes = await app.waitFor('return window.__viewModes.length ? window.__viewModes : null');
  assert.deepEqual(modes, ['split']);
});
