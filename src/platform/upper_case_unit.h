// The simple upper case of one UTF-16 unit, as the system's file names
// compare it.
#pragma once

namespace tavlora {

// A unit without an upper case of its own (a surrogate half among them)
// comes back unchanged.
char16_t UpperCaseUnit(char16_t unit);

}  // namespace tavlora
