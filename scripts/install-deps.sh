#!/usr/bin/env bash
# Installs every build and test dependency on Debian 12. Quick when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build ccache lld pkg-config git python3
  qtbase5-dev libqt5opengl5-dev libqt5svg5-dev qttools5-dev-tools
  libqwt-qt5-dev
  libinsighttoolkit5-dev
  libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-iostreams-dev
  libboost-serialization-dev libboost-date-time-dev libboost-regex-dev
  libboost-graph-dev libboost-program-options-dev libboost-system-dev
  libfftw3-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev ffmpeg
  libtiff-dev libjpeg-dev zlib1g-dev libbz2-dev
  cimg-dev libssl-dev openssl libqhull-dev libeigen3-dev fonts-dejavu-core
  liblog4cxx-dev libplist-dev
  libgtest-dev libgmock-dev libbenchmark-dev libgdcm-tools
  xvfb xauth x11-apps xdotool openbox libgl1-mesa-dri libglu1-mesa-dev mesa-common-dev libxcb1-dev libx11-dev
  exfat-fuse exfatprogs fusefat dosfstools
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
