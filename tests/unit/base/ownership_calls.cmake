# Fails when a source file outside base/gobject_ptr.h releases library memory
# by calling a release function itself (any *_unref, *_free, *_free_full or
# *_destroy) instead of going through the ownership wrappers. Naming such a
# function without calling it (`g_free` as a destroy notification, or as the
# release of an Owned<T, release>) hands the memory over and is fine.
# Calls that end something's use rather than release a reference stay
# allowed: gtk_widget_destroy (takes a widget off the screen; GTK holds its
# references), g_source_destroy (detaches a source from its context; its
# reference is still owned), and the clean-up of structures kept by value
# (pthread_attr_destroy, dbus_error_free).
#   cmake -DSOURCE_DIR=<src> -P ownership_calls.cmake
cmake_minimum_required(VERSION 3.20)
set(allowed gtk_widget_destroy g_source_destroy pthread_attr_destroy dbus_error_free)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(file ${sources})
  if(file MATCHES "/base/gobject_ptr\\.h$")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "[A-Za-z0-9_]+_(unref|free|free_full|destroy)[ \t]*\\(")
  foreach(line ${lines})
    string(REGEX MATCHALL "[A-Za-z0-9_]+_(unref|free|free_full|destroy)[ \t]*\\(" calls "${line}")
    foreach(call ${calls})
      string(REGEX REPLACE "[ \t]*\\($" "" name "${call}")
      if(NOT name IN_LIST allowed)
        string(STRIP "${line}" shown)
        string(APPEND found "\n  ${file}: ${shown}")
      endif()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "raw release calls outside base/gobject_ptr.h:${found}")
endif()
