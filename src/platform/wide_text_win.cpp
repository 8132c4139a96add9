/*
 * Converts between UTF-8 and UTF-16 in two passes: the first call, given no buffer, only counts
 * the units, and the second fills a string of that size.
 */
#include <windows.h>

#include <climits>

#include "platform/wide_text.h"

namespace tavlora {

std::wstring WideFromUtf8(std::string_view text) {
    // The system call takes its length as an int and fails on 0, so empty text and text beyond
    // INT_MAX both give an empty result.
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(needed > 0 ? needed : 0), L'\0');
    if (needed > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), needed);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty() || text.size() > INT_MAX) return {};
    const int length = static_cast<int>(text.size());
    const int needed = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) WideCharToMultiByte(CP_UTF8, 0, text.data(), length, utf8.data(), needed, nullptr, nullptr);
    return utf8;
}

}  // namespace tavlora
