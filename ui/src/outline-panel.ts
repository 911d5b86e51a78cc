// The headings of the active document beside the content. Not built yet: it keeps
// its final interface and stays hidden.
import type { Heading } from './text-utils';

export class OutlinePanel {
  constructor(readonly container: HTMLElement) {}

  show(): void {}

  hide(): void {}

  toggle(): void {}

  isVisible(): boolean {
    return false;
  }

  update(headings: Heading[]): void {
    void headings;
  }

  onSelect(callback: (line: number) => void): void {
    void callback;
  }
}
