#include "win32/middle_ellipsis.h"

namespace tavlora::win {
namespace {

int TextWidth(HDC dc, const std::wstring& text) {
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

}  // namespace

std::wstring ShortenedInTheMiddle(HDC dc, const std::wstring& text, int width) {
    if (TextWidth(dc, text) <= width) return text;
    const auto shown = [&text](std::size_t head, std::size_t tail) {
        return text.substr(0, head) + L"..." + text.substr(text.size() - tail);
    };
    const auto fits = [&](std::size_t head, std::size_t tail) { return TextWidth(dc, shown(head, tail)) <= width; };
    // The longest start (or end, or both) that fits, found by halving: the
    // width grows with each character.
    const auto longest = [](std::size_t low, std::size_t high, const auto& fits_with) {
        while (low < high) {
            const std::size_t middle = low + (high - low + 1) / 2;
            if (fits_with(middle)) {
                low = middle;
            } else {
                high = middle - 1;
            }
        }
        return low;
    };
    // The end to keep whole where it can: from the last delimiter on. A text
    // without one keeps as much of its start as of its end.
    const std::size_t last_part = text.find_last_of(L"\\/");
    if (last_part == std::wstring::npos) {
        const std::size_t kept = longest(0, text.size() / 2, [&](std::size_t n) { return fits(n, n); });
        return shown(kept, kept);
    }
    const std::size_t tail = text.size() - last_part;
    if (fits(0, tail)) {
        return shown(longest(0, text.size() - tail, [&](std::size_t head) { return fits(head, tail); }), tail);
    }
    return shown(0, longest(1, tail, [&](std::size_t end) { return fits(0, end); }));
}

}  // namespace tavlora::win
