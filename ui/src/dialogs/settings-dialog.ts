// The settings dialog, which edits a settings record and hands it to the save callback, and
// the read-only keyboard-shortcuts help.
import { DialogShell } from './dialogs';
import {
  cssFontFamily,
  DEFAULT_SETTINGS,
  element,
  FONT_SIZE_LIMITS,
  labelledRow,
  option,
  selectWithOptions,
} from '../common';
import { type AppSettings, themeSchema, viewModeSchema } from '../bridge';

const THEME_OPTIONS: readonly (readonly [string, string])[] = [
  ['system', 'System'],
  ['light', 'Warm Paper (Light)'],
  ['dark', 'Deep Ink (Dark)'],
  ['kelvane-dark', 'Kelvane (Dark)'],
  ['kelvane-light', 'Kelvane (Light)'],
];

const VIEW_MODE_OPTIONS: readonly (readonly [string, string])[] = [
  ['edit', 'Edit'],
  ['preview', 'Preview'],
  ['split', 'Split'],
];

function settingRow(label: string, control: HTMLElement): HTMLDivElement {
  return labelledRow('setting-row', label, control);
}

function settingGroup(title: string, rows: HTMLElement[]): HTMLDivElement {
  const group = element('div', 'setting-group');
  group.append(element('div', 'setting-group-title', title), ...rows);
  return group;
}

function select(id: string, options: readonly (readonly [string, string])[] = []): HTMLSelectElement {
  return selectWithOptions(id, 'setting-select', options);
}

function checkbox(id: string): HTMLInputElement {
  const created = element('input', 'setting-checkbox');
  created.type = 'checkbox';
  created.id = id;
  return created;
}

export class SettingsDialog {
  readonly overlay: HTMLElement;
  readonly editorFontSelect: HTMLSelectElement;
  readonly previewFontSelect: HTMLSelectElement;
  readonly sizeInput: HTMLInputElement;
  readonly ligatureCheckbox: HTMLInputElement;
  readonly excludePkgCheckbox: HTMLInputElement;
  readonly plainTextCheckbox: HTMLInputElement;
  readonly viewModeSelect: HTMLSelectElement;
  readonly themeSelect: HTMLSelectElement;
  readonly saveBtn: HTMLButtonElement;
  private readonly shell: DialogShell;
  private saveCallback: ((settings: AppSettings) => Promise<void>) | null = null;

  constructor(overlay: HTMLElement) {
    this.shell = new DialogShell('Save', () => void this.save(), () => this.close(), {
      overlay,
      widthClass: 'settings-dialog',
      confirmAction: 'save',
    });
    this.shell.setTitle('Settings');
    this.overlay = this.shell.overlay;
    this.saveBtn = this.shell.confirmButton;
    this.editorFontSelect = select('setting-editor-font');
    this.previewFontSelect = select('setting-preview-font');
    this.sizeInput = element('input', 'setting-input');
    this.sizeInput.type = 'number';
    this.sizeInput.id = 'setting-size';
    this.sizeInput.min = String(FONT_SIZE_LIMITS.min);
    this.sizeInput.max = String(FONT_SIZE_LIMITS.max);
    this.sizeInput.step = '1';
    this.ligatureCheckbox = checkbox('setting-ligatures');
    this.themeSelect = select('setting-theme', THEME_OPTIONS);
    this.viewModeSelect = select('setting-view-mode', VIEW_MODE_OPTIONS);
    this.excludePkgCheckbox = checkbox('setting-exclude-pkg');
    this.plainTextCheckbox = checkbox('setting-plain-text');
    this.shell.body.append(
      settingGroup('Typography', [
        settingRow('Editor Font', this.editorFontSelect),
        settingRow('Preview Font', this.previewFontSelect),
        settingRow('Font Size', this.sizeInput),
        settingRow('Ligatures', this.ligatureCheckbox),
      ]),
      settingGroup('Appearance', [
        settingRow('Theme', this.themeSelect),
        settingRow('Default View Mode', this.viewModeSelect),
      ]),
      settingGroup('Files', [
        settingRow('Exclude dependency/build folders', this.excludePkgCheckbox),
        settingRow('Show plain text files (.txt)', this.plainTextCheckbox),
      ]),
    );
    for (const fontSelect of [this.editorFontSelect, this.previewFontSelect]) {
      fontSelect.addEventListener('change', () => this.showOwnFont(fontSelect));
    }
  }

  open(settings: AppSettings, fonts: string[]): void {
    this.populateSelect(this.editorFontSelect, fonts, settings.editorFont);
    this.populateSelect(this.previewFontSelect, fonts, settings.previewFont);
    this.showOwnFont(this.editorFontSelect);
    this.showOwnFont(this.previewFontSelect);
    this.sizeInput.value = String(settings.fontSize);
    this.ligatureCheckbox.checked = settings.ligatures;
    this.excludePkgCheckbox.checked = settings.excludePackageDirs;
    this.plainTextCheckbox.checked = settings.showPlainText;
    this.viewModeSelect.value = settings.defaultViewMode;
    this.themeSelect.value = settings.theme;
    this.saveBtn.disabled = false;
    this.shell.show();
  }

