#!/usr/bin/env bash
# Sample media into $PIVOT_ASSETS/media: face photos and a clip from Debian
# packages (fetched with apt-get download and unpacked, not installed), the
# face-api demo photos (from the npm package the models step unpacked), and
# three clips generated from the photos (see scripts/media/make_clips.py).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
assets=${PIVOT_ASSETS:-/var/cache/pivot-face}
media=$assets/media
py=/usr/bin/python3

# destination name, Debian package, path inside the package
debian_files=(
  "astronaut.png python3-skimage usr/lib/python3/dist-packages/skimage/data/astronaut.png"
  "coffee.png python3-skimage usr/lib/python3/dist-packages/skimage/data/coffee.png"
  "chelsea.png python3-skimage usr/lib/python3/dist-packages/skimage/data/chelsea.png"
  "grace_hopper.jpg python-matplotlib-data usr/share/matplotlib/mpl-data/sample_data/grace_hopper.jpg"
  "grace_hopper_512x512.jpg facedetect usr/share/doc/facedetect/examples/grace_hopper_512x512.jpg"
  "iceblock.jpg facedetect usr/share/doc/facedetect/examples/640px-IceBlockNearJoekullsarlon.jpg"
  "messi5.jpg opencv-doc usr/share/doc/opencv-doc/examples/data/messi5.jpg"
  "Megamind.avi opencv-doc usr/share/doc/opencv-doc/examples/data/Megamind.avi"
)
generated=(faces_clip.avi faces_clip.json mask_clip.avi mask_clip.json crowd_clip.avi crowd_clip.json)

stamp_sum=$(cat "$root"/scripts/media/make_clips.py "$root"/scripts/media/blazeface.py "$0" | sha256sum | cut -d' ' -f1)
stamp=$media/.stamp
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$stamp_sum" ]; then
  exit 0
fi
echo "setup: sample media into $media"
mkdir -p "$media"

missing_pkgs=()
for entry in "${debian_files[@]}"; do
  read -r name pkg _ <<<"$entry"
  if [ ! -s "$media/$name" ] && [[ " ${missing_pkgs[*]} " != *" $pkg "* ]]; then
    missing_pkgs+=("$pkg")
  fi
done
if ((${#missing_pkgs[@]})); then
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # _apt cannot write into a root-only temporary folder.
  chmod 0777 "$work"
  if ! (cd "$work" && apt-get download -q "${missing_pkgs[@]}" >/dev/null); then
    apt-get update -q >/dev/null
    (cd "$work" && apt-get download -q "${missing_pkgs[@]}" >/dev/null)
  fi
  for deb in "$work"/*.deb; do
    dpkg -x "$deb" "$work/root"
  done
  for entry in "${debian_files[@]}"; do
    read -r name pkg path <<<"$entry"
    if [ ! -s "$media/$name" ]; then
      install -m 0644 "$work/root/$path" "$media/$name"
    fi
  done
fi

demo=$assets/npm/face-api/demo
if [ ! -f "$demo/sample1.jpg" ]; then
  echo "setup: $demo is missing; run scripts/setup.d/10-models.sh first" >&2
  exit 1
fi
for i in 1 2 3 4 5 6; do
  install -m 0644 "$demo/sample$i.jpg" "$media/sample$i.jpg"
done

"$py" "$root/scripts/media/make_clips.py" "$media" "$assets/models/blazeface.onnx" 2> >(grep -v 'iCCP' >&2)
for f in "${generated[@]}"; do
  [ -s "$media/$f" ] || { echo "setup: $f was not generated" >&2; exit 1; }
done
echo "$stamp_sum" > "$stamp"
