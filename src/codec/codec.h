// The program's text codec: Base64 bit layout over a symbol table of our own,
// with a decoder that never rejects input.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace tavlora {

// The 64 symbols: A-Z, a-z, 0-9, '+' and '/' in the program's own order.
// Position p stands for the six-bit value p. '=' only pads the last group.
inline constexpr std::string_view CodecAlphabet =
    "E50r2X6zpLs1AFZM4tHOV3B9SlYiRGP+/7WI8vbCUakTgdxqmDQnKefuyohjwNcJ";

std::string EncodeText(std::string_view plain);
std::string DecodeText(std::string_view encoded);

// A text kept in encoded form inside the binary. Built by EncodeLiteral at
// compile time, so the plain literal never reaches the object file.
template <std::size_t N>
struct EncodedText {
    std::array<char, N> chars{};
    constexpr std::string_view view() const { return {chars.data(), N}; }
    // Decodes on every call: stored texts are never cached in plain form.
    std::string Decode() const { return DecodeText(view()); }
};

// Length of the encoded form of n bytes.
constexpr std::size_t EncodedLength(std::size_t n) { return 4 * ((n + 2) / 3); }

// Writes the EncodedLength(plain.size()) symbols of `plain` to `out`. Shared by
// the run-time EncodeText and the compile-time EncodeLiteral.
constexpr void EncodeInto(std::string_view plain, char* out) {
    const std::size_t n = plain.size();
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(plain[k])); };
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const unsigned x = byte(i), y = byte(i + 1), z = byte(i + 2);
        *out++ = CodecAlphabet[x >> 2];
        *out++ = CodecAlphabet[((x & 3) << 4) + (y >> 4)];
        *out++ = CodecAlphabet[((y & 15) << 2) + (z >> 6)];
        *out++ = CodecAlphabet[z & 63];
    }
    if (n - i == 2) {
        const unsigned x = byte(i), y = byte(i + 1);
        *out++ = CodecAlphabet[x >> 2];
        *out++ = CodecAlphabet[((x & 3) << 4) + (y >> 4)];
        *out++ = CodecAlphabet[(y & 15) << 2];
        *out++ = '=';
    } else if (n - i == 1) {
        const unsigned x = byte(i);
        *out++ = CodecAlphabet[x >> 2];
        *out++ = CodecAlphabet[(x & 3) << 4];
        *out++ = '=';
        *out++ = '=';
    }
}

template <std::size_t M>
consteval EncodedText<EncodedLength(M - 1)> EncodeLiteral(const char (&plain)[M]) {
    EncodedText<EncodedLength(M - 1)> out{};
    EncodeInto(std::string_view(plain, M - 1), out.chars.data());
    return out;
}

}  // namespace tavlora
