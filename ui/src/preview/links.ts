// Clicks on links in the rendered document: web links open in the browser,
// fragment links scroll, relative Markdown links open the file in a tab (and
// scroll to the heading a fragment after the file name names).
import { decodePercentEscapes, GIST_PREFIX, isMarkdownFile, resolveRelativePath } from "../common/text-utils";

export interface PreviewLinkActions {
  /** The bridge's `openExternal`. */
  openExternal(url: string): Promise<unknown>;
  /** Path of the active tab, or null when none is open. */
  activeFilePath(): string | null;
  /** Opens a workspace file as a normal tab, recorded in the history; true once it is shown. */
  openFile(path: string): Promise<boolean>;
  /** Settles once the preview has converted the whole of the active document. */
  whenPreviewShown(): Promise<void>;
  /**
   * Draws the part of the document holding the element `id` (the preview draws only the part
   * in view) and answers that element; without it the pane's drawn elements are searched.
   */
  revealAnchor?(id: string): Element | null;
  /** Scrolls the preview to the element `id` over a few frames, drawing what it passes; false when there is none. */
  glideToAnchor?(id: string): boolean;
}

/** A relative link's file and the heading after it, both as written on disk (escapes decoded). */
export interface LinkTarget {
  /** "" for a link within the document itself. */
  path: string;
  /** The id after "#", or null when the link names none. */
  fragment: string | null;
}

/** Splits a relative link at its "#" (a query before it is no part of a file name). */
export function parseLinkTarget(href: string): LinkTarget {
  const hash = href.indexOf("#");
  const beforeHash = hash < 0 ? href : href.slice(0, hash);
  const query = beforeHash.indexOf("?");
  // The renderer writes targets URL-encoded; the file on disk has the decoded name.
  const path = decodePercentEscapes(query < 0 ? beforeHash : beforeHash.slice(0, query));
  const fragment = hash < 0 ? null : decodePercentEscapes(href.slice(hash + 1));
  return { path, fragment: fragment === "" ? null : fragment };
}

function elementWithId(pane: HTMLElement, id: string): Element | null {
  for (const candidate of pane.querySelectorAll("[id]")) {
    if (candidate.id === id) return candidate;
  }
  return document.getElementById(id);
}

function scrollToAnchor(pane: HTMLElement, id: string, behavior: ScrollBehavior, actions: PreviewLinkActions): void {
  // Drawn at once where it is, the target would be there before a smooth scroll could start.
  if (behavior === "smooth" && actions.glideToAnchor?.(id)) return;
  (actions.revealAnchor?.(id) ?? elementWithId(pane, id))?.scrollIntoView({ behavior });
}

/** Opens `path`, then scrolls its preview to `fragment` once the document is shown whole. */
async function openAtAnchor(pane: HTMLElement, path: string, fragment: string | null, actions: PreviewLinkActions): Promise<void> {
  const opened = await actions.openFile(path);
  if (!opened || fragment === null) return;
  await actions.whenPreviewShown();
  // A document just opened: the jump is made at once, as opening it was.
  scrollToAnchor(pane, fragment, "auto", actions);
}

export function followPreviewLink(pane: HTMLElement, href: string, actions: PreviewLinkActions): void {
  if (href.startsWith("http://") || href.startsWith("https://")) {
    actions.openExternal(href).catch(() => undefined);
    return;
  }
  const { path, fragment } = parseLinkTarget(href);
  if (path === "") {
    if (fragment !== null) scrollToAnchor(pane, fragment, "smooth", actions);
    return;
  }
  const active = actions.activeFilePath();
  if (active === null || active.startsWith(GIST_PREFIX) || !isMarkdownFile(path)) return;
  void openAtAnchor(pane, resolveRelativePath(active, path), fragment, actions);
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
