// A small memo for pure, costly renderings (TeX, highlighted code) that the
// split view would otherwise redo on every keystroke.

export class RenderMemo<T = string> {
  private readonly entries = new Map<string, T>();
  private size = 0;

  /**
   * `capacity` bounds memory: entries, or what `sizeOf` counts of each (with its key); when
   * full, the memo starts afresh.
   */
  constructor(
    private readonly capacity: number,
    private readonly sizeOf: (key: string, value: T) => number = () => 1,
  ) {}

  get(key: string, render: () => T): T {
    const known = this.entries.get(key);
    if (known !== undefined) return known;
    const value = render();
    const size = this.sizeOf(key, value);
    if (this.size + size > this.capacity) this.clear();
    this.entries.set(key, value);
    this.size += size;
    return value;
  }

  /** Drops every rendering kept. */
  clear(): void {
    this.entries.clear();
    this.size = 0;
  }
}
