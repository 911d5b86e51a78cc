#!/usr/bin/env bash
# Runs every benchmark program that the build produced; each prints its own figures.
set -uo pipefail
cd "$(dirname "$0")/.."
status=0
for program in build/*_bench build/tovrel_bench build/tovrel/tovrel_bench; do
  [[ -x "$program" ]] || continue
  echo "== $program"
  "$program" || status=1
done
if [[ -f ui/bench/preview.bench.ts ]]; then
  echo "== page preview benchmark"
  (cd ui && npx vitest bench --run) || status=1
fi
exit $status
