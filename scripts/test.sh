#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds everything and runs
# the whole test suite, first in a normal build, then again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)

echo "== format =="
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
echo "format: every source file as .clang-format has it"

for preset in default asan; do
  echo "== $preset build =="
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done

# A bounded libFuzzer run on the path from received bytes to transcript text,
# starting from the committed seeds; new inputs it finds are not kept.
fuzz_seconds=${CORVEXA_FUZZ_SECONDS:-60}
echo "== fuzz: received bytes to transcript, ${fuzz_seconds} s =="
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
fuzz_work=$(mktemp -d)
trap 'rm -rf "$fuzz_work"' EXIT
mkdir -p "$fuzz_work/corpus" build/fuzz/artifacts
if ! ASAN_OPTIONS=detect_leaks=0 QT_QPA_PLATFORM=offscreen \
  build/fuzz/tests/fuzz/corvexa_fuzz_received -max_total_time="$fuzz_seconds" \
  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ \
  "$fuzz_work/corpus" tests/fuzz/corpus >"$fuzz_work/log" 2>&1; then
  tail -n 60 "$fuzz_work/log"
  echo "fuzz: FAILED; the input that failed is in build/fuzz/artifacts/" >&2
  exit 1
fi
executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$fuzz_work/log")
echo "fuzz: ${executions} executions in ${fuzz_seconds} s, no failure"
