/*
 * Reads a signed 32-bit number in one pass over the text; the throwing variant wraps the
 * optional-returning parser and raises an error carrying the text when it yields nothing.
 */
#include "app/whole_number.h"

namespace tavlora {

ConversionError::ConversionError(const QString& text)
    : std::runtime_error(QStringLiteral("'%1' is not a valid integer value.").arg(text).toStdString()) {}

std::optional<std::int32_t> ParseWholeNumber(const QString& text) {
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    // Catches an empty text and a lone sign, which would otherwise skip the loop and yield 0.
    if (i == text.size()) {
        return std::nullopt;
    }
    // Accumulated as a magnitude in 64 bits; stops as soon as it leaves the
    // 32-bit range, so long texts cannot overflow it.
    constexpr std::int64_t kLimit = std::int64_t{INT32_MAX} + 1;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - u'0');
        if (magnitude > kLimit) {
            return std::nullopt;
        }
    }
    // The loop lets 2147483648 through because "-2147483648" is valid; without the minus it is one
    // past INT32_MAX.
    if (!negative && magnitude == kLimit) {
        return std::nullopt;
    }
    // Negated while still 64 bits wide, since 2147483648 does not fit before the sign is applied.
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::int32_t ToWholeNumber(const QString& text) {
    if (const auto value = ParseWholeNumber(text)) {
        return *value;
    }
    throw ConversionError(text);
}

}  // namespace tavlora
