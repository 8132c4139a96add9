// Converting the texts of the window's edits to whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include <QString>

namespace tavlora {

// A text that is not a whole number, raised by a handler and shown by the
// window's error box (ends the handler, changes nothing).
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& text);
};

// Decimal digits with an optional leading sign, within the signed 32-bit
// range; nothing else (no blanks, no other bases).
std::optional<std::int32_t> ParseWholeNumber(const QString& text);

// As ParseWholeNumber, but raises ConversionError for anything else.
std::int32_t ToWholeNumber(const QString& text);

}  // namespace tavlora
