// Lookups in lists kept sorted by a number (block starts, prose segments, the tops of the
// preview window's units).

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

/** Index of the last of `values` (ascending) at or before `value`; -1 when none is. */
export function lastAtOrBefore(values: readonly number[], value: number): number {
  let low = 0;
  let high = values.length;
  while (low < high) {
    const mid = (low + high) >> 1;
    if (values[mid] <= value) low = mid + 1;
    else high = mid;
  }
  return low - 1;
}

/** Index of the first of `tops` (ascending) above `value`, searched within [low, high]. */
export function firstAbove(tops: Float64Array, value: number, low: number, high: number): number {
  while (low < high) {
    const mid = (low + high) >> 1;
    if (tops[mid] > value) high = mid;
    else low = mid + 1;
  }
  return low;
}
