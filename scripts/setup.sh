#!/usr/bin/env bash
# Installs what Kivo builds and tests with (Debian 12 packages), for the
# native build and the two ARM cross builds. Idempotent, and quiet when
# everything is already there.
set -euo pipefail

# Libraries needed for every target architecture.
target_dev=(
  libsdl2-dev
  libboost-dev libboost-system-dev libboost-thread-dev libboost-filesystem-dev
  libboost-chrono-dev libboost-random-dev
  libgtest-dev
  libcrypto++-dev libsqlite3-dev
  libtinyxml2-dev libhpdf-dev libpng-dev
  libcurl4-openssl-dev libssl-dev
  libdbus-1-dev libx11-dev
  libespeak-ng-dev libspdlog-dev libutfcpp-dev
  libpocketsphinx-dev libsphinxbase-dev
  libopenal-dev libvorbis-dev libogg-dev libmpg123-dev libpulse0
  libzip-dev zlib1g-dev
  libgpiod-dev
  liboscpack-dev
  libgsm1-dev
)
# Tools and architecture-independent packages, installed once.
tools=(
  build-essential cmake ninja-build pkg-config file googletest libbenchmark-dev
  g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static
  openssl sqlite3 nginx curl wrk netcat-openbsd socat microsocks dante-server tinyproxy
  lua5.4 ocaml-nox python3
  libxml2-utils qpdf poppler-utils imagemagick python3-pil fonts-dejavu-core
  xvfb xdotool x11-utils xfonts-base dbus python3-dbus python3-gi
  nlohmann-json3-dev sox vorbis-tools lame mpg123 pulseaudio pulseaudio-utils libgsm-tools
  pocketsphinx-en-us espeak-ng
  libpstreams-dev zip unzip geographiclib-tools
  libopencv-dev
  clang-14 libclang-rt-14-dev
  liblo-tools python3-liblo
)

packages=("${tools[@]}" "${target_dev[@]}")
for p in "${target_dev[@]}"; do packages+=("$p:arm64" "$p:armhf"); done

# Several builds may set up at once (parallel worktrees, a second test run):
# one apt at a time.
exec 9>/tmp/kivo-setup.lock
flock 9

need_update=0
for arch in arm64 armhf; do
  if ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
    dpkg --add-architecture "$arch"
    need_update=1
  fi
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
