#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build, then the same suite built
# with AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
bash "$root/scripts/setup.sh"
jobs=$(nproc)

bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 600)

# A short run of the face searcher's fuzzers on the packaged photos and blobs.
bash "$root/scripts/fuzz.sh" "$root/build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp}
bash "$root/scripts/build.sh" "$root/build-asan" "address,undefined"
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure --timeout 900 -LE no-asan)
