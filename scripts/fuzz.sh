#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang and runs each one: first every kept crash case
# in fuzz/regressions/<harness>/, then FUZZ_SECONDS (default 15) of fuzzing from fuzz/seeds/<harness>/
# and the tests' fixtures. The harnesses run side by side. A crash fails the run and leaves its input
# in <build>/artifacts/; copy it into fuzz/regressions/<harness>/ together with the fix. The test
# command does not fuzz: it replays the seeds and the kept crash cases (CTest tests fuzz_<harness>).
#   scripts/fuzz.sh                          every harness, short runs
#   FUZZ_SECONDS=3600 scripts/fuzz.sh table  one harness for an hour
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/install-deps.sh" build fuzz
build=${KORVAN_FUZZ_BUILD_DIR:-$top/build-fuzz}
# clang 16: the tool's code needs std::source_location, which Debian's default clang 14 lacks.
cmake -S "$top" -B "$build" -G Ninja -DKORVAN_FUZZ=ON -DKORVAN_TESTS=OFF \
  -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
if [ $# -gt 0 ]; then
  targets=("$@")
else
  targets=()
  for f in "$top"/fuzz/*_fuzz.cpp; do n=$(basename "$f" .cpp); targets+=("${n%_fuzz}"); done
fi
cmake --build "$build" -j "$(nproc)" $(printf -- '-t %s_fuzz ' "${targets[@]}")
seconds=${FUZZ_SECONDS:-15}
mkdir -p "$build/artifacts"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
  local t=$1 bin="$build/fuzz/${1}_fuzz" corpus="$work/$1"
  mkdir -p "$corpus"
  cp "$top/fuzz/seeds/$t/"* "$corpus/"
  [ "$t" = ini ] && cp "$top/deploy/korvan.ini" "$corpus/"
  local kept=("$top/fuzz/regressions/$t/"*)
  if [ -e "${kept[0]}" ]; then
    "$bin" "${kept[@]}" >"$work/$t.regressions.log" 2>&1 || { echo "$t: a kept crash case fails again"; tail -n 40 "$work/$t.regressions.log"; return 1; }
  fi
  if ! "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$t-" "$corpus" >"$work/$t.log" 2>&1; then
    echo "$t: crash found (input in $build/artifacts/)"
    tail -n 60 "$work/$t.log"
    return 1
  fi
  echo "$t: $(grep -m1 'stat::number_of_executed_units' "$work/$t.log" | awk '{print $2}') inputs, no crash"
}

pids=()
for t in "${targets[@]}"; do run "$t" & pids+=($!); done
status=0
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
