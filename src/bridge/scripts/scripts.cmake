# The page scripts are real .js files; the build turns them into C++ data
# (a generated source of the bridge library) so the executable carries them
# without reading anything at run time.
file(GLOB brelq_page_script_files CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.js)
list(SORT brelq_page_script_files)
string(REPLACE ";" "|" brelq_page_script_list "${brelq_page_script_files}")

set(brelq_page_script_data ${CMAKE_CURRENT_BINARY_DIR}/page_script_data.cpp)
add_custom_command(
  OUTPUT ${brelq_page_script_data}
  COMMAND ${CMAKE_COMMAND}
          -DOUTPUT=${brelq_page_script_data}
          -DINPUTS=${brelq_page_script_list}
          -P ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake
  DEPENDS ${brelq_page_script_files} ${CMAKE_CURRENT_LIST_DIR}/embed_scripts.cmake
  COMMENT "Embedding the page scripts"
  VERBATIM)
target_sources(brelq_bridge PRIVATE ${brelq_page_script_data})
