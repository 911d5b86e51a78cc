// Local picture paths in the rendered document become asset-protocol URLs,
// since the page cannot load files from disk by their paths.

const KEPT_AS_WRITTEN = ["http", "asset:", "data:"];

/**
 * The converter writes image targets percent-encoded ("my%20pic.png"); the
 * file on disk has the decoded name. A malformed escape is taken literally.
 */
function decodePercentEscapes(source: string): string {
  try {
    return decodeURIComponent(source);
  } catch {
    return source;
  }
}

/** The URL an image source is shown from, or null when it stays as written. */
export function localImageUrl(source: string, folder: string, toAssetUrl: (path: string) => string): string | null {
  if (folder === "" || KEPT_AS_WRITTEN.some((prefix) => source.startsWith(prefix))) return null;
  return toAssetUrl(`${folder.replace(/\\/g, "/")}/${decodePercentEscapes(source)}`);
}

/**
 * Rewrites the relative source of every image whose first attribute is its
 * source (the form the converter writes; hand-written tags with other
 * attributes first are left alone). An empty folder (a gist document)
 * changes nothing.
 */
export function rewriteImageSources(root: ParentNode, folder: string, toAssetUrl: (path: string) => string): void {
  if (folder === "") return;
  for (const image of root.querySelectorAll("img")) {
    const first = image.attributes[0];
    if (first?.name !== "src") continue;
    const url = localImageUrl(first.value, folder, toAssetUrl);
    if (url !== null) image.setAttribute("src", url);
  }
}
