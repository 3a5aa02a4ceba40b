# Debian packages, made with CPack from a build folder (cpack -G DEB):
# "kivo" holds the launcher, the kernel, the library and network layers and
# the bundled application; each plug-in is a package "kivo-plugin-NAME"
# holding its module (with the toolkit's codec module and the engine's
# resource archives), which depends on kivo of the same version. Every
# package's Depends also comes from the libraries its files link
# (dpkg-shlibdeps); a cross build names its target's architecture.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kivo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(KIVO_PACKAGE_MAINTAINER "Kivo developers <kivo-developers@users.noreply.kivo.example>"
  CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${KIVO_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION interpreters)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
if(CMAKE_CROSSCOMPILING)
  if(CMAKE_SYSTEM_PROCESSOR STREQUAL aarch64)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
  else()
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE armhf)
  endif()
  # dpkg-shlibdeps reads the target's libraries with the target's objdump.
  set(KIVO_PACKAGE_HOST_ARCH ${CPACK_DEBIAN_PACKAGE_ARCHITECTURE})
  configure_file(${CMAKE_CURRENT_LIST_DIR}/debian/cpack_options.cmake.in ${CMAKE_BINARY_DIR}/cpack_options.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/cpack_options.cmake)
endif()

# Every package's documents: the copyright file and a Debian changelog.
string(TIMESTAMP changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
function(kivo_package_docs component package)
  set(dir ${CMAKE_BINARY_DIR}/package-docs/${package})
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${dir}/changelog "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Packages of the Kivo runtime and its plug-ins.\n\n -- ${KIVO_PACKAGE_MAINTAINER}  ${changelog_date}\n")
  execute_process(COMMAND gzip -9nf ${dir}/changelog RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gzip of the ${package} changelog failed")
  endif()
  install(FILES ${CMAKE_CURRENT_LIST_DIR}/debian/copyright ${dir}/changelog.gz
    DESTINATION share/doc/${package} COMPONENT ${component})
endfunction()

kivo_package_docs(kivo kivo)
set(CPACK_DEBIAN_KIVO_PACKAGE_NAME kivo)
set(CPACK_COMPONENT_KIVO_DESCRIPTION "virtual machine for the Kivo script language
The launcher, kernel, base library and network services of the Kivo
runtime, with its bundled application. Plug-ins come in packages of
their own, kivo-plugin-NAME, and load when xkm.ini names them.")
set(components kivo)

# A cross build's OGRE, OpenCV codecs and contrib modules are unpacked into build/ rather
# than installed (they are not multiarch), so dpkg-shlibdeps finds no
# package for them: their packages are named here, at the version the
# build used.
set(cross_depends_qv7engine "")
set(cross_depends_bitmaptoolkit "")
if(CMAKE_CROSSCOMPILING)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libogre-1.12-dev OUTPUT_VARIABLE ogre_version)
  execute_process(COMMAND dpkg-query -W -f=\${Version} libopencv-imgcodecs-dev OUTPUT_VARIABLE opencv_version)
  set(cross_depends_qv7engine "libogre1.12.10 (= ${ogre_version})")
  set(cross_depends_bitmaptoolkit
    "libopencv-imgcodecs406 (= ${opencv_version}), libopencv-videoio406 (= ${opencv_version}), libopencv-contrib406 (= ${opencv_version})")
endif()

get_property(plugins GLOBAL PROPERTY KIVO_PLUGIN_LIST)
foreach(item IN LISTS plugins)
  string(REGEX REPLACE "^[0-9]+:" "" name "${item}")
  string(TOUPPER ${name} upper)
  set(package kivo-plugin-${name})
  kivo_package_docs(${name} ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_NAME ${package})
  set(CPACK_DEBIAN_${upper}_PACKAGE_SECTION libs)
  set(depends "kivo (= ${PROJECT_VERSION})")
  if(cross_depends_${name})
    string(APPEND depends ", ${cross_depends_${name}}")
  endif()
  set(CPACK_DEBIAN_${upper}_PACKAGE_DEPENDS "${depends}")
  set(CPACK_COMPONENT_${upper}_DESCRIPTION "plug-in ${name} of the Kivo runtime
The module of the Kivo runtime's plug-in ${name}, which a Kivo
machine loads when its xkm.ini names it.")
  list(APPEND components ${name})
endforeach()
set(CPACK_COMPONENTS_ALL ${components})
include(CPack)
