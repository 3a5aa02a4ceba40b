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
  libgtest-dev libbenchmark-dev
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
  libassimp-dev
  libbullet-dev libbullet-extras-dev
  librecast-dev liblz4-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-ml-dev
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
)
# OpenCV's image codecs and video input (cameras, video files): natively the
# development packages; the ARM targets unpack them (below) with the
# packages of theirs that are not multiarch, and install the libraries
# those need.
native_dev=(libopencv-imgcodecs-dev libopencv-videoio-dev libopencv-calib3d-dev libopencv-contrib-dev)
# The picture and face markers and the SLAM tracker: features2d's AKAZE,
# flann's LSH index, video's optical flow and objdetect's cascade
# classifier.
native_dev+=(libopencv-features2d-dev libopencv-flann-dev libopencv-video-dev libopencv-objdetect-dev)
# The AR toolkit's pose estimation (calib3d) and fiducial markers (the
# contrib package's aruco) and the SLAM tracker's optical flow (video): the
# ARM targets install calib3d's and video's libraries,
# whose development packages reach the codecs, and unpack the contrib
# libraries (below); their aruco needs only core, imgproc and calib3d.
opencv_ar_runtime=(libopencv-calib3d406 libopencv-features2d406 libopencv-flann406 libopencv-video406 libopencv-objdetect406)
opencv_codecs_unpacked=(libgdal32 libgdcm-dev libarmadillo11 libhdf4-0-alt libogdi4.1 gdal-plugins)
opencv_codecs_runtime=(
  libgdcm3.0 libopenexr-3-1-30 libopenjp2-7 libtiff6 libwebp7
  libblosc1 libcfitsio10 libcurl3-gnutls libdeflate0 libexpat1 libfreexl1 libfyba0 libgeos-c1v5 libgeotiff5
  libgif7 libhdf5-103-1 libheif1 libjson-c5 libkmlbase1 libkmldom1 libkmlengine1 liblz4-1 liblzma5
  libmariadb3 libnetcdf19 libodbc2 libodbcinst2 libpcre2-8-0 libpoppler126 libpq5 libproj25 libqhull-r8.0
  libspatialite7 libsqlite3-0 libssl3 libxerces-c3.2 libxml2 libzstd1
  libarpack2 libblas3 liblapack3 libsuperlu5 libtirpc3
  libdc1394-25 libglib2.0-0 libgphoto2-6 libgphoto2-port12 libgstreamer1.0-0 libgstreamer-plugins-base1.0-0
)
# OGRE 1.12's runtime libraries for the ARM targets, whose OGRE itself is
# unpacked below; Mesa's driver draws under Xvfb through qemu.
ogre_runtime=(
  libfreeimage3 libfreetype6 libgl1 libgl1-mesa-dri libglx-mesa0 libpugixml1v5
  libstb0 libxaw7 libxrandr2 libxt6 libzzip-0-13 libsdl2-2.0-0 libx11-6 zlib1g
)
# Tools and architecture-independent packages, installed once.
tools=(
  build-essential cmake ninja-build pkg-config file time googletest
  dpkg-dev fakeroot lintian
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
  assimp-utils
  opencv-data facedetect
)

# The libraries of ffmpeg's own program for the ARM targets, whose ffmpeg is
# unpacked below: the media tests' oracle is the target's ffmpeg.
ffmpeg_runtime=(libavfilter8 libavdevice59 libpostproc56)

packages=("${tools[@]}" "${target_dev[@]}" "${native_dev[@]}")
for p in "${target_dev[@]}" "${ogre_runtime[@]}" "${ffmpeg_runtime[@]}" "${opencv_codecs_runtime[@]}" "${opencv_ar_runtime[@]}"; do packages+=("$p:arm64" "$p:armhf"); done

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

