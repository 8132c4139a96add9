// Converting the texts of the window's edits to whole numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tavlora {

// A text that is not a whole number: ends the window's handler and reaches
// its error box ("'abc' is not a valid integer value.").
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const std::string& text);
};

// Decimal digits with an optional leading sign, within the signed 32-bit
// range; nothing else (no blanks, no other bases, no other digits).
std::optional<std::int32_t> ParseWholeNumber(const std::string& text);

// As ParseWholeNumber, but raises ConversionError for anything else.
std::int32_t ToWholeNumber(const std::string& text);

}  // namespace tavlora
