// Lengths of what two texts, or two lists, share at their start and end. Binary searches over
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

let lastEnds: { a: string; b: string; prefix: number; suffix: number } | null = null;

/** Tells `sharedEnds` the answer for `a` and `b`, found by a caller that knows where they differ. */
export function rememberSharedEnds(a: string, b: string, prefix: number, suffix: number): void {
  lastEnds = { a, b, prefix, suffix };
}

/**
 * What `a` and `b` share at their start, then at their end (never overlapping). The last
 * pair's answer is kept: whether a text is an edit of the one shown and where the edit lies
 * are asked of the same two texts, 10 ms a time for 5 MB ones.
 */
export function sharedEnds(a: string, b: string): { prefix: number; suffix: number } {
  if (lastEnds === null || lastEnds.a !== a || lastEnds.b !== b) {
    const prefix = commonPrefix(a, b);
    lastEnds = { a, b, prefix, suffix: commonSuffix(a, b, Math.min(a.length, b.length) - prefix) };
  }
  return lastEnds;
}

/** How many entries `a` and `b` share at their start, and then at their end (never overlapping). */
export function inStep<T>(a: readonly T[], b: readonly T[]): { head: number; tail: number } {
  const limit = Math.min(a.length, b.length);
  let head = 0;
  while (head < limit && a[head] === b[head]) head++;
  let tail = 0;
  while (tail < limit - head && a[a.length - 1 - tail] === b[b.length - 1 - tail]) tail++;
  return { head, tail };
}
