#include "platform/collator.h"

#include <string_view>

namespace tavlora {

namespace {

std::string WithoutWordMarks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text)
        if (c != '-' && c != '\'') out += c;
    return out;
}

}  // namespace

int CompareAsWords(const std::string& a, const std::string& b,
                   const std::function<int(const std::string&, const std::string&)>& compare) {
    const std::string loose_a = WithoutWordMarks(a);
    const std::string loose_b = WithoutWordMarks(b);
    const int loose = compare(loose_a, loose_b);
    if (loose != 0 || (loose_a.size() == a.size() && loose_b.size() == b.size())) return loose;
    // Equal but for the marks: the systems' comparisons disagree on which
    // goes first ("co-op" or "coop"), so one fixed order decides everywhere.
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string CollationLocaleFromEnv(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        if (locale == "C" || locale == "POSIX") return "";
        return locale;
    }
    return "";
}

}  // namespace tavlora
