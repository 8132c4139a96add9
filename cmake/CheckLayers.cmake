# Checks that every folder of src/ includes only its own headers and those of
# the layers below it, so that the arrows between the libraries run one way.
# Run as a test: cmake -DSOURCE_DIR=<project> -P CheckLayers.cmake
# With -DGRAPH=ON it prints which folder includes which instead (the include
# graph, for docs/architecture.md).

cmake_minimum_required(VERSION 3.25)

# Each folder with the folders it may include. "version" is the generated
# tavlora_version.h; the Win32 view's generated pictures come without a
# folder and are not checked.
set(allowed_platform   platform)
set(allowed_codec      codec)
set(allowed_formats    formats platform)
set(allowed_support    support codec platform version)
set(allowed_join       join formats codec platform)
set(allowed_window_logic window_logic support join formats codec platform version)
set(allowed_cli        cli join formats codec platform version)
set(allowed_qt/shared  qt/shared window_logic support join formats codec platform version)
set(allowed_qt/about_window qt/about_window qt/shared window_logic support join formats codec platform version)
set(allowed_qt/main_window  qt/main_window qt/about_window qt/shared window_logic support join formats codec platform version)
set(allowed_win32      win32 window_logic support join formats codec platform version)
set(folders platform codec formats support join window_logic cli qt/shared qt/about_window qt/main_window win32)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(faults "")
foreach(folder IN LISTS folders)
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}/src
       ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  set(reached "")
  foreach(source IN LISTS sources)
    file(STRINGS ${SOURCE_DIR}/src/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      if(header STREQUAL "tavlora_version.h")
        set(target version)
      elseif(header MATCHES "^(qt/[^/]+)/")
        set(target ${CMAKE_MATCH_1})
      elseif(header MATCHES "^([^/]+)/")
        set(target ${CMAKE_MATCH_1})
      else()
        continue()
      endif()
      if(NOT target STREQUAL folder)
        list(APPEND reached ${target})
      endif()
      if(NOT target IN_LIST allowed_${folder})
        string(APPEND faults "  src/${source} includes ${header} (${folder} may not reach ${target})\n")
      endif()
    endforeach()
  endforeach()
  if(GRAPH)
    list(REMOVE_DUPLICATES reached)
    list(SORT reached)
    list(JOIN reached ", " reached_text)
    message("${folder} -> ${reached_text}")
  endif()
endforeach()

if(faults)
  message(FATAL_ERROR "Includes against the layers:\n${faults}")
endif()
