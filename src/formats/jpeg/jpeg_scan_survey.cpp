/*
 * Reads the file forward once through Cursor, steps from marker to marker and hands the contents
 * of frame and scan headers to Survey. The frame header fixes the components and the block count
 * of the picture. Each scan header then adds the blocks it covers to a running total and lowers
 * the record of the last bit sent for its coefficients. Result turns both into the pass count and
 * the completeness flag. Scans can only be counted after a frame, because their component ids are
 * looked up in it.
 */
#include "formats/jpeg/jpeg_scan_survey.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/join_error.h"

namespace tavlora {
namespace {

// The file read forward in pieces.
class Cursor {
public:
    // Keeps only a reference, so the file must outlive the cursor.
    explicit Cursor(InputFile& file) : file_(file) {}

    // The next byte; false at the end of the file.
    bool Next(std::uint8_t& byte) {
        // Starts true, as the piece is empty and at_ is 0, so the first call loads the first
        // piece.
        if (at_ == piece_.size() && !Fill()) return false;
        byte = piece_[at_++];
        return true;
    }
    // Skips to the next 0xFF byte and takes it; false at the end.
    bool NextMarkerByte() {
        for (;;) {
            if (at_ == piece_.size() && !Fill()) return false;
            // Searches a whole piece at once, so long runs of entropy-coded data are not walked
            // byte by byte.
            const void* hit = std::memchr(piece_.data() + at_, 0xFF, piece_.size() - at_);
            if (hit) {
                at_ = static_cast<std::size_t>(static_cast<const std::uint8_t*>(hit) - piece_.data()) + 1;
                return true;
            }
            at_ = piece_.size();
        }
    }
    // Steps over bytes by reading through them piece by piece, so a length that runs past the end
    // of the file is noticed and gives false.
    bool Skip(std::uint64_t bytes) {
        while (bytes > 0) {
            if (at_ == piece_.size() && !Fill()) return false;
            const std::uint64_t step = std::min<std::uint64_t>(bytes, piece_.size() - at_);
            at_ += static_cast<std::size_t>(step);
            bytes -= step;
        }
        return true;
    }

private:
    static constexpr std::size_t kPieceBytes = 256 * 1024;

    bool Fill() {
        piece_.resize(kPieceBytes);
        const std::size_t got = file_.ReadAt(offset_, piece_.data(), piece_.size());
        // The last piece is cut to what was read, and at the end of the file it becomes empty, so
        // that at_ == piece_.size() still means that nothing is left.
        piece_.resize(got);
        offset_ += got;
        at_ = 0;
        return got > 0;
    }

    InputFile& file_;
    std::uint64_t offset_ = 0;
    std::vector<std::uint8_t> piece_;
    std::size_t at_ = 0;
};

struct Component {
    int id = 0, h = 1, v = 1;
    // The lowest bit sent so far of each coefficient; 255: none sent.
    std::array<std::uint8_t, 64> low_bit;
};

std::uint64_t Ceil(std::uint64_t a, std::uint64_t b) { return (a + b - 1) / b; }

class Survey {
public:
    Survey(InputFile& file, std::string path) : in_(file), path_(std::move(path)) {}

    // Returns early with an incomplete result wherever the walk cannot go on. A file that does not
    // start with FF D8 gives zero passes. Only the end-of-image marker leads to Result(true).
    JpegScanSurvey Run() {
        std::uint8_t a = 0, b = 0;
        if (!in_.Next(a) || !in_.Next(b) || a != 0xFF || b != 0xD8) return {};
        std::uint8_t marker = 0;
        if (!NextMarker(marker)) return Result(false);
        for (;;) {
            if (marker == 0xD9) return Result(true);
            // These markers stand alone with no length field, so reading a segment here would take
            // the following bytes for a length.
            if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
                if (!NextMarker(marker)) return Result(false);
                continue;
            }
            std::vector<std::uint8_t> segment;
            if (!ReadSegment(marker, segment)) return Result(false);
            // C4, C8 and CC lie in the range of the frame markers but do not start a frame.
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame && !Frame(segment)) return Result(false);
            if (marker == 0xDA) {
                if (!Scan(segment)) return Result(false);
                // The entropy-coded data runs to the next marker that is not
                // a stuffed byte or a restart.
                if (!NextMarkerAfterData(marker)) return Result(false);
                // The marker that ended the data is already in hand; reading another here would
                // lose it.
                continue;
            }
            if (!NextMarker(marker)) return Result(false);
        }
    }

private:
    // The segment after `marker`, whose length field is only kept when it
    // may matter (a frame or a scan header); the rest is skipped.
    bool ReadSegment(std::uint8_t marker, std::vector<std::uint8_t>& segment) {
        std::uint8_t hi = 0, lo = 0;
        if (!in_.Next(hi) || !in_.Next(lo)) return false;
        const std::uint32_t length = (hi << 8) | lo;
        // The length counts its own two bytes. A frame of three components has length 17, which
        // leaves 15 bytes: 6 fixed ones and 3 per component.
        if (length < 2) return false;
        const bool keep = marker == 0xDA || (marker >= 0xC0 && marker <= 0xCF);
        if (!keep) return in_.Skip(length - 2);
        segment.resize(length - 2);
        for (std::uint8_t& byte : segment)
            if (!in_.Next(byte)) return false;
        return true;
    }

    // Finds the next FF followed by something other than 00 or FF. FF 00 is a data byte and
    // restarts the search, while FF FF D9 gives D9.
    bool NextMarker(std::uint8_t& marker) {
        std::uint8_t byte = 0;
        // Markers may be preceded by fill bytes 0xFF.
        do {
            if (!in_.NextMarkerByte()) return false;
            do {
                if (!in_.Next(byte)) return false;
            } while (byte == 0xFF);
        } while (byte == 0x00);
        marker = byte;
        return true;
    }

