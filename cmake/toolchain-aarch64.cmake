# Cross build for aarch64-linux-gnu with Debian's cross compiler and the multiarch
# (:arm64) development packages. Tests run through qemu-user with / as the
# library root: the multiarch libraries live in /lib/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr/lib/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# Mesa's LLVM places a shader's code and its constants in separate maps and
# reaches the constants by ADRP, within 4 GB. A map asked for at an address
# already taken is placed by this qemu where the host's kernel puts it, about
# 170 GB above the guest's other maps: the ADRP misses and the shader crashes
# (the resolve of an anti-aliased render texture, for one). With the guest's
# space reserved (-R, 512 GB), qemu looks for the nearest free room in it.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64-static -L / -R 0x8000000000)
# pkg-config of the target architecture: its .pc files and library paths.
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for the target")
# OGRE 1.12 of the target, unpacked by scripts/setup.sh (Debian's is not
# multiarch); plugins/qv7engine links it from there.
get_filename_component(KIVO_OGRE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/ogre/arm64 ABSOLUTE)
# OpenCV's image codecs of the target, unpacked by scripts/setup.sh with the
# GDAL and GDCM packages that are not multiarch; plugins/bitmaptoolkit
# links them from there.
get_filename_component(KIVO_OPENCV_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/opencv/arm64 ABSOLUTE)
# OpenCV's contrib libraries (aruco) of the target, unpacked by
# scripts/setup.sh (their package reaches the codecs); the AR toolkit links
# them from there.
get_filename_component(KIVO_OPENCV_CONTRIB_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/opencv-contrib/arm64 ABSOLUTE)
