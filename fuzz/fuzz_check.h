// What every fuzz target shares: the size cap and a check that stops the
// run with a message (a finding), in the fuzzer and in the replay alike.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace tavlora::fuzzing {

// Tiles and texts of real use are far below this; larger inputs only make
// each run slower without reaching new code.
inline constexpr std::size_t kMaxInputBytes = 1 << 20;

[[noreturn]] inline void Violated(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property violated: %s\n", file, line, what);
    std::abort();
}

}  // namespace tavlora::fuzzing

#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::tavlora::fuzzing::Violated(#condition, __FILE__, __LINE__))

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
