// The boundary between our C++ code and libjpeg's C code, shared by the JPEG
// reader and writer.
//
// libjpeg reports a fatal error by calling error_exit, which must not return.
// We longjmp from there back to the small C-style function that called into
// libjpeg; that function holds no C++ object with a destructor, so nothing is
// skipped by the jump. It returns false and its C++ caller turns the kept
// message into a JoinError.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>  // jpeglib.h uses FILE and size_t without including them

#include <jpeglib.h>

namespace tavlora {

struct JpegErrorGlue {
    jpeg_error_mgr pub;  // first, so that cinfo->err can be cast back
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The most scans a JPEG file may have. Encoders write about ten (jpegtran
// -progressive: 10 for colour, 6 for grey); every scan is one more pass over
// the whole picture, so a small file repeating a scan thousands of times
// would keep a decoder busy for minutes.
inline constexpr int kMaxJpegScans = 100;

struct JpegScanLimit {
    jpeg_progress_mgr pub;  // first, so that cinfo->progress can be cast back
    int max_scans;
};

// Prepares `glue` and returns the manager to store in cinfo.err. Warnings are
// dropped (a damaged or truncated file still gives what it has); a fatal error
// keeps libjpeg's text in glue->message and jumps to glue->jump, which the
// caller must have set with setjmp before calling into libjpeg.
jpeg_error_mgr* InitJpegErrorGlue(JpegErrorGlue* glue);

// Installs `limit` as the progress monitor of `cinfo`, whose cinfo.err is a
// JpegErrorGlue's: once libjpeg meets scan max_scans + 1 it fails as on a
// fatal error, with "the picture has more than N scans ..." in
// glue->message. `limit` must outlive the decoding. Calls into no libjpeg
// function: for any decompress context (the decoder's, a transcoder's).
void LimitJpegScans(j_decompress_ptr cinfo, JpegScanLimit* limit, int max_scans = kMaxJpegScans);

// Creates the compressor `cinfo` writing through `destination` (whose three
// methods the caller has set), with `client_data` for them. Calls into
// libjpeg: the caller has set cinfo->err and the jump target.
void CreateJpegCompressor(j_compress_ptr cinfo, jpeg_destination_mgr* destination, void* client_data);

// The settings of every JPEG output, in this order: width x height RGB rows,
// jpeg_set_defaults, the float DCT, jpeg_set_quality(quality, force_baseline
// TRUE). Calls into libjpeg: the caller has set the jump target.
void SetOutputSettings(j_compress_ptr cinfo, JDIMENSION width, JDIMENSION height, int quality);

// Hands `count` RGB rows, one every `stride` bytes, to libjpeg. Sets the jump
// target itself (it holds no C++ object): false when libjpeg failed, with
// its message in glue->message.
bool WriteJpegRows(JpegErrorGlue* glue, j_compress_ptr cinfo, const std::uint8_t* rows, std::ptrdiff_t stride,
                   std::int32_t count);

// Owns a context that libjpeg points into, so it is neither copied nor
// moved, and hands it to `destroy` when it goes: also when the constructor
// of the object that holds it fails half-way.
template <typename Context, void (*destroy)(Context*)>
struct JpegContextHolder {
    JpegContextHolder() = default;
    ~JpegContextHolder() { destroy(&c); }
    JpegContextHolder(const JpegContextHolder&) = delete;
    JpegContextHolder& operator=(const JpegContextHolder&) = delete;
    Context c;
};

}  // namespace tavlora
