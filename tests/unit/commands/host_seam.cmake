# Fails when the command layer touches the desktop itself: a GTK, GDK,
# WebKit or cairo call, an include of their headers, or an include of a host
# header that is not part of the host's typed API (window records, the
# window host, the web view builder, the shell itself), anywhere under
# SOURCE_DIR. Commands read page arguments, call the host's typed API and
# turn its typed results into JSON; every widget and native object stays in
# the host.
#   cmake -DSOURCE_DIR=<src/commands> -P host_seam.cmake
cmake_minimum_required(VERSION 3.20)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
if(NOT sources)
  message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
set(call_pattern "(^|[^A-Za-z0-9_])(gtk|gdk|webkit|cairo)_[A-Za-z0-9_]+[ \t]*\\(")
set(include_pattern "^[ \t]*#[ \t]*include[ \t]*[<\"](gtk|gdk|gdk-pixbuf|webkit2|webkit|cairo|JavaScriptCore|jsc)[/.-]")
# The host headers commands may include: typed handles and requests.
set(host_api
  host/shell/host_lane.h host/shell/desktop.h
  host/window/window_control.h host/window/window_event.h host/window/launcher.h
  host/webview/webview_control.h
  host/menu/menu_host.h host/menu/menu_build.h host/menu/menu_node.h host/menu/menu_values.h)
set(found "")
foreach(file ${sources})
  file(STRINGS "${file}" lines)
  foreach(line ${lines})
    string(STRIP "${line}" shown)
    # Comments may name what the host does.
    if(shown MATCHES "^//")
      continue()
    endif()
    if(line MATCHES "${call_pattern}" OR line MATCHES "${include_pattern}")
      string(APPEND found "\n  ${file}: ${shown}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"(host/[^\"]+)\"")
      if(NOT CMAKE_MATCH_1 IN_LIST host_api)
        string(APPEND found "\n  ${file}: ${shown}")
      endif()
    endif()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "desktop calls or includes in the command layer:${found}")
endif()
