/*
 * Upper-cases one unit in place; the explicit length of 1 needs no terminator.
 */
#include "platform/upper_case_unit.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace tavlora {

char16_t UpperCaseUnit(char16_t unit) {
    wchar_t buffer[1] = {static_cast<wchar_t>(unit)};
    CharUpperBuffW(buffer, 1);
    return static_cast<char16_t>(buffer[0]);
}

}  // namespace tavlora
