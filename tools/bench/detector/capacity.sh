#!/usr/bin/env bash
# tools/bench/detector/capacity.sh [--stagger] [--seconds S] [--input CLIP | --faces] [BUILD_DIR [STREAMS...]]:
# the capacity tables of docs/capacity.md. For each stream count (default
# 1 8 12 16 24) DetectorBench sends S (default 20) seconds of paced 1080p25
# input per stream with the feature set of the tables, and one summary line
# is printed, preceded by the machine's load at that moment; between two
# counts, the settled memory each extra stream added. The input is the
# two-face sample clip unless --input names another. --faces runs every count
# on the two-face clip and on the four-face crowd_clip and prints what each
# extra face per frame (as the detector followed them, "faces/result") costs
# in cores per stream and Receive p95/p99. --stagger starts the streams apart
# in time and in the clip, as independent cameras run (see DetectorBench).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../.." && pwd)
media=${PIVOT_ASSETS:-/var/cache/pivot-face}/media
usage="usage: capacity.sh [--stagger] [--seconds S] [--input CLIP | --faces] [BUILD_DIR [STREAMS...]]"
extra=()
seconds=20
inputs=()
faces=
while [ $# -gt 0 ]; do
  case $1 in
    --stagger) extra+=(--stagger); shift ;;
    --seconds) seconds=${2:?$usage}; shift 2 ;;
    --input) inputs=("${2:?$usage}"); shift 2 ;;
    --faces) faces=1; shift ;;
    -*) echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
if [ -n "$faces" ]; then
  if ((${#inputs[@]})); then
    echo "$usage" >&2
    exit 2
  fi
  inputs=("$media/mask_clip.avi" "$media/crowd_clip.avi")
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
for clip in "${inputs[@]}"; do
  if [ ! -s "$clip" ]; then
    echo "capacity.sh: no $clip; run scripts/setup.sh" >&2
    exit 1
  fi
done

# One count on one clip: the bench's summary line and what precedes it.
run() {
  local n=$1
  shift
  echo "load average before ${n} stream(s): $(cut -d' ' -f1-3 /proc/loadavg)" >&2
  # Loading the clip and winding down take seconds; the bound is generous.
  timeout $((160 + seconds)) "$bench" --streams "$n" --seconds "$seconds" --all-features "${extra[@]}" "$@" 2>&1 |
    grep -v ': sending$' | grep -v '^ *[0-9]' | grep -v '^stream '
}

# A number from a summary line: field "faces/result", "cores/stream", "p95" or "p99".
field() {
  sed -n "s|.*[ ,]$1 \([0-9.]*\).*|\1|p" <<<"$2"
}

echo "machine: $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //'), $(date -u '+%F %H:%M UTC')"
if [ -n "$faces" ]; then
  for n in "${counts[@]}"; do
    echo "${n} stream(s):"
    lines=()
    for clip in "${inputs[@]}"; do
      echo "  $(basename "$clip")"
      out=$(run "$n" --input "$clip" 2>&1)
      sed 's/^/  /' <<<"$out"
      lines+=("$(grep '^summary:' <<<"$out" || true)")
    done
    a=${lines[0]} b=${lines[1]}
    fa=$(field faces/result "$a") fb=$(field faces/result "$b")
    if [ -z "$fa" ] || [ -z "$fb" ]; then
      echo "  no summary to compare" >&2
      continue
    fi
    awk -v n="$n" -v fa="$fa" -v fb="$fb" \
      -v ca="$(field cores/stream "$a")" -v cb="$(field cores/stream "$b")" \
      -v p95a="$(field p95 "$a")" -v p95b="$(field p95 "$b")" \
      -v p99a="$(field p99 "$a")" -v p99b="$(field p99 "$b")" 'BEGIN {
      printf "%d stream(s): %.2f -> %.2f faces per frame; cores per stream %.3f -> %.3f, ", n, fa, fb, ca, cb
      printf "Receive p95 %.1f -> %.1f ms, p99 %.1f -> %.1f ms", p95a, p95b, p99a, p99b
      d = fb - fa
      if (d < 0.5) { print "; too few extra faces to divide"; exit }
      printf "; each extra face: %+.3f cores per stream, p95 %+.1f ms, p99 %+.1f ms\n",
        (cb - ca) / d, (p95b - p95a) / d, (p99b - p99a) / d
    }'
  done
  exit 0
fi

previous=
for n in "${counts[@]}"; do
  out=$(run "$n" ${inputs[@]+--input "${inputs[0]}"} 2>&1)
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
