#!/usr/bin/env bash
# Sets up the machine, builds the suite and runs the main job: the scanner
# application against the stand-in scanner backend, in a private install tree.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=$here/build/release
"$here/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release
if [[ -x "$here/scripts/run-scanner.sh" ]]; then
  exec "$here/scripts/run-scanner.sh" "$build" "$@"
fi
echo "run: built every program in $build"
