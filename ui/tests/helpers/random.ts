// The tests' seeded generator: a sequence that fails can be replayed from its seed.

/** Numbers in [0, 1), the same for the same seed on every run. */
export function random(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state * 1664525 + 1013904223) >>> 0;
    return state / 2 ** 32;
  };
}
