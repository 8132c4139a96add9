# The Windows build on this Debian machine (the `windows` preset): static
# programs, libjpeg-turbo and Little CMS built for MinGW from Debian's source
# packages, and Wine to run the tests.

# Everything static: the programs run with no MinGW DLLs beside them.
add_link_options(-static)

# libjpeg-turbo of the same version as the Linux build's, built once per
# clone and kept under build/ for every Windows build folder.
set(TAVLORA_MINGW_JPEG "${PROJECT_SOURCE_DIR}/build/deps/libjpeg-turbo-mingw" CACHE PATH
    "Where scripts/mingw-libjpeg installs libjpeg-turbo for MinGW")
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/mingw-libjpeg" "${TAVLORA_MINGW_JPEG}"
                RESULT_VARIABLE jpeg_status)
if(NOT jpeg_status EQUAL 0)
  message(FATAL_ERROR "libjpeg-turbo for MinGW could not be built (scripts/mingw-libjpeg)")
endif()
set(JPEG_INCLUDE_DIR "${TAVLORA_MINGW_JPEG}/include" CACHE PATH "" FORCE)
set(JPEG_LIBRARY "${TAVLORA_MINGW_JPEG}/lib/libjpeg.a" CACHE FILEPATH "" FORCE)

# Little CMS 2 of the same version as the Linux build's, built the same way
# from Debian's source package, once per clone.
set(TAVLORA_MINGW_LCMS "${PROJECT_SOURCE_DIR}/build/deps/lcms2-mingw" CACHE PATH
    "Where scripts/mingw-lcms2 installs Little CMS 2 for MinGW")
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/mingw-lcms2" "${TAVLORA_MINGW_LCMS}"
                RESULT_VARIABLE lcms_status)
if(NOT lcms_status EQUAL 0)
  message(FATAL_ERROR "Little CMS 2 for MinGW could not be built (scripts/mingw-lcms2)")
endif()
add_library(LCMS2::LCMS2 STATIC IMPORTED)
set_target_properties(LCMS2::LCMS2 PROPERTIES IMPORTED_LOCATION "${TAVLORA_MINGW_LCMS}/lib/liblcms2.a"
                      INTERFACE_INCLUDE_DIRECTORIES "${TAVLORA_MINGW_LCMS}/include"
                      INTERFACE_COMPILE_DEFINITIONS CMS_NO_REGISTER_KEYWORD)

# Tests and other build-time runs go through Wine with a prefix of this
# build folder.
set(TAVLORA_WINEPREFIX "${CMAKE_BINARY_DIR}/wineprefix")
configure_file("${PROJECT_SOURCE_DIR}/cmake/wine-run.in" "${CMAKE_BINARY_DIR}/wine-run" @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ
                                WORLD_EXECUTE)
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_BINARY_DIR}/wine-run")

# GoogleTest from the sources of Debian's googletest package, built with
# this toolchain; it names its targets GTest::gtest and so on itself. Its
# own code is not held to our warnings.
function(tavlora_add_mingw_googletest)
  set(INSTALL_GTEST OFF)
  set(BUILD_GMOCK ON)
  add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
  foreach(target gtest gtest_main gmock gmock_main)
    target_compile_options(${target} PRIVATE -Wno-error)
  endforeach()
endfunction()
