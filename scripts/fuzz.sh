#!/usr/bin/env bash
# scripts/fuzz.sh [BUILD_DIR] [SECONDS]: builds the face searcher's libFuzzer
# targets with clang against a plain build of the tree (default build/, which
# must be built) and runs each for SECONDS (default 20, or PIVOT_FUZZ_SECONDS)
# on a seed corpus of the packaged photos, the kept seeds in
# Detectors/PivotFaceDetector/fuzz/seeds and real descriptor blobs. Fails
# when a fuzzer finds a crash; its input is kept under BUILD_DIR/fuzz/artifacts.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
seconds=${2:-${PIVOT_FUZZ_SECONDS:-20}}
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
media=$PIVOT_ASSETS/media
fuzz=$build/fuzz

cmake -S "$root/Detectors/PivotFaceDetector/fuzz" -B "$fuzz" -G Ninja \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
  -DPIVOT_BUILD_DIR="$build" -DPIVOT_ASSETS="$PIVOT_ASSETS" >/dev/null
cmake --build "$fuzz" -j "$(nproc)"

# Seeds: small packaged photos (faces and none), and descriptor blobs the
# module itself writes, paired for the comparison fuzzer.
seeds=$fuzz/seeds
rm -rf "$seeds"
mkdir -p "$seeds/describe" "$seeds/compare" "$seeds/blobs" "$fuzz/artifacts"
photos=(grace_hopper.jpg grace_hopper_512x512.jpg astronaut.png iceblock.jpg messi5.jpg)
for photo in "${photos[@]}"; do
  cp "$media/$photo" "$seeds/describe/"
done
# Kept seeds: a face photo as print programs save it, in YCCK and in
# progressive CMYK (inverted inks, Adobe marker; tests/search/CmykJpeg.cpp).
cp "$root"/Detectors/PivotFaceDetector/fuzz/seeds/describe/* "$seeds/describe/"
if [ -x "$build/bin/DemoRunner" ]; then
  (cd "$media" && "$build/bin/DemoRunner" search --install-path "$build/lib" --output "$seeds/blobs" \
    describe grace_hopper.jpg grace_hopper_512x512.jpg astronaut.png >/dev/null) || true
fi
n=0
for left in "$seeds"/blobs/*.fdesc; do
  [ -e "$left" ] || continue
  for right in "$seeds"/blobs/*.fdesc; do
    n=$((n + 1))
    size=$(stat -c %s "$left")
    {
      printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $((size & 255)) $(((size >> 8) & 255)) \
        $(((size >> 16) & 255)) $(((size >> 24) & 255)))"
      cat "$left" "$right"
    } > "$seeds/compare/pair-$n"
  done
done
[ "$n" -gt 0 ] || printf '\x04\x00\x00\x00FSDDFSDD' > "$seeds/compare/minimal"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/sanitizers/lsan.supp}
status=0
for target in DescribeFuzzer:describe CompareFuzzer:compare; do
  fuzzer=${target%%:*}
  corpus=${target##*:}
  work=$fuzz/corpus-$corpus
  mkdir -p "$work"
  echo "== $fuzzer for ${seconds}s"
  if ! "$fuzz/$fuzzer" -seed=1 -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$fuzz/artifacts/$fuzzer-" "$work" "$seeds/$corpus" 2>"$fuzz/$fuzzer.log"; then
    echo "FAIL: $fuzzer found a problem; see $fuzz/$fuzzer.log and $fuzz/artifacts/"
    tail -n 40 "$fuzz/$fuzzer.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units|stat::new_units_added' "$fuzz/$fuzzer.log" || true
  fi
done
exit $status
