// The ordering rule of the tile list: ICU on POSIX systems, the system's own
// locale comparison (CompareStringEx) on Windows.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace tavlora {

// Locale-aware, case-insensitive comparison of two UTF-8 texts (<0, 0, >0).
class Collator {
public:
    virtual ~Collator() = default;
    virtual int Compare(const std::string& a, const std::string& b) const = 0;
};
// The user's locale (LC_ALL / LC_COLLATE / LANG on POSIX systems, the user's
// default locale on Windows), case ignored, hyphens and apostrophes passed
// over at the first level, digits compared as characters.
const Collator& UserCollator();


// The locale whose collation orders names on POSIX systems: the first of
// LC_ALL, LC_COLLATE and LANG that is set and not empty, without its
// ".charset" and "@modifier"; "C", "POSIX" and nothing at all give "" (the
// root order). `getenv` is the environment lookup (std::getenv in the program).
std::string CollationLocaleFromEnv(const std::function<const char*(const char*)>& getenv);

// Orders like a word sort over `compare` (a locale comparison of two UTF-8
// names): hyphens and apostrophes are passed over, so "co-op" sorts next to
// "coop"; names equal but for them go in byte order ("co-op" first). Not
// every system's own comparison does this (Wine's does not), so both systems
// apply it alike.
int CompareAsWords(const std::string& a, const std::string& b,
                   const std::function<int(const std::string&, const std::string&)>& compare);

// A collator for a locale name ("de_DE", "sv", "" for the root order, which
// is ICU's root on POSIX systems and the invariant locale on Windows): case
// ignored, hyphens and apostrophes passed over unless the names differ only
// there, accents counted, digits compared as characters. Throws JoinError for
// a locale the system does not know.
std::unique_ptr<Collator> MakeCollator(const std::string& locale);

}  // namespace tavlora
