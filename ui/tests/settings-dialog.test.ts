import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBackend, setUpPage, type FakeBackend, type FakeComponents } from './helpers/fakes';
import { SHORTCUT_GROUPS, SettingsDialog, ShortcutsDialog } from '../src/dialogs/settings-dialog';
import { saveSettingsFromDialog } from '../src/shell/main';
import { applySettings } from '../src/shell/appearance';
import { state } from '../src/state/ui-state';
import { DEFAULT_SETTINGS } from '../src/common/text-utils';
import type { AppSettings } from '../src/bridge/schemas';

let dialog: SettingsDialog;
const byId = <T extends HTMLElement>(id: string) => document.getElementById(id) as T;
const settings = (overrides: Partial<AppSettings> = {}): AppSettings => ({ ...DEFAULT_SETTINGS, ...overrides });

function newDialog(): SettingsDialog {
  const overlay = document.createElement('div');
  overlay.id = 'settings-dialog';
  document.body.appendChild(overlay);
  return new SettingsDialog(overlay);
}

describe('settings dialog', () => {
  beforeEach(() => {
    document.body.innerHTML = '';
    dialog = newDialog();
  });

  it.each([
    ['', 14],
    ['abc', 14],
    ['100', 72],
    ['7.6', 8],
    ['12.5', 13],
    ['20', 20],
  ])('reads the size "%s" as %d', (text, size) => {
    dialog.sizeInput.value = text;
    expect(dialog.readFontSize()).toBe(size);
  });

  it('lists a font that is not installed first and selected, and keeps it on Save', async () => {
    const saved = vi.fn(async () => {});
    dialog.onSave(saved);
    dialog.open(settings({ editorFont: 'Fira Code' }), ['DejaVu Sans Mono', 'Noto Sans']);
    const select = byId<HTMLSelectElement>('setting-editor-font');
    expect([...select.options].map((option) => option.value)).toEqual(['Fira Code', 'DejaVu Sans Mono', 'Noto Sans']);
    expect(select.value).toBe('Fira Code');
    expect(select.style.fontFamily).toContain('Fira Code');
    await dialog.save();
    expect(saved).toHaveBeenCalledWith(expect.objectContaining({ editorFont: 'Fira Code' }));
    expect(dialog.overlay.classList.contains('hidden')).toBe(true);
  });

  it('falls back to the default fonts, "edit" and "system" for empty or unknown values', async () => {
    const saved = vi.fn(async () => {});
    dialog.onSave(saved);
    dialog.open(settings({ editorFont: '', previewFont: '', theme: 'neon' as never }), []);
    expect(byId<HTMLSelectElement>('setting-editor-font').options).toHaveLength(0);
    byId<HTMLSelectElement>('setting-view-mode').value = 'bogus';
    await dialog.save();
    expect(saved).toHaveBeenCalledWith(settings());
  });

  it('stays open with Save enabled when saving fails', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    dialog.onSave(async () => {
      throw 'Failed to save';
    });
    dialog.open(settings(), []);
    const save = dialog.overlay.querySelector<HTMLButtonElement>('[data-action="save"]')!;
    const pending = dialog.save();
    expect(save.disabled).toBe(true);
    await pending;
    expect(save.disabled).toBe(false);
    expect(dialog.overlay.classList.contains('hidden')).toBe(false);
    expect(error).toHaveBeenCalledWith('Failed to save settings:', 'Failed to save');
  });

  it('binds every label to its control and closes on Escape', () => {
    dialog.open(settings(), []);
    const ids = [...dialog.overlay.querySelectorAll('label')].map((label) => label.htmlFor);
    expect(ids).toEqual([
      'setting-editor-font',
      'setting-preview-font',
      'setting-size',
      'setting-ligatures',
      'setting-theme',
      'setting-view-mode',
      'setting-exclude-pkg',
      'setting-plain-text',
    ]);
    document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(dialog.overlay.classList.contains('hidden')).toBe(true);
  });
});

describe('shortcuts help', () => {
  it('shows the 22 rows of the five groups as text', () => {
    document.body.innerHTML = '';
    const help = new ShortcutsDialog();
    help.open();
    const overlay = document.getElementById('shortcuts-dialog')!;
    expect(overlay.classList.contains('hidden')).toBe(false);
    expect([...overlay.querySelectorAll('.shortcuts-group-title')].map((title) => title.textContent)).toEqual(
      SHORTCUT_GROUPS.map((group) => group.title),
    );
    const rows = overlay.querySelectorAll('.shortcut-row');
    expect(rows).toHaveLength(22);
    expect(rows[17].querySelector('kbd.shortcut-key')!.textContent).toBe('Ctrl+`');
    expect(rows[17].querySelector('.shortcut-desc')!.textContent).toBe('Inline code');
    overlay.querySelector<HTMLElement>('[data-action="close"]')!.click();
    expect(overlay.classList.contains('hidden')).toBe(true);
  });
});

describe('the save callback', () => {
  let backend: FakeBackend;
  let components: FakeComponents;
  let calls: string[];

  beforeEach(() => {
    backend = installFakeBackend();
    ({ components } = setUpPage());
    calls = [];
    backend.api.setSettings = vi.fn(async () => void calls.push('set_settings'));
    backend.api.restoreFolder = vi.fn(async () => {
      calls.push('restore_folder');
      return { folder: "/w", tree: [{ name: 'n.txt', path: '/w/n.txt', type: 'file' as const }] };
    });
    state.settings = settings();
    state.currentFolder = '/w';
  });

  it('saves and applies a theme change without re-reading the folder', async () => {
    await saveSettingsFromDialog(settings({ theme: 'dark' }));
    expect(calls).toEqual(['set_settings']);
    expect(state.settings?.theme).toBe('dark');
    expect(document.documentElement.getAttribute('data-theme')).toBe('dark');
  });

  it('re-reads the folder after saving when plain text files are turned on', async () => {
    await saveSettingsFromDialog(settings({ showPlainText: true }));
    expect(calls).toEqual(['set_settings', 'restore_folder']);
    expect(components.treeView.update).toHaveBeenCalledWith([expect.objectContaining({ path: '/w/n.txt' })]);
  });
});

describe('applying settings', () => {
  beforeEach(() => {
    setUpPage();
  });

  it.each([
    [0, '8px'],
    [500, '72px'],
    [20, '20px'],
  ])('keeps a stored size %d readable as %s', (fontSize, css) => {
    applySettings(settings({ fontSize }));
    expect(document.documentElement.style.getPropertyValue('--font-size-editor')).toBe(css);
  });

  it('puts font names into CSS as strings', () => {
    applySettings(settings({ editorFont: 'Evil"; } body { display: none', previewFont: 'Back\\slash' }));
    const style = document.documentElement.style;
    expect(style.getPropertyValue('--font-mono')).toBe('"Evil\\"; } body { display: none", monospace');
    expect(style.getPropertyValue('--font-preview')).toBe('"Back\\\\slash", sans-serif');
  });
});
