#!/usr/bin/env bash
# Installs every Debian package the suite, its tests and its benchmarks need.
# Idempotent: packages already present are skipped, so a second run does nothing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools
  qt6-translations-l10n libgl-dev libegl-dev libxkbcommon-dev
  libusb-1.0-0-dev libsqlite3-dev libfreetype-dev libfontconfig-dev fontconfig
  libtiff-dev libtiff-tools libjpeg-dev zlib1g-dev libminizip-dev libjsoncpp-dev librapidxml-dev
  libsane-dev libsane1 libssl-dev
  umockdev libumockdev-dev libglib2.0-dev
  cups cups-client cups-bsd
  tesseract-ocr tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-osd
  poppler-utils imagemagick unpaper xvfb x11-apps fonts-wqy-zenhei fonts-dejavu-core
  # The main command without a display: xvfb-run needs xauth, which xvfb only
  # recommends (and recommends are not installed); unshare and mount lay out the
  # private install tree; import (imagemagick) takes the screenshot.
  xauth util-linux mount
  libxml2-utils zip unzip locales
  clang libclang-rt-14-dev libgtest-dev libbenchmark-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done

if ((${#missing[@]} == 0)); then
  echo "setup: all packages present"
  exit 0
fi

echo "setup: installing ${missing[*]}"
sudo_cmd=()
if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
