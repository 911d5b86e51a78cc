// Local picture paths in the rendered document become asset-protocol URLs,
// since the page cannot load files from disk by their paths.

import { decodePercentEscapes, toSlashes } from "../common/text-utils";

const KEPT_AS_WRITTEN = ["http", "asset:", "data:"];

/** The URL an image source is shown from, or null when it stays as written. */
export function localImageUrl(source: string, folder: string, toAssetUrl: (path: string) => string): string | null {
  if (folder === "" || KEPT_AS_WRITTEN.some((prefix) => source.startsWith(prefix))) return null;
  return toAssetUrl(`${toSlashes(folder)}/${decodePercentEscapes(source)}`);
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
