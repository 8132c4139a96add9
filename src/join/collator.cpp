/*
 * Takes the locale name from the environment, where the first variable with a value decides, even
 * when it is C.
 */
#include "join/collator.h"

namespace tavlora {

std::string CollationLocaleFromEnv(const std::function<const char*(const char*)>& getenv) {
    for (const char* name : {"LC_ALL", "LC_COLLATE", "LANG"}) {
        const char* value = getenv(name);
        if (!value || !*value) continue;
        std::string locale(value);
        locale = locale.substr(0, locale.find_first_of(".@"));
        // The suffix is already cut, so C.UTF-8 counts too.
        if (locale == "C" || locale == "POSIX") return "";
        return locale;
    }
    return "";
}

}  // namespace tavlora
