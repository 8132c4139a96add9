// Names as the windows and tavlora-join show them.
#pragma once

#include <string>
#include <string_view>

namespace tavlora {

// `text` (UTF-8) with what could forge a line or command a terminal written
// as an escape, as `ls -b` does: the C0 controls as \a \b \t \n \v \f \r or
// \xHH, DEL as \x7F, the C1 controls and the line and paragraph separators
// as \u0085, \u2028, \u2029. A backslash becomes \\ where it cannot be a
// path delimiter (POSIX systems), so that every shown text reads back as
// one name. Everything else, broken UTF-8 included, is shown as it is.
std::string ShownText(std::string_view text);

}  // namespace tavlora
