// The compact code in which the progressive output keeps a block's AC
// coefficients until its scans are coded (ProgressiveCoefficients), lossless
// for every value a 16-bit coefficient can hold.
//
// A block is coded as a head byte, the low bytes of its coefficients and,
// rarely, escapes:
// - head: the zig-zag position `last` (0 to 63) of its last nonzero AC
//   coefficient in the low six bits, 0 for a block without any; the top bit
//   set when escapes follow;
// - the low bytes of AC coefficients 1 .. last, in zig-zag order;
// - escapes: a mask of the coefficients whose value is outside -128..127
//   (bit k - 1 for coefficient k, 8 bytes, least significant first), then
//   their high bytes in order.
//
// The zeros after the last nonzero coefficient take no room: most chroma
// blocks of a photo are a head and a few bytes. A luminance block of a photo
// at high quality holds few zeros, each a byte, since a code that packed them
// tighter would cost more to undo on every pass of the scans than the bytes
// it saves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavlora {

// The most bytes a block takes: every AC coefficient escaped.
inline constexpr std::size_t kMaxCodedBlockBytes = 1 + 63 + 8 + 63;

// Decoding reads the 64 bytes from a block's head on, whatever the block's
// length, so that its values are widened in one straight loop: the bytes
// after the block's last one must be readable, whatever they hold.
inline constexpr std::size_t kCodedBlockReadBytes = 64;

// Writes the code of the block `natural` (64 coefficients in natural order,
// as libjpeg quantises them; its DC value is not coded) to `out`, which has
// room for kMaxCodedBlockBytes. Returns the bytes written.
std::size_t EncodeBlock(const std::int16_t* natural, std::uint8_t* out);

// Reads the block coded at `in` (kCodedBlockReadBytes readable) into
// zigzag[1..63], in zig-zag order, and 0 into zigzag[0]. Returns its length.
std::size_t DecodeBlock(const std::uint8_t* in, std::int16_t* zigzag);

// The length of the block coded at `in`.
std::size_t CodedBlockBytes(const std::uint8_t* in);

}  // namespace tavlora
