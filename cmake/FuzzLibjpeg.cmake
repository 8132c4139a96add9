# The fuzz preset links libjpeg-turbo built with the sanitizers and
# libFuzzer's coverage (scripts/fuzz-libjpeg), from the source of the
# version installed here, so that the fuzz targets reach into libjpeg's own
# code. Built once per clone and kept under build/.
set(TAVLORA_FUZZ_JPEG "${PROJECT_SOURCE_DIR}/build/deps/libjpeg-turbo-fuzz" CACHE PATH
    "Where scripts/fuzz-libjpeg installs the instrumented libjpeg-turbo")
execute_process(COMMAND "${PROJECT_SOURCE_DIR}/scripts/fuzz-libjpeg" "${TAVLORA_FUZZ_JPEG}"
                RESULT_VARIABLE jpeg_status)
if(NOT jpeg_status EQUAL 0)
  message(FATAL_ERROR "the instrumented libjpeg-turbo could not be built (scripts/fuzz-libjpeg)")
endif()
set(JPEG_INCLUDE_DIR "${TAVLORA_FUZZ_JPEG}/include" CACHE PATH "" FORCE)
set(JPEG_LIBRARY "${TAVLORA_FUZZ_JPEG}/lib/libjpeg.a" CACHE FILEPATH "" FORCE)
