#!/usr/bin/env bash
# Sets up, builds and runs every test: a plain build; the plug-in folder as a
# packager builds it, without tests; the same suite built with
# AddressSanitizer and UndefinedBehaviorSanitizer, and the face SDK
# stand-in's tests built with them by clang too; then the threaded tests
# built with ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
bash "$root/scripts/setup.sh"
jobs=$(nproc)

bash "$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest -j "$jobs" --output-on-failure --timeout 600)

# The plug-in folder built with tests and benchmarks off, installed and run.
bash "$root/scripts/package-check.sh" "$root/build-package"

# A short run of the face searcher's fuzzers on the packaged photos and blobs.
bash "$root/scripts/fuzz.sh" "$root/build"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp}
bash "$root/scripts/build.sh" "$root/build-asan" "address,undefined"
(cd "$root/build-asan" && ctest -j "$jobs" --output-on-failure --timeout 900 -LE no-asan)

# clang marks an AddressSanitizer build its own way; the face SDK stand-in's
# frame recycler and its death test must see it as gcc's build does.
cmake -S "$root" -B "$root/build-clang-asan" -G Ninja -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPIVOT_SANITIZE=address,undefined -DPIVOT_BUILD_BENCHMARKS=OFF -DPIVOT_ASSETS="$PIVOT_ASSETS" >/dev/null
cmake --build "$root/build-clang-asan" -j "$jobs" --target FaceEngineCoreTest FaceEngineModelTest
for suite in FaceEngineCoreTest FaceEngineModelTest; do
  echo "== clang AddressSanitizer: $suite"
  "$root/build-clang-asan/bin/$suite" --gtest_brief=1
done

# The threaded tests (ctest label "tsan") under ThreadSanitizer; only their
# targets are built, without benchmarks.
tsan_start=$(date +%s)
export TSAN_OPTIONS=${TSAN_OPTIONS:-suppressions=$root/tests/sanitizers/tsan.supp:second_deadlock_stack=1}
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DPIVOT_SANITIZE=thread -DPIVOT_BUILD_BENCHMARKS=OFF \
  -DPIVOT_ASSETS="$PIVOT_ASSETS" >/dev/null
cmake --build "$root/build-tsan" -j "$jobs" --target pivot-tsan-tests
# The statistics rates are measured against wall time, which the sanitizer's
# slowdown stretches past their tolerance; they run in the other two builds.
(cd "$root/build-tsan" && GTEST_FILTER='-*StatisticsUpdateAfterFifteenSecondsOfFramesAndWallTime' \
  ctest -j "$jobs" --output-on-failure --timeout 900 -L tsan)
echo "ThreadSanitizer stage: $(($(date +%s) - tsan_start)) s"
