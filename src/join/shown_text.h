// Names as the windows and tavlora-join show them.
#pragma once

#include <string>
#include <string_view>

namespace tavlora {

// `text` (UTF-8) with what could forge a line, command a terminal or reorder
// what is shown written as an escape, as `ls -b` does: the C0 controls as
// \a \b \t \n \v \f \r or \xHH, DEL as \x7F; the C1 controls, the line and
// paragraph separators and the bidirectional controls (U+061C, U+200E,
// U+200F, U+202A to U+202E, U+2066 to U+2069: they can show a name reversed)
// as \uHHHH. A backslash becomes \\ where it cannot be a path delimiter
// (POSIX systems), so that every shown text reads back as one name.
// Everything else, broken UTF-8 included, is shown as it is.
// Every name and cause that the windows and tavlora-join show passes here.
std::string ShownText(std::string_view text);

}  // namespace tavlora
