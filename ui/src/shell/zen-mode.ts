// Zen mode: the window goes full screen, the chrome hides, and the toolbar and sidebar slide
// in while the pointer rests at the top or left edge.
import { byId, state } from '../state';

/** How long a revealed toolbar or sidebar stays after the pointer leaves it. */
export const ZEN_HIDE_DELAY_MS = 300;
const TOOLBAR_VISIBLE = 'zen-toolbar-visible';
const SIDEBAR_VISIBLE = 'zen-sidebar-visible';

interface ZenParts {
  topStrip: HTMLDivElement;
  leftStrip: HTMLDivElement;
  detach: () => void;
}

let parts: ZenParts | null = null;

/** Tracks whether the pointer is over an element (":hover" is not reliable for hidden chrome). */
function hoverTracker(element: HTMLElement): { isOver: () => boolean; detach: () => void } {
  let over = false;
  const enter = (): void => {
    over = true;
  };
  const leave = (): void => {
    over = false;
  };
  element.addEventListener('mouseenter', enter);
  element.addEventListener('mouseleave', leave);
  return {
    isOver: () => over,
    detach: () => {
      element.removeEventListener('mouseenter', enter);
      element.removeEventListener('mouseleave', leave);
    },
  };
}

function strip(className: string): HTMLDivElement {
  const element = document.createElement('div');
  element.className = className;
  return element;
}

function enterZen(app: HTMLElement): ZenParts {
  const toolbar = byId('toolbar');
  const sidebar = byId('sidebar');
  const topStrip = strip('zen-trigger-top');
  const leftStrip = strip('zen-trigger-left');
  app.append(topStrip, leftStrip);
  const overToolbar = toolbar ? hoverTracker(toolbar) : null;
  const overSidebar = sidebar ? hoverTracker(sidebar) : null;
  const overLeftStrip = hoverTracker(leftStrip);
  const hideLater = (element: HTMLElement | null, className: string, keep: () => boolean): void => {
    setTimeout(() => {
      if (!keep()) element?.classList.remove(className);
    }, ZEN_HIDE_DELAY_MS);
  };

  topStrip.addEventListener('mouseenter', () => toolbar?.classList.add(TOOLBAR_VISIBLE));
  topStrip.addEventListener('mouseleave', () =>
    hideLater(toolbar, TOOLBAR_VISIBLE, () => overToolbar?.isOver() ?? false),
  );
  leftStrip.addEventListener('mouseenter', () => sidebar?.classList.add(SIDEBAR_VISIBLE));
  leftStrip.addEventListener('mouseleave', () =>
    hideLater(sidebar, SIDEBAR_VISIBLE, () => overSidebar?.isOver() ?? false),
  );
  const sidebarLeave = (): void =>
    hideLater(sidebar, SIDEBAR_VISIBLE, () => (overSidebar?.isOver() ?? false) || overLeftStrip.isOver());
  sidebar?.addEventListener('mouseleave', sidebarLeave);

  return {
    topStrip,
    leftStrip,
    detach: () => {
      sidebar?.removeEventListener('mouseleave', sidebarLeave);
      overToolbar?.detach();
      overSidebar?.detach();
    },
  };
}

function leaveZen(current: ZenParts): void {
  current.topStrip.remove();
  current.leftStrip.remove();
  current.detach();
  byId('toolbar')?.classList.remove(TOOLBAR_VISIBLE);
  byId('sidebar')?.classList.remove(SIDEBAR_VISIBLE);
}

export function isZenMode(): boolean {
  return state.zenMode;
}

export function toggleZenMode(): void {
  const app = byId('app');
  if (!app) return;
  state.zenMode = !state.zenMode;
  app.classList.toggle('zen', state.zenMode);
  if (state.zenMode) {
    parts = enterZen(app);
  } else if (parts) {
    leaveZen(parts);
    parts = null;
  }
  // Not awaited: a failure reaches the page-wide handler for unhandled rejections.
  void window.api.setZenMode(state.zenMode);
}

/** In zen mode, slides the sidebar out again at once (after a file was picked in it). */
export function hideZenSidebar(): void {
  if (state.zenMode) byId('sidebar')?.classList.remove(SIDEBAR_VISIBLE);
}
