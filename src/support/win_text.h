// UTF-8 (our text everywhere) to and from UTF-16 (the Windows API), at the
// API boundary only.
#pragma once

#ifdef _WIN32

#include <string>

namespace tavlora {

std::wstring WideFromUtf8(const std::string& text);
std::string Utf8FromWide(const wchar_t* text, std::size_t length);

}  // namespace tavlora

#endif
