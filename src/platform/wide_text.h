// Our text is UTF-8 everywhere; the Windows API speaks UTF-16. These two
// convert at that boundary and nowhere else (Windows builds only).
#pragma once

#include <string>
#include <string_view>

namespace tavlora {

// Invalid sequences become U+FFFD rather than failing: a name or an address
// that cannot be converted exactly should still show what it can.
std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace tavlora
