// DecodeText takes any bytes and never fails; EncodeText's output always
// decodes back to its input.
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > tavlora::fuzzing::kMaxInputBytes) return 0;
    const std::string_view input(reinterpret_cast<const char*>(data), size);

    const std::string decoded = tavlora::DecodeText(input);
    // One to three bytes per complete group of four; a "=" in the third or
    // fourth place drops one byte each, a short tail gives nothing.
    std::size_t expected = 0;
    for (std::size_t g = 0; g + 4 <= size; g += 4) expected += 1 + (input[g + 2] != '=') + (input[g + 3] != '=');
    FUZZ_CHECK(decoded.size() == expected);

    const std::string encoded = tavlora::EncodeText(input);
    FUZZ_CHECK(encoded.size() == 4 * ((size + 2) / 3));
    FUZZ_CHECK(tavlora::DecodeText(encoded) == input);
    return 0;
}