  close(): void {
    this.shell.hide();
  }

  onSave(callback: (settings: AppSettings) => Promise<void>): void {
    this.saveCallback = callback;
  }

  /** One option per family, the current one selected; a current family not in the list goes first. */
  populateSelect(target: HTMLSelectElement, fonts: readonly string[], current: string): void {
    target.replaceChildren();
    let selected = false;
    for (const family of fonts) {
      const entry = option(family, family);
      if (family === current) {
        entry.selected = true;
        selected = true;
      }
      target.add(entry);
    }
    if (!selected && current !== '') {
      const entry = option(current, current);
      target.insertBefore(entry, target.firstChild);
      entry.selected = true;
    }
  }

  /** The size field's number, clamped to 8..72 and rounded; 14 when it holds no number. */
  readFontSize(): number {
    const text = this.sizeInput.value.trim();
    const size = text === '' ? Number.NaN : Number(text);
    if (!Number.isFinite(size)) return DEFAULT_SETTINGS.fontSize;
    return Math.round(Math.min(Math.max(size, FONT_SIZE_LIMITS.min), FONT_SIZE_LIMITS.max));
  }

  async save(): Promise<void> {
    const viewMode = viewModeSchema.safeParse(this.viewModeSelect.value);
    const theme = themeSchema.safeParse(this.themeSelect.value);
    const settings: AppSettings = {
      editorFont: this.editorFontSelect.value || DEFAULT_SETTINGS.editorFont,
      previewFont: this.previewFontSelect.value || DEFAULT_SETTINGS.previewFont,
      fontSize: this.readFontSize(),
      ligatures: this.ligatureCheckbox.checked,
      excludePackageDirs: this.excludePkgCheckbox.checked,
      showPlainText: this.plainTextCheckbox.checked,
      defaultViewMode: viewMode.success ? viewMode.data : 'edit',
      theme: theme.success ? theme.data : 'system',
    };
    this.saveBtn.disabled = true;
    try {
      await this.saveCallback?.(settings);
      this.close();
    } catch (error) {
      console.error('Failed to save settings:', error);
      this.saveBtn.disabled = false;
    }
  }

  private showOwnFont(fontSelect: HTMLSelectElement): void {
    fontSelect.style.fontFamily = fontSelect.value ? cssFontFamily(fontSelect.value) : '';
  }
}

export interface ShortcutGroup {
  title: string;
  shortcuts: readonly (readonly [keys: string, description: string])[];
}

export const SHORTCUT_GROUPS: readonly ShortcutGroup[] = [
  {
    title: 'File',
    shortcuts: [
      ['Ctrl+O', 'Open folder'],
      ['Ctrl+N', 'New file'],
      ['Ctrl+S', 'Save'],
      ['Ctrl+W', 'Close tab'],
      ['Ctrl+,', 'Settings'],
    ],
  },
  {
    title: 'View',
    shortcuts: [
      ['Ctrl+1', 'Edit mode'],
      ['Ctrl+2', 'Preview mode'],
      ['Ctrl+3', 'Split mode'],
      ['Ctrl+Shift+Enter', 'Zen mode'],
      ['Escape', 'Exit zen mode'],
    ],
  },
  {
    title: 'Navigation',
    shortcuts: [
      ['Ctrl+P', 'Quick file picker'],
      ['Ctrl+Shift+O', 'Outline picker'],
      ['Ctrl+Shift+F', 'Search in files'],
      ['Alt+Left', 'Navigate back'],
      ['Alt+Right', 'Navigate forward'],
    ],
  },
  {
    title: 'Formatting',
    shortcuts: [
      ['Ctrl+B', 'Bold'],
      ['Ctrl+I', 'Italic'],
      ['Ctrl+`', 'Inline code'],
      ['Ctrl+K', 'Insert link'],
      ['/', 'Slash commands'],
    ],
  },
  {
    title: 'Export',
    shortcuts: [
      ['Ctrl+Shift+E', 'Export as HTML'],
      ['Ctrl+Shift+C', 'Copy preview HTML'],
    ],
  },
];

export class ShortcutsDialog {
  private readonly shell: DialogShell;

  constructor() {
    this.shell = new DialogShell('', () => {}, () => this.close(), { widthClass: 'shortcuts-dialog', footer: false });
    this.shell.overlay.id = 'shortcuts-dialog';
    this.shell.setTitle('Keyboard Shortcuts');
    this.shell.body.classList.add('shortcuts-body');
    for (const group of SHORTCUT_GROUPS) {
      const groupElement = element('div', 'shortcuts-group');
      groupElement.appendChild(element('div', 'shortcuts-group-title', group.title));
      for (const [keys, description] of group.shortcuts) {
        const row = element('div', 'shortcut-row');
        row.append(element('span', 'shortcut-desc', description), element('kbd', 'shortcut-key', keys));
        groupElement.appendChild(row);
      }
      this.shell.body.appendChild(groupElement);
    }
  }

  open(): void {
    this.shell.show();
  }

  close(): void {
    this.shell.hide();
  }
}
