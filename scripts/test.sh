#!/usr/bin/env bash
# Installs what is missing, builds with warnings as errors and the sanitizers, and runs every test.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
# Every list; the tests start their own servers, so packages start none.
bash "$top/scripts/install-deps.sh" --keep-services-stopped all
build=${KORVAN_BUILD_DIR:-$top/build-ci}
cmake -S "$top" -B "$build" -G Ninja -DKORVAN_CI=ON -DKORVAN_TESTS=ON
cmake --build "$build" -j "$(nproc)"
cd "$build"
# Every peer is installed above: a test whose peer is missing fails here instead of skipping.
export KORVAN_REQUIRE_PEERS=1
# Many tests wait on a peer or a program they started: twice as many tests as cores keep them busy.
# The fuzz harnesses' seeds and kept crash cases run here too (fuzz_*); scripts/fuzz.sh fuzzes.
ctest --output-on-failure -j "$(( $(nproc) * 2 ))" --timeout 900
