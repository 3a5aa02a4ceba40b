# OpenCV 4.6's core and imgproc modules, which the imaging toolkit and the
# 2-D plug-in link, and its imgcodecs and videoio, which only the toolkit's
# module of cvio/ and the tests link (kivo_opencv_codecs): the module
# packages ship no pkg-config file or CMake config, so headers and libraries
# are found directly (the generic headers and the target's cvconfig.h).
find_path(KIVO_OPENCV_INCLUDE opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
find_path(KIVO_OPENCV_CONFIG_INCLUDE opencv2/cvconfig.h PATH_SUFFIXES opencv4 REQUIRED)
find_library(KIVO_OPENCV_CORE opencv_core REQUIRED)
find_library(KIVO_OPENCV_IMGPROC opencv_imgproc REQUIRED)
if(KIVO_OPENCV_ROOT)
  # A cross build's codecs are unpacked by scripts/setup.sh (their GDAL and
  # GDCM are not multiarch), with what they need in the root's usr/lib and
  # usr/lib/<triplet>: found there at link time, and at run time through a
  # DT_RPATH, which unlike a run path serves the libraries' own needs too.
  set(opencv_codecs_dirs ${KIVO_OPENCV_ROOT}/usr/lib ${KIVO_OPENCV_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  # A cross build's videoio is unpacked beside the codecs (it needs them).
  set(KIVO_OPENCV_IMGCODECS ${KIVO_OPENCV_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libopencv_imgcodecs.so)
  set(KIVO_OPENCV_VIDEOIO ${KIVO_OPENCV_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libopencv_videoio.so)
  if(NOT EXISTS ${KIVO_OPENCV_IMGCODECS} OR NOT EXISTS ${KIVO_OPENCV_VIDEOIO})
    message(FATAL_ERROR "OpenCV's codecs for this target are not in ${KIVO_OPENCV_ROOT}: run scripts/setup.sh")
  endif()
  list(JOIN opencv_codecs_dirs ":" opencv_codecs_path)
else()
  find_library(KIVO_OPENCV_IMGCODECS opencv_imgcodecs REQUIRED)
  find_library(KIVO_OPENCV_VIDEOIO opencv_videoio REQUIRED)
endif()
add_library(kivo_opencv INTERFACE)
target_include_directories(kivo_opencv SYSTEM INTERFACE ${KIVO_OPENCV_INCLUDE} ${KIVO_OPENCV_CONFIG_INCLUDE})
target_link_libraries(kivo_opencv INTERFACE ${KIVO_OPENCV_IMGPROC} ${KIVO_OPENCV_CORE})
add_library(kivo_opencv_codecs INTERFACE)
target_link_libraries(kivo_opencv_codecs INTERFACE ${KIVO_OPENCV_VIDEOIO} ${KIVO_OPENCV_IMGCODECS})
if(KIVO_OPENCV_ROOT)
  target_link_options(kivo_opencv_codecs INTERFACE "LINKER:-rpath-link,${opencv_codecs_path}"
    "LINKER:--disable-new-dtags" "LINKER:-rpath,${opencv_codecs_path}")
endif()
# calib3d, features2d, video (optical flow) and the contrib package's
# aruco, which the AR toolkit links (kivo_opencv_ar). A cross build
# installs the runtime libraries of calib3d, features2d and video only
# (their development packages reach the codecs) and unpacks the contrib
# libraries with scripts/setup.sh: all are linked by their file names,
# against the generic headers.
if(KIVO_OPENCV_CONTRIB_ROOT)
  find_library(KIVO_OPENCV_CALIB3D NAMES libopencv_calib3d.so.406 REQUIRED)
  find_library(KIVO_OPENCV_FEATURES2D NAMES libopencv_features2d.so.406 REQUIRED)
  find_library(KIVO_OPENCV_VIDEO NAMES libopencv_video.so.406 REQUIRED)
  set(opencv_contrib_dir ${KIVO_OPENCV_CONTRIB_ROOT}/usr/lib/${CMAKE_LIBRARY_ARCHITECTURE})
  set(KIVO_OPENCV_ARUCO ${opencv_contrib_dir}/libopencv_aruco.so.406)
  if(NOT EXISTS ${KIVO_OPENCV_ARUCO})
    message(FATAL_ERROR "OpenCV's aruco for this target is not in ${KIVO_OPENCV_CONTRIB_ROOT}: run scripts/setup.sh")
  endif()
else()
  find_library(KIVO_OPENCV_CALIB3D opencv_calib3d REQUIRED)
  find_library(KIVO_OPENCV_FEATURES2D opencv_features2d REQUIRED)
  find_library(KIVO_OPENCV_VIDEO opencv_video REQUIRED)
  find_library(KIVO_OPENCV_ARUCO opencv_aruco REQUIRED)
endif()
add_library(kivo_opencv_ar INTERFACE)
target_link_libraries(kivo_opencv_ar INTERFACE ${KIVO_OPENCV_ARUCO} ${KIVO_OPENCV_CALIB3D} ${KIVO_OPENCV_FEATURES2D}
  ${KIVO_OPENCV_VIDEO} kivo_opencv)
# The picture and face markers' flann (LSH index) and objdetect (cascade):
# on a cross build the runtime libraries, by name.
foreach(module flann objdetect)
  string(TOUPPER ${module} upper)
  if(KIVO_OPENCV_CONTRIB_ROOT)
    find_library(KIVO_OPENCV_${upper} NAMES libopencv_${module}.so.406 REQUIRED)
  else()
    find_library(KIVO_OPENCV_${upper} opencv_${module} REQUIRED)
  endif()
  target_link_libraries(kivo_opencv_ar INTERFACE ${KIVO_OPENCV_${upper}})
endforeach()
if(KIVO_OPENCV_CONTRIB_ROOT)
  target_link_options(kivo_opencv_ar INTERFACE "LINKER:-rpath,${opencv_contrib_dir}")
endif()
