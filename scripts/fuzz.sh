#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset), writes their seed corpus,
# replays it, then fuzzes each target for a bounded time and fails on any
# finding. Usage: FUZZ_SECONDS=60 bash scripts/fuzz.sh
#
# Needs, besides what scripts/test.sh installs (Debian 12): clang-14 and
# libclang-rt-14-dev (the sanitizer and libFuzzer runtimes); llvm-14 for the
# symbolizer that puts function names and lines into crash reports.
#
# Everything goes under build/fuzz/: corpus/<target>/ holds the seeds, work/<target>/
# the inputs the fuzzer finds (kept from run to run), artifacts/<target>/ the
# crashing inputs and logs/<target>.log the fuzzer's output.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${FUZZ_SECONDS:-60}"
build=build/fuzz
targets=(fuzz_load fuzz_parse_record fuzz_sort fuzz_chacha20 fuzz_usb_hardware_id fuzz_usb_ids
  fuzz_csv_import fuzz_json_import)

symbolizer=/usr/lib/llvm-14/bin/llvm-symbolizer
if [[ -x "$symbolizer" ]]; then
  export ASAN_SYMBOLIZER_PATH="$symbolizer"
fi
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

cmake --preset fuzz
cmake --build --preset fuzz

"$build/tests/fuzz/make_seed_corpus" "$build/corpus"

# The last lines of a fuzzer log: the run count and the final statistics.
print_stats() {
  grep -E '^Done [0-9]+ runs|^stat::' "$1" || true
}

failed=()
for target in "${targets[@]}"; do
  corpus="$build/corpus/$target"
  work="$build/work/$target"
  artifacts="$build/artifacts/$target"
  log="$build/logs/$target.log"
  replayLog="$build/logs/$target.replay.log"
  mkdir -p "$work" "$artifacts" "$(dirname "$log")"
  options=(-timeout=10 -rss_limit_mb=2048 -print_final_stats=1 "-artifact_prefix=$artifacts/")
  # Each dictionary holds the words of the format its targets read.
  case "$target" in
    fuzz_load | fuzz_parse_record) options+=("-dict=tests/fuzz/device_list.dict") ;;
    fuzz_usb_ids) options+=("-dict=tests/fuzz/usb_ids.dict") ;;
    fuzz_csv_import | fuzz_json_import) options+=("-dict=tests/fuzz/exchange.dict") ;;
  esac

  echo "== $target: replaying the corpus"
  if ! "$build/tests/fuzz/$target" "${options[@]}" -runs=0 "$work" "$corpus" >"$replayLog" 2>&1; then
    tail -n 60 "$replayLog"
    failed+=("$target (corpus replay)")
    continue
  fi
  print_stats "$replayLog"

  echo "== $target: fuzzing for $seconds s"
  # New inputs go to the first directory, the work corpus; the seeds stay as made.
  if ! "$build/tests/fuzz/$target" "${options[@]}" -max_total_time="$seconds" \
    "$work" "$corpus" >"$log" 2>&1; then
    tail -n 60 "$log"
    failed+=("$target")
    continue
  fi
  print_stats "$log"
done

if ((${#failed[@]})); then
  echo "fuzzing found problems in: ${failed[*]} (inputs under $build/artifacts/)" >&2
  exit 1
fi
echo "fuzzing found nothing"
