// Settings saved through the bridge are read back by a restarted app.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { makeConfigHome, startApp } from './driver.mjs';

test('settings survive a restart', async () => {
  const configHome = makeConfigHome();
  const saved = {
    editorFont: 'JetBrains Mono', previewFont: 'Sora', fontSize: 17, ligatures: true,
    excludePackageDirs: false, showPlainText: true, defaultViewMode: 'split', theme: 'dark',
  };
  let app = await startApp({ configHome });
  try {
    await app.waitFor('return typeof window.api === "object"');
    await app.evaluate('await window.api.setSettings(arguments[0]); return true', [saved]);
  } finally {
    await app.quit();
  }
  app = await startApp({ configHome });
  try {
    await app.waitFor('return typeof window.api === "object"');
    assert.deepEqual(await app.evaluate('return await window.api.getSettings()'), saved);
  } finally {
    await app.quit();
  }
});
