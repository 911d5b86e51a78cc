// Choosing and applying the colour theme. The pre-paint script in index.html reads the same
// storage entry before the first frame; keep the two in step.

/** The storage entry holding the last applied theme setting ("system" stays "system"). */
export const THEME_STORAGE_KEY = 'tessoly-theme';
const DARK_SCHEME_QUERY = '(prefers-color-scheme: dark)';

/** Themes whose diagrams are drawn on a dark background. */
export const DARK_THEMES: readonly string[] = ['dark', 'kelvane-dark'];

function darkSchemeQuery(): MediaQueryList | null {
  return typeof window.matchMedia === 'function' ? window.matchMedia(DARK_SCHEME_QUERY) : null;
}

export function resolveSystemTheme(): 'dark' | 'light' {
  return darkSchemeQuery()?.matches ? 'dark' : 'light';
}

/** Shows a theme setting on the root element and records it for the next start. */
export function applyTheme(setting: string): void {
  const shown = setting === 'system' ? resolveSystemTheme() : setting;
  document.documentElement.setAttribute('data-theme', shown);
  try {
    localStorage.setItem(THEME_STORAGE_KEY, setting);
  } catch {
    // Without storage the next start paints the base colours until the settings arrive.
  }
}

/** Follows the system's colour scheme while the current theme setting is "system". */
export function watchSystemTheme(currentSetting: () => string | undefined): void {
  darkSchemeQuery()?.addEventListener('change', () => {
    if (currentSetting() === 'system') applyTheme('system');
  });
}
