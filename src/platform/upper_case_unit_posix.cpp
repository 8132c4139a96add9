#include "platform/upper_case_unit.h"

#include <unicode/uchar.h>

namespace tavlora {

char16_t UpperCaseUnit(char16_t unit) {
    const UChar32 upper = u_toupper(unit);
    // A single unit keeps to the basic plane; ICU maps none out of it.
    return upper <= 0xFFFF ? static_cast<char16_t>(upper) : unit;
}

}  // namespace tavlora
