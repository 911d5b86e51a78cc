// Lengths of what two texts share at their start and end. Binary searches over
// native substring comparisons: a character loop over a 5 MB text costs more
// than the rest of an incremental render.

export function commonPrefix(a: string, b: string): number {
  let low = 0;
  let high = Math.min(a.length, b.length);
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (a.startsWith(b.slice(low, mid), low)) low = mid;
    else high = mid - 1;
  }
  return low;
}

/** The shared end, at most `limit` long (so it never overlaps a shared start). */
export function commonSuffix(a: string, b: string, limit: number): number {
  let low = 0;
  let high = limit;
  while (low < high) {
    const mid = (low + high + 1) >> 1;
    if (a.endsWith(b.slice(b.length - mid, b.length - low), a.length - low)) low = mid;
    else high = mid - 1;
  }
  return low;
}
