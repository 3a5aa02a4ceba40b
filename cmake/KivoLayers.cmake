# Layers. Every folder is a library that sees its own headers and those of
# the layers it links, and nothing above: kivo_headers() links the headers
# it is given into a tree of the target's own (build/include/<target>, under
# their paths from the top of the sources, so an include reads
# "kernel/machine.h" everywhere), and makes that tree the target's include
# directory. An include of a header from a higher layer then fails to build
# with "No such file or directory".
#
#   kivo_headers(<target> <PUBLIC|PRIVATE|INTERFACE> <header>...)
#
# Headers are named relative to the current source directory.
function(kivo_headers target scope)
  set(tree ${CMAKE_BINARY_DIR}/include/${target})
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree})
  foreach(header IN LISTS ARGN)
    get_filename_component(abs ${header} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${abs})
    get_filename_component(dir ${tree}/${rel} DIRECTORY)
    file(MAKE_DIRECTORY ${dir})
    file(CREATE_LINK ${abs} ${tree}/${rel} SYMBOLIC)
  endforeach()
  target_include_directories(${target} ${scope} ${tree})
endfunction()

# The headers of the current source directory (*.h), less those given.
function(kivo_folder_headers out)
  file(GLOB all RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(ARGN)
    list(REMOVE_ITEM all ${ARGN})
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The layers an executable that opens plug-in modules holds and exports,
# every object of each: a module's calls to the kernel bind to them.
set(KIVO_HOST_LAYERS kivo_launcher kivo_plugins kivo_plugin_api kivo_compiler kivo_lib kivo_net kivo_kernel
  kivo_vm kivo_lexer kivo_digest kivo_machine kivo_support)
#   kivo_module_host(<target>): the executable <target> (kivo, or a test that
# loads modules) links the host layers whole and exports their symbols.
function(kivo_module_host target)
  set_target_properties(${target} PROPERTIES ENABLE_EXPORTS ON)
  foreach(lib IN LISTS KIVO_HOST_LAYERS)
    set_property(TARGET ${target} PROPERTY LINK_LIBRARY_OVERRIDE_${lib} WHOLE_ARCHIVE)
  endforeach()
endfunction()
