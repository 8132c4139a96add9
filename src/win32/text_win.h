// The windows' UTF-8 texts and the system's UTF-16 ones.
#pragma once

#include <string>

#include "platform/wide_text.h"

namespace tavlora::win {

inline std::wstring Wide(const std::string& text) { return WideFromUtf8(text); }
inline std::string Utf8(const std::wstring& text) { return Utf8FromWide(text); }

}  // namespace tavlora::win
