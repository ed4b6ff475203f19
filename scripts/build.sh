#!/usr/bin/env bash
# scripts/build.sh [BUILD_DIR] [SANITIZERS]: configures and builds the tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/build}
san=${2:-}
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
cmake -S "$root" -B "$dir" -G Ninja -DPIVOT_SANITIZE="$san" -DPIVOT_ASSETS="$PIVOT_ASSETS" >/dev/null
cmake --build "$dir" -j "$(nproc)"
