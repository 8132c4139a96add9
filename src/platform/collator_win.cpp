#include <windows.h>

#include "platform/collator.h"
#include "platform/join_error.h"
#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace tavlora {

namespace {

// CompareStringEx with NORM_IGNORECASE and nothing else: accents count, and
// digits are characters (SORT_DIGITSASNUMBERS is not given). The word sort's
// passing over hyphens and apostrophes is CompareAsWords's.
class SystemCollator : public Collator {
public:
    // nullptr: the user's default locale.
    explicit SystemCollator(const wchar_t* locale) : locale_(locale) {}
    explicit SystemCollator(std::wstring name) : name_(std::move(name)), locale_(name_.c_str()) {
        if (!IsValidLocaleName(locale_))
            throw JoinError("", "no collation for locale \"" + Utf8FromWide(name_) + "\"");
    }

    int Compare(const std::string& a, const std::string& b) const override {
        return CompareAsWords(a, b, [this](const std::string& x, const std::string& y) { return CompareWide(x, y); });
    }

private:
    int CompareWide(const std::string& a, const std::string& b) const {
        const std::wstring wide_a = WideFromUtf8(a);
        const std::wstring wide_b = WideFromUtf8(b);
        const int r = CompareStringEx(locale_, NORM_IGNORECASE, wide_a.c_str(), static_cast<int>(wide_a.size()),
                                      wide_b.c_str(), static_cast<int>(wide_b.size()), nullptr, nullptr, 0);
        if (r == 0) throw JoinError(a, "cannot compare names: " + SystemErrorText(LastSystemError()));
        return r == CSTR_LESS_THAN ? -1 : (r == CSTR_GREATER_THAN ? 1 : 0);
    }

    std::wstring name_;
    const wchar_t* locale_;
};

}  // namespace

std::unique_ptr<Collator> MakeCollator(const std::string& locale) {
    // Windows writes "de-DE" where POSIX writes "de_DE"; the empty name is
    // the invariant locale, as ICU's root is elsewhere.
    std::wstring name = WideFromUtf8(locale);
    for (wchar_t& c : name)
        if (c == L'_') c = L'-';
    if (name.empty()) return std::make_unique<SystemCollator>(static_cast<const wchar_t*>(LOCALE_NAME_INVARIANT));
    return std::make_unique<SystemCollator>(std::move(name));
}

const Collator& UserCollator() {
    static const SystemCollator collator(static_cast<const wchar_t*>(LOCALE_NAME_USER_DEFAULT));
    return collator;
}

}  // namespace tavlora
