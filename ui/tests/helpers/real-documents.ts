// Real Markdown written by others: the committed fixtures and the installed packages' documents.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { gunzipSync } from "node:zlib";

/** The Markdown files of the installed packages, as a Debian system keeps them. */
export function installedDocuments(folder: string, found: string[] = []): string[] {
  let entries: string[];
  try {
    entries = readdirSync(folder);
  } catch {
    return found;
  }
  for (const entry of entries) {
    const path = join(folder, entry);
    const stat = statSync(path, { throwIfNoEntry: false });
    if (stat?.isDirectory()) installedDocuments(path, found);
    else if (/\.(md|markdown)(\.gz)?$/.test(entry)) found.push(path);
  }
  return found;
}

/** Enough of each file to hold every construct it uses, without a test minutes long. */
const DOCUMENT_PREFIX = 100_000;

export function readDocument(path: string): string {
  const bytes = readFileSync(path);
  return (path.endsWith(".gz") ? gunzipSync(bytes) : bytes).toString("utf8").slice(0, DOCUMENT_PREFIX);
}

/** The committed fixtures and every installed package's Markdown. */
export function realDocuments(): string[] {
  const fixtures = join(__dirname, "../fixtures/markdown");
  return [...readdirSync(fixtures).map((name) => join(fixtures, name)), ...installedDocuments("/usr/share/doc")];
}
