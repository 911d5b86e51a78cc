// Timing helpers of the benchmark pages: figures are reported as console lines "BENCH {json}".

const WARM_UP_RUNS = 1;

export function nextPaint(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => resolve())));
}

export function report(name: string, values: number[]): void {
  const sorted = [...values].sort((a, b) => a - b);
  const mean = sorted.reduce((a, b) => a + b, 0) / sorted.length;
  console.log(`BENCH ${JSON.stringify({ name, mean, median: sorted[sorted.length >> 1], max: sorted.at(-1), runs: sorted.length })}`);
}

/**
 * Times `work` synchronously and until the frame after it has painted; `prepare` runs before
 * each run, untimed. The first run warms up and is not counted.
 */
export async function measure(
  runs: number,
  work: (run: number) => void,
  prepare: (run: number) => void = () => {},
  onRun: (run: number, milliseconds: number) => void = () => {},
): Promise<{ sync: number[]; painted: number[] }> {
  const sync: number[] = [];
  const painted: number[] = [];
  for (let run = 0; run < runs + WARM_UP_RUNS; run++) {
    prepare(run);
    await nextPaint();
    const start = performance.now();
    work(run);
    const afterWork = performance.now();
    await nextPaint();
    if (run < WARM_UP_RUNS) continue;
    onRun(run, afterWork - start);
    sync.push(afterWork - start);
    painted.push(performance.now() - start);
  }
  return { sync, painted };
}
