// Long folder names shortened in the middle, so that their start and their
// own name stay readable.
#pragma once

#include "win32/wnd.h"

#include <string>

namespace tavlora::win {

// `text` shortened in the middle with "..." to fit `width` pixels in the
// font selected into `dc`: the part after its last '\' or '/' whole and as
// much of its start as fits; where even that part is too wide, its end. A
// text without a delimiter keeps as much of its start as of its end.
std::wstring ShortenedInTheMiddle(HDC dc, const std::wstring& text, int width);

}  // namespace tavlora::win
