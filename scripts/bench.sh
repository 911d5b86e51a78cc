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
echo "== start-up, tree and search in the real window, beside a bare WebKitGTK window"
xvfb-run -a -s "-screen 0 1400x1000x24" node scripts/bench-startup.mjs || status=1
echo "== Word import beside pandoc: what of pandoc's headings, items, cells, links, code and notes tovrel keeps"
python3 tovrel/bench/docx_fidelity.py build || status=1
echo "== veltrane quality beside pdftotext"
python3 veltrane/bench/quality.py build || status=1
echo "== page preview benchmark, in the real web view"
(cd ui && xvfb-run -a npm run --silent bench:webview) || status=1
echo "== hostile documents opened in the real window, split and edit view"
xvfb-run -a -s "-screen 0 1400x1000x24" node scripts/bench-hostile-window.mjs || status=1
echo "== hostile documents in the preview, in the real web view with the real conversion worker"
(cd ui && xvfb-run -a npm run --silent bench:hostile) || status=1
echo "== page tools benchmark (outline, picker, search results, split and merge), in the real web view"
(cd ui && npm run --silent bench:tools) || status=1
echo "== gist list benchmark (vitest)"
(cd ui && npx vitest bench --run bench/gist-sidebar.bench.ts) || status=1
exit $status
