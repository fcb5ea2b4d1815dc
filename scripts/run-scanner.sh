#!/usr/bin/env bash
# run-scanner.sh BUILD_DIR: lays out a private install tree holding the
# stand-in scanner backend, mounts it over the fixed install root in a private
# mount namespace (the real root is never touched) and runs scanner-app
# against it. With a display the window opens there; without one it runs
# under Xvfb, and a screenshot of the window with the stand-in's scanners
# listed is saved in BUILD_DIR/screenshots. Without a built scanner-app the
# scan-job program drives the same engine: a flatbed job and a feeder job,
# saved to ~/telmorScan.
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
  # The window's diagnostic lines are for debugging; keep the console readable.
  export QT_LOGGING_RULES=${QT_LOGGING_RULES:-default.debug=false}
  if [[ -n "${DISPLAY:-}" ]]; then
    echo "scanner-app: the stand-in scanners are in the scanner box; close the window to end"
    in_tree "$app"
    exit
  fi
  shots=$(cd "$build" && pwd)/screenshots
  mkdir -p "$shots"
  shot=$shots/scanner-app-xvfb.png
  rm -f "$shot"
  echo "scanner-app under Xvfb (no display): taking a screenshot once the scanners are listed"
  in_tree xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    app=$1 shot=$2
    "$app" & pid=$!
    # The first scanner search runs at start; give it and the window time.
    sleep 6
    import -window root -crop 500x540+0+0 "$shot" || import -window root "$shot"
    kill "$pid"; wait "$pid" 2>/dev/null || true' _ "$app" "$shot"
  if [[ -s "$shot" ]]; then
    echo "screenshot of the window: $shot"
  else
    echo "no screenshot was taken" >&2
    exit 1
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
