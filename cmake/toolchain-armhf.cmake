# Cross build for arm-linux-gnueabihf with Debian's cross compiler and the multiarch
# (:armhf) development packages. Tests run through qemu-user on the host's own
# files: the multiarch libraries live in /lib/<triple>.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
# This qemu shows the guest the host's /proc/cpuinfo. Reading it, the LLVM in
# Mesa's llvmpipe finds no ARM processor and no VFP or NEON, and compiles
# every shader for an ARM without a floating-point unit. Its calls into the
# hard-float libm then pass floats in core registers: sqrtf answers in a VFP
# register, the shader reads back its own argument (sqrt(x) = x), and lit
# materials and terrain layers are drawn wrong. qemu looks a guest path up
# under the -L folder first and takes the same path under / where the folder
# lacks it: the folder holds only proc/cpuinfo, for a Cortex-A15 with the
# features qemu's processor gives the guest (AT_HWCAP). Mesa's shader cache
# keys its code without the processor's features, so code built wrong by an
# earlier run would be taken again: the cache is off.
# An ARM kernel gives user space nothing from 0xffff0000 up, where its
# helpers' page lies, and this qemu takes any jump there for a call of a
# helper. Left unbounded, the guest's maps can reach that far on a loaded
# machine: llvmpipe's compiled shaders once came to lie at 0xffffb000, and
# their first call ended the process ("unhandled CPU exception 0x9"). The
# space reserved (-R) ends right after the helpers' page, which must fit in
# it, so every other map lies below.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm-static -L ${CMAKE_CURRENT_LIST_DIR}/qemu-armhf-root
  -R 0xffff1000 -E MESA_SHADER_CACHE_DISABLE=true)
# pkg-config of the target architecture: its .pc files and library paths.
set(PKG_CONFIG_EXECUTABLE /usr/bin/arm-linux-gnueabihf-pkg-config CACHE FILEPATH "pkg-config for the target")
# OGRE 1.12 of the target, unpacked by scripts/setup.sh (Debian's is not
# multiarch); plugins/qv7engine links it from there.
get_filename_component(KIVO_OGRE_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/ogre/armhf ABSOLUTE)
# OpenCV's image codecs of the target, unpacked by scripts/setup.sh with the
# GDAL and GDCM packages that are not multiarch; plugins/bitmaptoolkit
# links them from there.
get_filename_component(KIVO_OPENCV_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/opencv/armhf ABSOLUTE)
# OpenCV's contrib libraries (aruco) of the target, unpacked by
# scripts/setup.sh (their package reaches the codecs); the AR toolkit links
# them from there.
get_filename_component(KIVO_OPENCV_CONTRIB_ROOT ${CMAKE_CURRENT_LIST_DIR}/../build/opencv-contrib/armhf ABSOLUTE)
