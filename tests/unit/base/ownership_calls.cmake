# Fails when a source file outside base/gobject_ptr.h releases GLib memory by
# calling a free or unref function itself instead of going through the
# ownership wrappers. Passing such a function as a destroy notification
# (`g_free` without a call) hands the memory to GLib and is fine.
#   cmake -DSOURCE_DIR=<src> -P ownership_calls.cmake
set(release_functions
  g_object_unref g_free g_source_unref g_bytes_unref g_error_free g_variant_unref
  g_main_context_unref g_main_loop_unref g_hash_table_unref g_uri_unref g_strfreev
  g_key_file_unref)
list(JOIN release_functions "|" alternatives)
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(file ${sources})
  if(file MATCHES "/base/gobject_ptr\\.h$")
    continue()
  endif()
  file(STRINGS "${file}" lines REGEX "(^|[^A-Za-z0-9_])(${alternatives})[ \t]*\\(")
  foreach(line ${lines})
    string(STRIP "${line}" line)
    string(APPEND found "\n  ${file}: ${line}")
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "raw release calls outside base/gobject_ptr.h:${found}")
endif()
