// What the scans of a JPEG file will cost and leave, found from its markers
// alone (no decoding, one read of the file): how many passes over the
// picture they make, counting the blocks each scan touches, and whether
// every coefficient is sent to its last bit before the end of the image. A
// file with several scans costs a decoder a pass per scan and, cut short,
// keeps all its coefficients until it is decoded.
#pragma once

#include <string>

#include "platform/file_system.h"

namespace tavlora {

// The most passes over its picture a JPEG file may cost. Encoders write
// about 5 (jpegtran -progressive: 10 scans, 5.3 passes for 4:2:0 colour, 6
// for grey); a small file repeating a scan thousands of times would keep a
// decoder busy for minutes.
inline constexpr double kMaxJpegPasses = 20;

struct JpegScanSurvey {
    double passes = 0;      // blocks touched by all scans / blocks of the picture
    bool complete = false;  // every coefficient sent whole, and the end-of-image marker reached
};

// Walks the file's markers. Throws JoinError naming `path` when its scans
// would cost more than kMaxJpegPasses passes; what the walk cannot read (no
// frame, a damaged marker) it leaves to the decoder, as not complete.
JpegScanSurvey SurveyJpegScans(InputFile& file, const std::string& path);

}  // namespace tavlora
