// The ordering rule of the tile list, built on ICU.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "join/join.h"

namespace tavlora {

// The locale whose collation orders names: the first of LC_ALL, LC_COLLATE
// and LANG that is set and not empty, without its ".charset" and
// "@modifier"; "C", "POSIX" and nothing at all give "" (ICU's root order).
// `getenv` is the environment lookup (std::getenv in the program).
std::string CollationLocaleFromEnv(const std::function<const char*(const char*)>& getenv);

// A collator for an ICU locale name ("de_DE", "sv", "" for root): case
// ignored, hyphens and apostrophes passed over unless the names differ only
// there, digits compared as characters.
std::unique_ptr<Collator> MakeCollator(const std::string& locale);

}  // namespace tavlora
