/*
 * Orders names through ICU, with the word-sort rule laid over it. The constructor sets up a
 * collator for one locale; Compare passes CompareUtf8 to CompareAsWords as a callback, which
 * receives the names with their marks already removed. UserCollator keeps one such object, built
 * from the environment on first use.
 */
#include <unicode/coll.h>
#include <unicode/locid.h>

#include <cstdlib>

#include "platform/collator.h"
#include "platform/join_error.h"

namespace tavlora {

namespace {

class IcuCollator : public Collator {
public:
    explicit IcuCollator(const std::string& locale) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::Locale where = locale.empty() ? icu::Locale::getRoot() : icu::Locale(locale.c_str());
        collator_.reset(icu::Collator::createInstance(where, status));
        if (U_FAILURE(status) || !collator_)
            throw JoinError("", "no collation for locale \"" + locale + "\": " + u_errorName(status));
        // Secondary strength: accents count, case does not.
        collator_->setStrength(icu::Collator::SECONDARY);
        // With numeric collation off, digits compare one by one, so "tile10" sorts before "tile9".
        collator_->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_OFF, status);
        if (U_FAILURE(status))
            throw JoinError("", "cannot set up the collation for \"" + locale + "\": " + u_errorName(status));
    }

    int Compare(const std::string& a, const std::string& b) const override {
        return CompareAsWords(a, b, [this](const std::string& x, const std::string& y) { return CompareUtf8(x, y); });
    }

private:
    int CompareUtf8(const std::string& a, const std::string& b) const {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult r = collator_->compareUTF8(a, b, status);
        if (U_FAILURE(status)) throw JoinError(a, std::string("cannot compare names: ") + u_errorName(status));
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    }

    std::unique_ptr<icu::Collator> collator_;
};

}  // namespace

std::unique_ptr<Collator> MakeCollator(const std::string& locale) { return std::make_unique<IcuCollator>(locale); }

const Collator& UserCollator() {
    // Built once even when several threads arrive together; if MakeCollator throws, the next call
    // tries again.
    static const std::unique_ptr<Collator> collator =
        MakeCollator(CollationLocaleFromEnv([](const char* name) { return std::getenv(name); }));
    return *collator;
}

}  // namespace tavlora
