#!/usr/bin/env bash
# check_exports.sh MODULE ADAPTER: the host binds the module's entry points by
# name under the version node SB_3.12.1, and the module finds the adapter
# through RUNPATH $ORIGIN; the module binds the adapter's two entry points the
# same way. Nothing else may be exported.
set -euo pipefail
module=$1
adapter=$2
node=SB_3.12.1
status=0

exports() {
  # Defined dynamic symbols with their version, the version node itself left out.
  nm -D --defined-only --with-symbol-versions "$1" | awk -v node="$node" '$3 != node {print $3}' | sort
}

expect_exports() {
  local lib=$1; shift
  local want got
  want=$(printf '%s\n' "$@" | sed "s/\$/@@$node/" | sort)
  got=$(exports "$lib")
  if [ "$want" != "$got" ]; then
    echo "FAIL: exports of $lib"
    diff <(echo "$want") <(echo "$got") || true
    status=1
  fi
}

expect_exports "$module" GetModule InitializeModule FinalizeModule CreateFaceSearch CreateFaceSearchV2
expect_exports "$adapter" CreateObserver CreateSearcher

runpath=$(readelf -d "$module" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]/\1/p')
if [ "$runpath" != '$ORIGIN' ]; then
  echo "FAIL: RUNPATH of $module is '$runpath', want '\$ORIGIN'"
  status=1
fi
if readelf -d "$module" | grep -q '(RPATH)'; then
  echo "FAIL: $module carries an RPATH; the host's library path must be able to override it"
  status=1
fi
case $(basename "$module") in
  PivotFaceDetector.so) ;;
  *) echo "FAIL: module file is $(basename "$module")"; status=1 ;;
esac

[ $status -eq 0 ] && echo "exports and RUNPATH as the host expects"
exit $status
