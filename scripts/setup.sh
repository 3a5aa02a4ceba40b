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
  libtinyxml2-dev libhpdf-dev libpng-dev libjpeg62-turbo-dev
  libcurl4-openssl-dev libssl-dev
  libdbus-1-dev libx11-dev
  libespeak-ng-dev libspdlog-dev libutfcpp-dev
  libpocketsphinx-dev libsphinxbase-dev
  libopenal-dev libvorbis-dev libogg-dev libmpg123-dev libpulse0
  libzip-dev zlib1g-dev
  libgpiod-dev
  liboscpack-dev
  libgsm1-dev
  libfreetype-dev libharfbuzz-dev
  libstb-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-ml-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
)
# OGRE 1.12's runtime libraries for the ARM targets, whose OGRE itself is
# unpacked below; Mesa's driver draws under Xvfb through qemu.
ogre_runtime=(
  libfreeimage3 libfreetype6 libgl1 libgl1-mesa-dri libglx-mesa0 libpugixml1v5
  libstb0 libxaw7 libxrandr2 libxt6 libzzip-0-13 libsdl2-2.0-0 libx11-6 zlib1g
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
  libopencv-dev libopencv-videoio-dev libopencv-imgcodecs-dev libjpeg-turbo-progs libharfbuzz-bin
  python3-numpy
  clang-14 libclang-rt-14-dev
  liblo-tools python3-liblo
  ffmpeg
  libogre-1.12-dev ogre-1.12-tools
)

# The libraries of ffmpeg's own program for the ARM targets, whose ffmpeg is
# unpacked below: the media tests' oracle is the target's ffmpeg.
ffmpeg_runtime=(libavfilter8 libavdevice59 libpostproc56)

packages=("${tools[@]}" "${target_dev[@]}")
for p in "${target_dev[@]}" "${ogre_runtime[@]}" "${ffmpeg_runtime[@]}"; do packages+=("$p:arm64" "$p:armhf"); done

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

# Debian's OGRE 1.12 is not multiarch (apt refuses two architectures of it):
# each ARM target gets the runtime and development packages unpacked into
# build/ogre/<arch>, where the toolchain files look for them.
ogre_version=$(dpkg-query -W -f='${Version}' libogre-1.12-dev)
ogre_root="$(cd "$(dirname "$0")/.." && pwd)/build/ogre"
for arch in arm64 armhf; do
  stamp="$ogre_root/$arch/.unpacked"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$ogre_version" ] && continue
  echo "setup: unpacking OGRE $ogre_version for $arch"
  rm -rf "$ogre_root/$arch" "$ogre_root/$arch.debs"
  mkdir -p "$ogre_root/$arch" "$ogre_root/$arch.debs"
  (cd "$ogre_root/$arch.debs" &&
    apt-get download -qq -o APT::Sandbox::User=root "libogre1.12.10:$arch=$ogre_version" "libogre-1.12-dev:$arch=$ogre_version")
  for deb in "$ogre_root/$arch.debs"/*.deb; do dpkg-deb -x "$deb" "$ogre_root/$arch"; done
  rm -rf "$ogre_root/$arch.debs"
  echo "$ogre_version" > "$stamp"
done

# Debian's ffmpeg program is not multiarch either: each ARM target's is
# unpacked into build/ffmpeg/<arch>, and its tests run it under qemu.
ffmpeg_version=$(dpkg-query -W -f='${Version}' ffmpeg)
ffmpeg_root="$(cd "$(dirname "$0")/.." && pwd)/build/ffmpeg"
for arch in arm64 armhf; do
  stamp="$ffmpeg_root/$arch/.unpacked"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$ffmpeg_version" ] && continue
  echo "setup: unpacking ffmpeg $ffmpeg_version for $arch"
  rm -rf "$ffmpeg_root/$arch" "$ffmpeg_root/$arch.debs"
  mkdir -p "$ffmpeg_root/$arch" "$ffmpeg_root/$arch.debs"
  (cd "$ffmpeg_root/$arch.debs" && apt-get download -qq -o APT::Sandbox::User=root "ffmpeg:$arch=$ffmpeg_version")
  for deb in "$ffmpeg_root/$arch.debs"/*.deb; do dpkg-deb -x "$deb" "$ffmpeg_root/$arch"; done
  rm -rf "$ffmpeg_root/$arch.debs"
  echo "$ffmpeg_version" > "$stamp"
done
