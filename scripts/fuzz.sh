#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, ASan, UBSan) in their own build folder and runs each
# for FUZZ_SECONDS, FUZZ_JOBS side by side, over its committed seeds, the converter's test documents
# (for the targets that read documents) and what earlier runs found.
# Prints per target the executions, crashes, time-outs and out-of-memory findings and the longest
# time one input took (whole seconds, under the sanitizers; libFuzzer notes each input slower than
# any before it from one second up), and fails after printing how to reproduce each finding.
set -euo pipefail
cd "$(dirname "$0")/.."

FUZZ_SECONDS=${FUZZ_SECONDS:-60}
FUZZ_JOBS=${FUZZ_JOBS:-4}
FUZZ_BUILD_DIR=${FUZZ_BUILD_DIR:-build-fuzz}
# A target stops at its first finding; with more allowed it starts again for the time left.
FUZZ_MAX_FINDINGS=${FUZZ_MAX_FINDINGS:-1}
read -r -a targets <<<"${FUZZ_TARGETS:-stored_record request_json convert ooxml_package pdf to_unicode web_url base64 link_repair markdown_to_docx}"
declare -A dictionaries=([stored_record]=json [request_json]=json [convert]=document [ooxml_package]=document [web_url]=url
                         [link_repair]=markdown [markdown_to_docx]=markdown [pdf]=pdf [to_unicode]=cmap)

cmake -S . -B "$FUZZ_BUILD_DIR" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSOLY_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$FUZZ_BUILD_DIR" -j "${BUILD_JOBS:-3}" --target fuzz_targets

# The converter's test documents that seed the document targets, read from where the tests keep
# them rather than committed a second time.
fixtures=tovrel/tests/fixtures
fixture_seeds=("Custom Keyboard Shortcuts.ipynb" "Notebook Basics.ipynb" README.md Test97.xls generated-orders.xlsx
               generated-words.xlsx libreoffice-agenda.docx libreoffice-cv.docx libreoffice-orders.xls mtcars.csv
               officer-template.pptx org.gnome.desktop.background.gschema.xml pandoc-deck.pptx
               pandoc-zxing-readme.docx pandoc-zxing-readme.html refused.pdf)
# The order of the extensions the convert target picks by an input's first byte, read from its source.
read -r -a convert_extensions <<<"$(sed -n '/kExtensions = {/,/};/p' fuzz/convert_fuzz.cpp | grep -o '"[a-z]*"' | tr -d '"' | tr '\n' ' ')"

# Writes into folder $2 the seeds target $1 takes from the test documents: the packages as they
# are for ooxml_package, every document after its extension's byte for convert.
write_fixture_seeds() {
  local name=$1 seeds=$2 file extension index
  mkdir -p "$seeds"
  for file in "${fixture_seeds[@]}"; do
    extension=${file##*.}
    case $name in
      ooxml_package)
        [[ $extension == docx || $extension == pptx || $extension == xlsx ]] && cp "$fixtures/$file" "$seeds/${file// /-}" ;;
      convert)
        for index in "${!convert_extensions[@]}"; do
          [[ ${convert_extensions[$index]} == "$extension" ]] || continue
          { printf "\\$(printf '%03o' "$index")"; cat "$fixtures/$file"; } >"$seeds/${file// /-}"
        done ;;
    esac
  done
  return 0
}

findings_of() { find "$1" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort; }

run_target() {
  local name=$1 out=$FUZZ_BUILD_DIR/fuzz-runs/$1
  rm -rf "$out/artifacts" "$out/log" "$out/fixture-seeds"
  mkdir -p "$out/corpus" "$out/artifacts"
  write_fixture_seeds "$name" "$out/fixture-seeds"
  local seeds=("$out/fixture-seeds")
  [[ -d fuzz/corpus/$name ]] && seeds+=("fuzz/corpus/$name")
  local args=(-rss_limit_mb=2048 -timeout=10 -report_slow_units=1 -print_final_stats=1
              -artifact_prefix="$out/artifacts/")
  [[ -n ${dictionaries[$name]:-} ]] && args+=("-dict=fuzz/dict/${dictionaries[$name]}.dict")
  local deadline=$(($(date +%s) + FUZZ_SECONDS))
  while (($(date +%s) < deadline)) && (($(findings_of "$out/artifacts" | wc -l) < FUZZ_MAX_FINDINGS)); do
    "$FUZZ_BUILD_DIR/fuzz/${name}_fuzz" "${args[@]}" -max_total_time=$((deadline - $(date +%s))) \
      "$out/corpus" "${seeds[@]}" >>"$out/log" 2>&1 || true
  done
}

for name in "${targets[@]}"; do
  while (($(jobs -rp | wc -l) >= FUZZ_JOBS)); do wait -n || true; done
  echo "Fuzzing $name for ${FUZZ_SECONDS}s"
  run_target "$name" &
done
wait

failed=0
printf '\n%-18s %14s %8s %9s %4s %9s\n' target executions crashes time-outs oom slowest-s
for name in "${targets[@]}"; do
  out=$FUZZ_BUILD_DIR/fuzz-runs/$name
  executions=$(awk -F': ' '/stat::number_of_executed_units/ {sum += $2} END {print sum + 0}' "$out/log")
  count() { findings_of "$out/artifacts" | grep -c "/$1" || true; }
  crashes=$(($(count crash-) + $(count leak-)))
  slowest=$(awk '/Slowest unit: / {if ($3 > max) max = $3} END {print max + 0}' "$out/log")
  printf '%-18s %14s %8s %9s %4s %9s\n' "$name" "$executions" "$crashes" "$(count timeout-)" "$(count oom-)" "$slowest"
done
for name in "${targets[@]}"; do
  out=$FUZZ_BUILD_DIR/fuzz-runs/$name
  while read -r artifact; do
    [[ -n $artifact ]] || continue
    failed=1
    echo
    echo "== $name: $artifact"
    echo "Reproduce: $FUZZ_BUILD_DIR/fuzz/${name}_fuzz $artifact"
    echo "Input (base64): $(head -c 4096 "$artifact" | base64 -w0)"
    grep -m1 -A30 -E 'ERROR: |ALARM: |out-of-memory|runtime error' "$out/log" || true
  done < <(findings_of "$out/artifacts")
done
exit "$failed"
