// A small memo for pure, costly renderings (TeX, highlighted code) that the
// split view would otherwise redo on every keystroke.

export class RenderMemo {
  private readonly entries = new Map<string, string>();

  /** `capacity` bounds memory; when full, the memo starts afresh. */
  constructor(private readonly capacity: number) {}

  get(key: string, render: () => string): string {
    const known = this.entries.get(key);
    if (known !== undefined) return known;
    const value = render();
    if (this.entries.size >= this.capacity) this.entries.clear();
    this.entries.set(key, value);
    return value;
  }

  /** Drops every rendering kept. */
  clear(): void {
    this.entries.clear();
  }
}