# Unpacks packages of each ARM target into <root>/<arch> with apt-get
# download and dpkg-deb, for what apt cannot install beside the native
# architecture; a stamp of the version and the package list keeps it from
# running again until either changes. A package may carry its version as
# name=version.
build_root="$(cd "$(dirname "$0")/.." && pwd)/build"
unpack_for_arm() {
  local label=$1 root=$2 version=$3
  shift 3
  local arch p
  for arch in arm64 armhf; do
    local stamp="$root/$arch/.unpacked"
    [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$version $*" ] && continue
    echo "setup: unpacking $label $version for $arch"
    rm -rf "$root/$arch" "$root/$arch.debs"
    mkdir -p "$root/$arch" "$root/$arch.debs"
    local specs=()
    for p in "$@"; do
      case $p in
        *=*) specs+=("${p%%=*}:$arch=${p#*=}") ;;
        *) specs+=("$p:$arch") ;;
      esac
    done
    (cd "$root/$arch.debs" && apt-get download -qq -o APT::Sandbox::User=root "${specs[@]}")
    for deb in "$root/$arch.debs"/*.deb; do dpkg-deb -x "$deb" "$root/$arch"; done
    rm -rf "$root/$arch.debs"
    echo "$version $*" > "$stamp"
  done
}

# Debian's OGRE 1.12 is not multiarch (apt refuses two architectures of it):
# each ARM target gets the runtime and development packages unpacked into
# build/ogre/<arch>, where the toolchain files look for them.
ogre_version=$(dpkg-query -W -f='${Version}' libogre-1.12-dev)
unpack_for_arm OGRE "$build_root/ogre" "$ogre_version" \
  "libogre1.12.10=$ogre_version" "libogre-1.12-dev=$ogre_version"

# Debian's ffmpeg program is not multiarch either: each ARM target's is
# unpacked into build/ffmpeg/<arch>, and its tests run it under qemu.
ffmpeg_version=$(dpkg-query -W -f='${Version}' ffmpeg)
unpack_for_arm ffmpeg "$build_root/ffmpeg" "$ffmpeg_version" "ffmpeg=$ffmpeg_version"

# OpenCV's image codecs need GDAL and GDCM packages that have no Multi-Arch
# field (apt would remove the native codecs to install an ARM one), and its
# video input needs the codecs: each ARM target gets them unpacked into
# build/opencv/<arch>; their other dependencies are installed above as
# multiarch packages.
opencv_version=$(dpkg-query -W -f='${Version}' libopencv-imgcodecs-dev)
unpack_for_arm "OpenCV's codecs and video input" "$build_root/opencv" "$opencv_version" \
  "libopencv-imgcodecs406=$opencv_version" "libopencv-imgcodecs-dev=$opencv_version" \
  "libopencv-videoio406=$opencv_version" "libopencv-videoio-dev=$opencv_version" \
  "${opencv_codecs_unpacked[@]}"

# OpenCV's contrib libraries (aruco) reach the codecs through their
# dependencies: each ARM target gets the package unpacked into
# build/opencv-contrib/<arch>, and links its libopencv_aruco by path.
unpack_for_arm "OpenCV's contrib modules" "$build_root/opencv-contrib" "$opencv_version" \
  "libopencv-contrib406=$opencv_version"

# The picture markers' test picture, astronaut.png of scikit-image's data:
# the package is unpacked into build/skimage, never installed; the face
# tests' independent detector is facedetect (installed above).
skimage_version=$(apt-cache policy python3-skimage | sed -n 's/^ *Candidate: //p')
skimage_stamp="$build_root/skimage/.unpacked"
if [ ! -f "$skimage_stamp" ] || [ "$(cat "$skimage_stamp")" != "$skimage_version" ]; then
  echo "setup: unpacking python3-skimage $skimage_version's pictures"
  rm -rf "$build_root/skimage" && mkdir -p "$build_root/skimage/debs"
  (cd "$build_root/skimage/debs" && apt-get download -qq -o APT::Sandbox::User=root "python3-skimage=$skimage_version")
  for deb in "$build_root/skimage/debs"/*.deb; do dpkg-deb -x "$deb" "$build_root/skimage"; done
  rm -rf "$build_root/skimage/debs"
  echo "$skimage_version" > "$skimage_stamp"
fi
