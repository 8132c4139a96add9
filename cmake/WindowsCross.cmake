# The Windows build on this Debian machine (the `windows` preset): static
# programs, libjpeg-turbo built for MinGW from Debian's source package, and
# Wine to run the tests.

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
