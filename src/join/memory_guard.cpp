#include "join/memory_guard.h"

#include <cstdio>

#include "join/join_error.h"

namespace tavlora {
namespace {

std::string Gigabytes(std::uint64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    return text;
}

}  // namespace

void RequireMemory(std::uint64_t needed, std::uint64_t available, const std::string& path, const std::string& what) {
    if (needed <= available && available - needed >= kMemoryMargin) return;
    throw JoinError(path, "not enough memory for " + what + " (" + Gigabytes(needed) + " needed, " +
                              Gigabytes(available) + " available)");
}

std::uint64_t CoefficientBytes(const JpegInfo& info) {
    const auto blocks = [](std::int32_t side) { return (static_cast<std::uint64_t>(side < 0 ? 0 : side) + 7) / 8; };
    return blocks(info.width) * blocks(info.height) * 64u * 2u * static_cast<std::uint64_t>(info.components);
}

std::uint64_t ProgressiveOutputBytes(std::int32_t width, std::int32_t height) {
    // Whole MCUs of 16 x 16 pixels: four luminance blocks and two chroma blocks.
    const auto mcus = [](std::int32_t side) { return (static_cast<std::uint64_t>(side < 0 ? 0 : side) + 15) / 16; };
    return mcus(width) * mcus(height) * 6u * 64u * 2u;
}

void RequireTileMemory(const JpegInfo& info, std::uint64_t available, const std::string& path) {
    if (!info.progressive) return;
    RequireMemory(CoefficientBytes(info), available, path,
                  "decoding a progressive picture of " + std::to_string(info.width) + " x " +
                      std::to_string(info.height) + " pixels");
}

}  // namespace tavlora
