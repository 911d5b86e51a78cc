// The sidebar's Local / Gists source switch and its two panels.
import { byId, state } from '../state';
import type { SidebarSource } from '../bridge';

const SOURCES: { source: SidebarSource; label: string }[] = [
  { source: 'local', label: 'Local' },
  { source: 'gists', label: 'Gists' },
];

/** Shows one source: the sidebar's data-source and the active source tab. */
export function showSidebarSource(source: SidebarSource): void {
  const sidebar = byId('sidebar');
  if (!sidebar) return;
  sidebar.setAttribute('data-source', source);
  sidebar.querySelectorAll<HTMLElement>('.sidebar-source-tab').forEach((tab) => {
    tab.classList.toggle('active', tab.dataset.source === source);
  });
}

function buildSourceTab(source: SidebarSource, label: string, onPick: (source: SidebarSource) => void): HTMLButtonElement {
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'sidebar-source-tab';
  button.dataset.source = source;
  button.textContent = label;
  button.addEventListener('click', () => onPick(source));
  return button;
}

export interface SidebarPanels {
  localPanel: HTMLElement;
  gistPanel: HTMLElement;
}

/**
 * Builds the source tabs and the two panels inside the sidebar; the sidebar's existing
 * children move into the local panel. A pick of a source calls `onSourceChange` after
 * showing it.
 */
export function setupSidebarSourceTabs(onSourceChange: () => void): SidebarPanels {
  const sidebar = byId('sidebar');
  if (!sidebar) throw new Error('sidebar element missing');
  const tabs = document.createElement('div');
  tabs.className = 'sidebar-source-tabs';
  const pick = (source: SidebarSource): void => {
    state.sidebarSource = source;
    showSidebarSource(source);
    onSourceChange();
  };
  for (const { source, label } of SOURCES) tabs.appendChild(buildSourceTab(source, label, pick));

  const localPanel = document.createElement('div');
  localPanel.id = 'sidebar-local-panel';
  localPanel.className = 'sidebar-local-panel';
  while (sidebar.firstChild) localPanel.appendChild(sidebar.firstChild);
  const gistPanel = document.createElement('div');
  gistPanel.id = 'sidebar-gist-panel';
  gistPanel.className = 'sidebar-gist-panel';

  sidebar.append(tabs, localPanel, gistPanel);
  showSidebarSource('local');
  return { localPanel, gistPanel };
}
