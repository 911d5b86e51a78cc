// The memory of the application and every process below it (its web and network processes),
// as the window benchmarks read it from /proc.
import { readFileSync } from 'node:fs';

import { childPids } from '../e2e/driver.mjs';

/** `pid` and every process below it. */
function withDescendants(pid) {
  const found = [pid];
  for (let next = 0; next < found.length; next++) found.push(...childPids(found[next]));
  return found;
}

/** PSS and its anonymous part of `pid` and every process below it, in MB, with the web process's own. */
export function memoryMegabytes(pid) {
  const figures = { pss: 0, anon: 0, webPss: 0, webAnon: 0 };
  for (const each of withDescendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${each}/smaps_rollup`, 'utf8');
      const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
      figures.pss += field('Pss');
      figures.anon += field('Pss_Anon');
      if (readFileSync(`/proc/${each}/comm`, 'utf8').startsWith('WebKitWebProces')) {
        figures.webPss += field('Pss');
        figures.webAnon += field('Pss_Anon');
      }
    } catch {
      // The process ended meanwhile.
    }
  }
  return figures;
}
