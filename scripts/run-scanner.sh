#!/usr/bin/env bash
# run-scanner.sh BUILD_DIR: lays out a private install tree holding the
# stand-in scanner backend, mounts it over the fixed install root in a private
# mount namespace (the real root is never touched) and runs the scanner
# application against it. Until the scanner window is built, the scan-job
# program drives the same engine: a flatbed job and a feeder job, saved to
# ~/telmorScan.
set -euo pipefail
build=${1:?build dir}
root=/opt/telmor/telmor-printer-k382
tree=$(mktemp -d /tmp/telmor-tree.XXXXXX)
trap 'rm -rf "$tree"' EXIT

"$build/fakesane/fakesane-tree" "$tree" >/dev/null
mkdir -p "$tree/scan/tmp" "$tree/cfg"
printf '[Main]\nCount=0\n' > "$tree/cfg/printerlist.ini"

if [[ $(id -u) -eq 0 ]]; then ns=(unshare -m); else ns=(unshare -Urm); fi
in_tree() {
  "${ns[@]}" bash -c '
    set -e
    tree=$1 root=$2; shift 2
    # A tmpfs over /opt gives the mount point without creating it on the real system.
    mount -t tmpfs tmpfs /opt
    mkdir -p "$root"
    mount --bind "$tree" "$root"
    exec "$@"' _ "$tree" "$root" "$@"
}

app=$build/src/client/scanner-app
if [[ -x "$app" ]]; then
  if [[ -z "${DISPLAY:-}" ]]; then
    in_tree xvfb-run -a -s '-screen 0 1920x1080x24' "$app"
  else
    in_tree "$app"
  fi
  exit
fi

out=$HOME/telmorScan
mkdir -p "$out"
stamp=$(date +%Y%m%d%H%M%S)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
echo "== flatbed, colour, 200 dpi, PDF"
in_tree "$build/fakesane/scan-job" --device 0 --dpi 200 --mode color --format pdf "$out/telmor_${stamp}_flatbed"
echo "== document feeder of the ZQ family scanner, gray, 300 dpi, OFD"
in_tree "$build/fakesane/scan-job" --device 2 --feeder --dpi 300 --mode gray --format ofd "$out/telmor_${stamp}_feeder"
ls -l "$out"/telmor_"${stamp}"_*
