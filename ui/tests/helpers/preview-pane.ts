// The preview pane as the page makes it, in a container of its own, and the clean-up after each test.
import { afterEach } from "vitest";
import { Preview } from "../../src/preview";

/** A preview pane whose local pictures load through an asset URL made from their path. */
export function makePreview(): { preview: Preview; container: HTMLElement } {
  const container = document.createElement("div");
  document.body.appendChild(container);
  return { preview: new Preview(container, (path) => `asset://localhost/${encodeURIComponent(path)}`), container };
}

/** Empties the page and forgets the diagram library after each test of the file calling it. */
export function cleanPageAfterEach(): void {
  afterEach(() => {
    document.body.replaceChildren();
    delete window.mermaid;
  });
}
