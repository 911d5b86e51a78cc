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
echo "== veltrane quality beside pdftotext"
python3 veltrane/bench/quality.py build || status=1
echo "== page preview benchmark, in the real web view"
(cd ui && xvfb-run -a npm run --silent bench:webview) || status=1
echo "== page tools benchmark (outline, picker, search results, split and merge), in the real web view"
(cd ui && npm run --silent bench:tools) || status=1
exit $status
