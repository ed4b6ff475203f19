#!/usr/bin/env bash
# Sets up, builds, installs the plug-in as a host receives it, and runs the
# demo host on it. Without arguments it runs on the generated real-face clip;
# any arguments go to DemoRunner (see tools/DemoRunner/main.cpp), e.g.
#   scripts/demo.sh --nv12 --DetectionThreshold 70 some/video.avi
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
bash "$root/scripts/setup.sh"
bash "$root/scripts/build.sh" "$root/build"
install_dir="$root/build/install/PivotFaceDetector"
cmake --install "$root/build" --prefix "$install_dir" >/dev/null
if [ "$#" -eq 0 ]; then
  set -- --realtime --output "$root/build/demo-output" "$PIVOT_ASSETS/media/faces_clip.avi"
fi
"$install_dir/bin/DemoRunner" --install-path "$install_dir" "$@"