    bool NextMarkerAfterData(std::uint8_t& marker) {
        for (;;) {
            if (!NextMarker(marker)) return false;
            if (marker < 0xD0 || marker > 0xD7) return true;
        }
    }

    // Takes the height from bytes 1 and 2, the width from 3 and 4, then three bytes per component
    // from byte 6, of which the id and the sampling factors are used.
    bool Frame(const std::vector<std::uint8_t>& s) {
        if (s.size() < 6) return false;
        height_ = (s[1] << 8) | s[2];
        width_ = (s[3] << 8) | s[4];
        const std::size_t count = s[5];
        if (s.size() < 6 + 3 * count || count == 0) return false;
        components_.assign(count, {});
        for (std::size_t i = 0; i < count; ++i) {
            Component& c = components_[i];
            c.id = s[6 + 3 * i];
            // The sampling byte holds the horizontal factor in its high half and the vertical one
            // in its low half: 0x21 gives h = 2, v = 1. A factor of 0 counts as 1.
            c.h = std::max(1, s[7 + 3 * i] >> 4);
            c.v = std::max(1, s[7 + 3 * i] & 15);
            c.low_bit.fill(255);
            max_h_ = std::max(max_h_, c.h);
            max_v_ = std::max(max_v_, c.v);
        }
        // Needs its own loop, because Blocks divides by the largest factors, known only once every
        // component is read.
        for (const Component& c : components_) picture_blocks_ += Blocks(c);
        return true;
    }

    // The blocks of a component alone, as a scan of it alone touches them.
    std::uint64_t Blocks(const Component& c) const {
        // For a picture 100 pixels wide and a component with h = 1 where the largest is 2, w is
        // 50, which takes 7 blocks. A height of 0 counts as one row.
        const std::uint64_t w = Ceil(static_cast<std::uint64_t>(width_) * c.h, max_h_);
        const std::uint64_t h = Ceil(static_cast<std::uint64_t>(std::max(height_, 1)) * c.v, max_v_);
        return Ceil(w, 8) * Ceil(h, 8);
    }

    // Adds one scan to the totals. The header holds the component count, an id and a table byte
    // for each, then the first and last coefficient and a byte whose low half is the lowest bit
    // sent.
    bool Scan(const std::vector<std::uint8_t>& s) {
        if (components_.empty() || s.empty()) return false;
        const std::size_t count = s[0];
        if (count == 0 || s.size() < 1 + 2 * count + 3) return false;
        // The last index is held to 63, which keeps the loop below inside low_bit; a first index
        // beyond it makes the loop do nothing.
        const int first = s[1 + 2 * count], last = std::min(63, static_cast<int>(s[2 + 2 * count]));
        const int low = s[3 + 2 * count] & 15;
        std::uint64_t blocks = 0;
        const std::uint64_t mcus = Ceil(width_, 8ull * max_h_) * Ceil(std::max(height_, 1), 8ull * max_v_);
        for (std::size_t i = 0; i < count; ++i) {
            const int id = s[1 + 2 * i];
            const auto c = std::find_if(components_.begin(), components_.end(),
                                        [id](const Component& k) { return k.id == id; });
            if (c == components_.end()) return false;
            // A scan of several components codes whole MCUs, padding included. At 100 x 100 in
            // 4:2:0 that is 7 x 7 MCUs of 6 blocks, 294 in all, against 169 + 49 + 49 = 267 for
            // the components alone, so one such scan counts as about 1.1 passes.
            blocks += count == 1 ? Blocks(*c) : mcus * static_cast<std::uint64_t>(c->h * c->v);
            // The minimum is kept, so a first scan down to bit 1 and a refinement down to bit 0
            // leave 0, which Result reads as fully sent.
            for (int k = first; k <= last; ++k)
                c->low_bit[static_cast<std::size_t>(k)] =
                    std::min(c->low_bit[static_cast<std::size_t>(k)], static_cast<std::uint8_t>(low));
        }
        touched_ += blocks;
        // Checked at every scan header, before that scan's data is walked, so a file over the
        // limit is refused without reading the rest. The maximum with 1 avoids a division by zero
        // when the picture has no blocks.
        const double passes = static_cast<double>(touched_) / static_cast<double>(std::max<std::uint64_t>(picture_blocks_, 1));
        if (passes > kMaxJpegPasses) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "its scans pass over the picture more than %g times (encoders write about 5), refused as "
                          "too costly to decode",
                          kMaxJpegPasses);
            throw JoinError(path_, text);
        }
        return true;
    }

    JpegScanSurvey Result(bool end_of_image) const {
        JpegScanSurvey survey;
        survey.passes = static_cast<double>(touched_) / static_cast<double>(std::max<std::uint64_t>(picture_blocks_, 1));
        // A coefficient that no scan sent still holds 255 and so counts as incomplete, as does a
        // file with no frame.
        survey.complete = end_of_image && !components_.empty() &&
                          std::all_of(components_.begin(), components_.end(), [](const Component& c) {
                              return std::all_of(c.low_bit.begin(), c.low_bit.end(), [](std::uint8_t b) { return b == 0; });
                          });
        return survey;
    }

    Cursor in_;
    std::string path_;
    int width_ = 0, height_ = 0, max_h_ = 1, max_v_ = 1;
    std::vector<Component> components_;
    std::uint64_t picture_blocks_ = 0;
    std::uint64_t touched_ = 0;
};

}  // namespace

JpegScanSurvey SurveyJpegScans(InputFile& file, const std::string& path) { return Survey(file, path).Run(); }

}  // namespace tavlora
