#!/usr/bin/env bash
# scripts/package-check.sh [BUILD_DIR]: builds the plug-in folder as a
# packager does, with the tests and benchmarks left out and GoogleTest and
# Google Benchmark not even looked for, installs it under BUILD_DIR/install
# and checks it: no test binary was built, nothing installed needs gtest or
# benchmark or points back into the build tree, and the installed demo host
# runs the installed module on the sample clip.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
dir=${1:-$root/build-package}
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}
install_dir=$dir/install/PivotFaceDetector

fail() {
  echo "package check: $*" >&2
  exit 1
}

cmake -S "$root" -B "$dir" -G Ninja --no-warn-unused-cli \
  -DPIVOT_BUILD_TESTS=OFF -DPIVOT_BUILD_BENCHMARKS=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DPIVOT_ASSETS="$PIVOT_ASSETS" >/dev/null
cmake --build "$dir" -j "$(nproc)"

built=$(cd "$dir/bin" && ls)
[ "$built" = DemoRunner ] || fail "programs built besides the demo host: $(echo "$built" | tr '\n' ' ')"

rm -rf "$install_dir"
cmake --install "$dir" --prefix "$install_dir" >/dev/null
for lib in PivotFaceDetector.so libFaceKitAdapterGpu.so; do
  [ -f "$install_dir/$lib" ] || fail "$lib not installed"
done
while IFS= read -r -d '' file; do
  head -c 4 "$file" | grep -q ELF || continue
  dynamic=$(readelf -d "$file")
  if grep -E 'NEEDED.*(gtest|gmock|benchmark)' <<<"$dynamic"; then
    fail "${file#"$install_dir"/} needs a test library"
  fi
  if grep -F "$dir" <<<"$dynamic"; then
    fail "${file#"$install_dir"/} looks for libraries in the build tree"
  fi
done < <(find "$install_dir" -type f -print0)

# The clip played at camera rate, as the demo does: every frame processed and
# the faces' events out, with the libraries and models the install holds.
out=$dir/package-demo
rm -rf "$out"
"$install_dir/bin/DemoRunner" --install-path "$install_dir" --realtime --output "$out" \
  "$PIVOT_ASSETS/media/faces_clip.avi" >/dev/null
/usr/bin/python3 - "$out/summary.json" <<'EOF' || fail "the installed module's run on faces_clip.avi fell short"
import json, sys
s = json.load(open(sys.argv[1]))
ok = s["errors"] == 0 and s["frames"] == s["results"].get("0") and s["tracks"] > 0 and s["descriptors"] > 0
print(f"package check: {s['frames']} frames, {s['tracks']} tracks, {s['descriptors']} descriptors, {s['errors']} errors")
sys.exit(0 if ok else 1)
EOF
echo "package check: $install_dir holds the plug-in, built without tests"
