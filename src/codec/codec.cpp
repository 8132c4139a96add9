#include "codec/codec.h"

#include <cstdint>

namespace tavlora {

std::string EncodeText(std::string_view plain) {
    std::string out(EncodedLength(plain.size()), '\0');
    EncodeInto(plain, out.data());
    return out;
}

namespace {

// Position of c in the table, or -1 for anything else ('=' included).
constexpr std::array<std::int8_t, 256> MakeReverseTable() {
    std::array<std::int8_t, 256> table{};
    for (auto& v : table) v = -1;
    for (std::size_t p = 0; p < CodecAlphabet.size(); ++p)
        table[static_cast<unsigned char>(CodecAlphabet[p])] = static_cast<std::int8_t>(p);
    return table;
}
constexpr auto kReverse = MakeReverseTable();

std::int32_t SymbolValue(char c) { return kReverse[static_cast<unsigned char>(c)]; }

// Division that truncates toward zero and a remainder with the dividend's sign
// are exactly what C++ gives for signed integers; a symbol outside the table
// (-1) is carried through the arithmetic on purpose and only the low eight
// bits of each result are kept.
char LowByte(std::int32_t v) { return static_cast<char>(static_cast<std::uint8_t>(v & 0xFF)); }

}  // namespace

std::string DecodeText(std::string_view encoded) {
    std::string out;
    const std::size_t groups = encoded.size() / 4;
    out.reserve(groups * 3);
    for (std::size_t g = 0; g < groups; ++g) {
        const char* s = encoded.data() + 4 * g;
        const std::int32_t a = SymbolValue(s[0]);
        const std::int32_t b = SymbolValue(s[1]);
        const bool second = s[2] != '=';
        const bool third = s[3] != '=';
        const std::int32_t c = second ? SymbolValue(s[2]) : 0;
        const std::int32_t d = third ? SymbolValue(s[3]) : 0;
        out += LowByte(4 * a + b / 16);
        if (second) out += LowByte((b % 16) * 16 + c / 4);
        if (third) out += LowByte((c % 4) * 64 + d);
    }
    return out;
}

}  // namespace tavlora
