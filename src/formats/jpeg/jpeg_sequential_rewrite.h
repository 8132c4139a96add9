// A progressive JPEG file (or any of several scans) rewritten, without loss,
// as a sequential one of a single scan.
//
// libjpeg decodes a file of several scans by holding every DCT coefficient of
// the picture until its last scan has come: two bytes per sample, far more than
// the compressed file. A join that keeps several progressive tiles open at
// once (a band crosses every tile of its grid row) would hold all their
// coefficients together. Rewritten as a sequential file the same coefficients
// take about the room of the file itself, on disk (a scratch file), and are
// decoded row by row like any baseline tile, so only one coefficient set is
// held, while rewriting. Both files are read and written a buffer at a time.
//
// The rewrite copies the coefficients and quantisation tables as they are
// (libjpeg's jpeg_read_coefficients and jpeg_write_coefficients), so decoding
// it gives the pixels of decoding the progressive file, with one exception:
// libjpeg smooths the blocks of a progressive picture whose scans leave some
// coefficients unknown or coarse (a file cut short, or scans that never
// refine them), which it does not do for a sequential file. Such files are
// not rewritten.
#pragma once

#include <cstdint>
#include <optional>

#include "formats/jpeg/jpeg_reader.h"
#include "platform/file_system.h"

namespace tavlora {

// Writes the single-scan file of the progressive (or several-scan) file
// `file` into `sequential` from its start, whatever it held, and returns its
// length; or nothing when the file has one scan already, when the pixels
// would not be the file's own, or when libjpeg cannot read or rewrite it
// (it ends early, is damaged, has coefficients never or not fully sent, or
// larger than a sequential scan can code): the caller then decodes it as it
// is, which reports a damaged file as it always does. A failure to read
// `file` throws the file's JoinError, one to write `sequential` the scratch
// file's.
std::optional<std::uint64_t> RewriteAsSequential(InputFile& file, ScratchFile& sequential);

// What a rewrite holds: the picture's coefficients (CoefficientBytes), the
// buffers of both files and libjpeg's state on both sides.
std::uint64_t SequentialRewriteBytes(const JpegInfo& info);

}  // namespace tavlora
