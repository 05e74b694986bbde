# brelq_layer_includes(<target> <dir under src/>)
#
# Gives <target> a private include root that holds only its own directory, so
# that `#include "host/window/x.h"` resolves for the layer itself and for the
# layers that link it, and fails to compile anywhere else.
function(brelq_layer_includes target dir)
  string(REPLACE "/" "_" key "${dir}")
  set(root "${CMAKE_BINARY_DIR}/layer-include/${key}")
  get_filename_component(parent "${root}/${dir}" DIRECTORY)
  file(MAKE_DIRECTORY "${parent}")
  if(NOT EXISTS "${root}/${dir}")
    file(CREATE_LINK "${PROJECT_SOURCE_DIR}/src/${dir}" "${root}/${dir}" SYMBOLIC)
  endif()
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    target_include_directories(${target} INTERFACE "${root}")
  else()
    target_include_directories(${target} PUBLIC "${root}")
  endif()
endfunction()
