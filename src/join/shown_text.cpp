#include "join/shown_text.h"

#include <cstdio>

#include "platform/path_syntax.h"

namespace tavlora {

namespace {

std::string Hex(const char* format, unsigned value) {
    char text[8];
    std::snprintf(text, sizeof text, format, value);
    return text;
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
        } else if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            shown += Hex("\\u%04X", static_cast<unsigned char>(text[++i]));
        } else if (text.substr(i, 3) == "\xE2\x80\xA8" || text.substr(i, 3) == "\xE2\x80\xA9") {
            shown += Hex("\\u%04X", text[i + 2] == '\xA8' ? 0x2028u : 0x2029u);
            i += 2;
        } else {
            shown += text[i];
        }
    }
    return shown;
}

}  // namespace tavlora
