// The file formats a joined picture can be written in.
#pragma once

#include <cstdint>

namespace tavlora {

// The numbers are those of the output choice everywhere it is stored or
// handed over as a number: 0 JPEG, 1 BMP.
enum class ImageFormat : std::int32_t { Jpeg = 0, Bmp = 1 };

}  // namespace tavlora
