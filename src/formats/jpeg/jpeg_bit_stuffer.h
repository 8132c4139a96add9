// Joins strings of bits into JPEG entropy-coded data: puts them one after
// the other whatever their bit position, stuffs a zero byte after every
// 0xFF as the format asks, and completes the last byte with one bits as
// libjpeg does.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/jpeg/jpeg_band_encoder.h"
#include "platform/byte_sink.h"

namespace tavlora {

class JpegBitStuffer {
public:
    explicit JpegBitStuffer(ByteSink& sink);

    void Append(const BitString& bits);
    // Appends the low `length` bits of `bits`, up to 32.
    void Put(std::uint32_t bits, int length);
    // Completes the last byte with one bits and hands everything to the
    // sink: the data ends here (a marker may follow).
    void Flush();

private:
    void Deliver();

    ByteSink& sink_;
    std::uint64_t acc_ = 0;
    int pending_ = 0;  // bits in acc_ not yet written
    std::vector<std::uint8_t> out_;
    std::size_t used_ = 0;
};

}  // namespace tavlora
