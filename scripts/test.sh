#!/usr/bin/env bash
# Sets up the machine, builds the suite with AddressSanitizer, UndefinedBehaviorSanitizer
# and the libFuzzer targets (clang), and runs the whole test suite.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/setup.sh"
build=${VEXA_TEST_BUILD_DIR:-$here/build/ci}
"$here/scripts/build.sh" "$build" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DVEXA_SANITIZE=ON -DVEXA_FUZZ=ON
cd "$build"
ctest --output-on-failure --parallel "$(nproc)" --timeout 900 "$@"
