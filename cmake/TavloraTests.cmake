# One way to register a GoogleTest program with ctest. Natively every test
# case becomes a ctest entry. Under Wine each entry would start Wine anew
# (seconds each), so a cross build registers one entry per program.
function(tavlora_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 ${ARGN})
  endif()
endfunction()
