// Exact lookups in lists kept sorted by a number (block starts, prose segments).

/** Index of the item whose key is `value` in `items` (ascending keys), or -1. */
export function indexOfKey<T>(items: readonly T[], value: number, keyOf: (item: T) => number): number {
  let low = 0;
  let high = items.length - 1;
  while (low <= high) {
    const mid = (low + high) >> 1;
    const key = keyOf(items[mid]);
    if (key === value) return mid;
    if (key < value) low = mid + 1;
    else high = mid - 1;
  }
  return -1;
}
