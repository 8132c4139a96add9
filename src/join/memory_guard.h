// Checks made before a large allocation, so that a join the machine cannot
// hold fails with a message instead of through the out-of-memory killer.
#pragma once

#include <cstdint>
#include <string>

#include "join/jpeg_reader.h"

namespace tavlora {

// Above any large buffer a join needs room for the decoders, the encoder and
// the program itself.
inline constexpr std::uint64_t kMemoryMargin = 64ull << 20;

// Throws JoinError(path, "not enough memory for <what> (X GB needed, Y GB
// available)") unless `needed` bytes leave at least kMemoryMargin of
// `available`.
void RequireMemory(std::uint64_t needed, std::uint64_t available, const std::string& path, const std::string& what);

// An upper bound of what libjpeg holds for a progressive file, which it
// buffers whole as DCT coefficients: 2 bytes per sample, every component at
// full size, rounded up to whole 8 x 8 blocks.
std::uint64_t CoefficientBytes(const JpegInfo& info);

// What libjpeg holds to write a progressive picture of width x height pixels
// (4:2:0): the coefficients of every block, 2 bytes each.
std::uint64_t ProgressiveOutputBytes(std::int32_t width, std::int32_t height);

// For a progressive tile: fails unless its coefficients fit in `available`.
// Baseline tiles are decoded a few rows at a time and pass.
void RequireTileMemory(const JpegInfo& info, std::uint64_t available, const std::string& path);

}  // namespace tavlora
