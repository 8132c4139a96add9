#include "join/shown_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "platform/path_syntax.h"

namespace tavlora {

namespace {

std::string Hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The code point that the well-formed two- or three-byte UTF-8 sequence at
// `at` encodes, and the sequence's length; nothing for anything else. Every
// character escaped beyond ASCII lies in that range.
std::optional<std::pair<char32_t, std::size_t>> TwoOrThreeByteCharacter(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead >= 0xC2 && lead <= 0xDF && at + 1 < text.size() && IsContinuation(text[at + 1])) {
        return std::pair{static_cast<char32_t>((lead & 0x1F) << 6 | (text[at + 1] & 0x3F)), std::size_t{2}};
    }
    if (lead >= 0xE0 && lead <= 0xEF && at + 2 < text.size() && IsContinuation(text[at + 1]) &&
        IsContinuation(text[at + 2])) {
        const auto code = static_cast<char32_t>((lead & 0x0F) << 12 | (text[at + 1] & 0x3F) << 6 | (text[at + 2] & 0x3F));
        // An overlong form is no character; a display shows it as a
        // replacement mark.
        if (code >= 0x800) return std::pair{code, std::size_t{3}};
    }
    return std::nullopt;
}

// The C1 controls, which a terminal obeys as commands; the line and
// paragraph separators, which start a line; and Unicode's bidirectional
// controls (its Bidi_Control property), which reorder what follows them, so
// that a name could show reversed or another name's words in its place.
bool IsEscapedCharacter(char32_t code) {
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || code == 0x200E || code == 0x200F ||
           code == 0x2028 || code == 0x2029 || (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string ShownText(std::string_view text) {
    static constexpr std::string_view kNamedEscapes = "abtnvfr";
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x07 && byte <= 0x0D) {
            shown += '\\';
            shown += kNamedEscapes[byte - 0x07];
        } else if (byte < 0x20 || byte == 0x7F) {
            shown += Hex("\\x%02X", byte);
        } else if (byte == '\\' && kPathDelimiter != '\\') {
            shown += "\\\\";
        } else if (const auto character = byte >= 0x80 ? TwoOrThreeByteCharacter(text, i) : std::nullopt;
                   character && IsEscapedCharacter(character->first)) {
            shown += Hex("\\u%04X", static_cast<unsigned>(character->first));
            i += character->second - 1;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace tavlora
