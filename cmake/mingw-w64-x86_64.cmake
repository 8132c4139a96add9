# Cross-building for 64-bit Windows with Debian's MinGW-w64 (posix thread
# model, so that std::thread works): the toolchain of the `windows` preset
# and of the libjpeg-turbo build that it needs.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAVLORA_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAVLORA_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAVLORA_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAVLORA_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAVLORA_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
