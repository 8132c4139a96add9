#include "support/win_text.h"

#include <windows.h>

#include <climits>

namespace tavlora {

// Invalid sequences become U+FFFD rather than failing: a name or an address
// that cannot be converted exactly should still show what it can.
std::wstring WideFromUtf8(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8FromWide(const wchar_t* text, std::size_t length) {
    if (length == 0 || length > INT_MAX) return {};
    const int wide_length = static_cast<int>(length);
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text, wide_length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed), '\0');
    if (needed > 0) WideCharToMultiByte(CP_UTF8, 0, text, wide_length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

}  // namespace tavlora
