// Clicks on links in the rendered document: web links open in the browser,
// fragment links scroll, relative Markdown links open the file in a tab.
import { decodePercentEscapes, GIST_PREFIX, isMarkdownFile, resolveRelativePath } from "../text-utils";

export interface PreviewLinkActions {
  /** The bridge's `openExternal`. */
  openExternal(url: string): Promise<unknown>;
  /** Path of the active tab, or null when none is open. */
  activeFilePath(): string | null;
  /** Opens a workspace file as a normal tab, recorded in the history. */
  openFile(path: string): unknown;
}

function elementWithId(pane: HTMLElement, id: string): Element | null {
  for (const candidate of pane.querySelectorAll("[id]")) {
    if (candidate.id === id) return candidate;
  }
  return document.getElementById(id);
}

export function followPreviewLink(pane: HTMLElement, href: string, actions: PreviewLinkActions): void {
  if (href.startsWith("http://") || href.startsWith("https://")) {
    actions.openExternal(href).catch(() => undefined);
    return;
  }
  if (href.startsWith("#")) {
    elementWithId(pane, href.slice(1))?.scrollIntoView({ behavior: "smooth" });
    return;
  }
  const active = actions.activeFilePath();
  // The renderer writes targets URL-encoded; the file on disk has the decoded name.
  const target = decodePercentEscapes(href);
  if (active === null || active.startsWith(GIST_PREFIX) || !isMarkdownFile(target)) return;
  actions.openFile(resolveRelativePath(active, target));
}

/** Installs the page's one capture-phase click listener for links inside `pane`. */
export function setupPreviewLinks(pane: HTMLElement, actions: PreviewLinkActions): void {
  document.addEventListener(
    "click",
    (event) => {
      const target = event.target;
      if (!(target instanceof Element)) return;
      const anchor = target.closest("a");
      if (!anchor || !pane.contains(anchor)) return;
      event.preventDefault();
      event.stopImmediatePropagation();
      const href = anchor.getAttribute("href");
      if (href !== null) followPreviewLink(pane, href, actions);
    },
    true,
  );
}
