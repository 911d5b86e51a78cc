// Turning a settings record into the page's fonts, size, ligatures and theme, and switching
// the view mode.
import { byId, getEditor, getPreview, getToolbar, state } from '../state';
import { activeTab, documentFolder, scheduleSessionSave } from '../tabs';
import { applyTheme } from './themes';
import { clampFontSize, cssFontFamily } from '../common';
import type { AppSettings, ViewMode } from '../bridge';

const LIGATURES_ON = { ligatures: 'common-ligatures', features: '"liga" 1, "calt" 1' };
const LIGATURES_OFF = { ligatures: 'none', features: '"liga" 0, "calt" 0' };

export function applySettings(settings: AppSettings): void {
  const root = document.documentElement.style;
  const ligatures = settings.ligatures ? LIGATURES_ON : LIGATURES_OFF;
  // The stored size stays as it is; only the page is kept readable (0 would shrink everything).
  const fontSize = clampFontSize(settings.fontSize);
  root.setProperty('--font-mono', `${cssFontFamily(settings.editorFont)}, monospace`);
  root.setProperty('--font-preview', `${cssFontFamily(settings.previewFont)}, sans-serif`);
  root.setProperty('--font-size-editor', `${fontSize}px`);
  root.setProperty('--font-ligatures', ligatures.ligatures);
  root.setProperty('--font-features', ligatures.features);
  applyTheme(settings.theme);
  getEditor().updateSettings({ ...settings, fontSize });
}

/** Switches the content area to a view mode; callers check the mode where it comes from outside. */
export function setViewMode(mode: string): void {
  state.viewMode = mode as ViewMode;
  byId('content')?.setAttribute('data-view', mode);
  getToolbar().setViewMode(mode);
  document.querySelectorAll<HTMLElement>('#view-mode-switcher .view-mode-btn').forEach((button) => {
    button.classList.toggle('active', button.dataset.mode === mode);
  });
  const tab = activeTab();
  if ((mode === 'preview' || mode === 'split') && tab) {
    getPreview().render(getEditor().getContent(), documentFolder(tab.filePath));
  }
  scheduleSessionSave();
}
