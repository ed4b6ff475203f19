#!/usr/bin/env bash
# tools/bench/detector/capacity.sh [--stagger] [BUILD_DIR [STREAMS...]]: the
# "measured capacity" table of README.md. For each stream count (default 1 8 12 16 24)
# DetectorBench sends 20 s of paced 1080p25 two-face input per stream with
# the feature set of the table, and one summary line is printed, preceded by
# the machine's load at that moment; between two counts, the settled memory
# each extra stream added. --stagger starts the streams apart in time and in
# the clip, as independent cameras run (see DetectorBench).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
extra=()
if [ "${1:-}" = --stagger ]; then
  extra=(--stagger)
  shift
fi
build=${1:-$root/build}
if [ $# -gt 1 ]; then
  shift
  counts=("$@")
else
  counts=(1 8 12 16 24)
fi
bench=$build/bin/DetectorBench
if [ ! -x "$bench" ]; then
  echo "capacity.sh: no $bench; build the tree first (scripts/build.sh)" >&2
  exit 1
fi
echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%F %H:%M UTC')"
previous=
for n in "${counts[@]}"; do
  echo "load average before ${n} stream(s): $(cut -d' ' -f1-3 /proc/loadavg)"
  # Loading the clip and winding down take seconds; the bound is generous.
  out=$(timeout 180 "$bench" --streams "$n" --seconds 20 --all-features "${extra[@]}" 2>&1 | grep -v ': sending$' | grep -v '^ *[0-9]' | grep -v '^stream ')
  echo "$out"
  # Memory an extra stream adds: settled growth against the previous count.
  peak=$(sed -n 's/.*(peak growth \([0-9]*\) MB, settled \([0-9]*\)).*/\1/p' <<<"$out")
  settled=$(sed -n 's/.*(peak growth \([0-9]*\) MB, settled \([0-9]*\)).*/\2/p' <<<"$out")
  if [ -n "$settled" ]; then
    total=$((settled * n))
    if [ -n "$previous" ]; then
      read -r pn pt pp <<<"$previous"
      if [ "$n" -gt "$pn" ]; then
        echo "from ${pn} to ${n} streams: $(( (total - pt) / (n - pn) )) MB settled, $(( (peak - pp) / (n - pn) )) MB peak per extra stream"
      fi
    fi
    previous="$n $total $peak"
  fi
done
