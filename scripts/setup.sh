#!/usr/bin/env bash
# Installs what the project needs on a Debian 12 machine: the Debian packages
# listed in scripts/apt/*.txt, then whatever scripts/setup.d/*.sh lay down
# (models, sample media). Idempotent and quick when everything is present.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
export PIVOT_ASSETS=${PIVOT_ASSETS:-/var/cache/pivot-face}

mapfile -t wanted < <(sed -e 's/#.*//' "$root"/scripts/apt/*.txt | tr -s ' \t' '\n' | sed '/^$/d' | sort -u)
missing=()
for pkg in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -q
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

mkdir -p "$PIVOT_ASSETS"
shopt -s nullglob
for step in "$root"/scripts/setup.d/*.sh; do
  bash "$step"
done
