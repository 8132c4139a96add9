// Whole joins over damaged folders and destinations on the real disk: each
// gives its documented result or a JoinError naming the file and the cause,
// and neither leaves a new file behind nor touches an existing output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <span>

#include "canvas_join.h"
#include "expect_join_error.h"
#include "fake_file_system.h"
#include "formats/jpeg/jpeg_reader.h"
#include "join/join.h"
#include "jpeg_segments.h"
#include "platform/collator.h"
#include "platform/join_error.h"
#include "test_images.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::HasSubstr;
namespace fsys = std::filesystem;
namespace ti = tavlora::testimages;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::int32_t kSide = 16;  // every good tile is kSide x kSide

Bytes GoodJpeg(int k) { return JpegBytes(Solid(kSide, kSide, static_cast<std::uint8_t>(40 * k), 90, 200)); }
Bytes GoodBmp(int k) { return BmpBytes(Solid(kSide, kSide, static_cast<std::uint8_t>(40 * k), 90, 200)); }

// Where the scan data of a JPEG file begins (after the SOS segment).
std::size_t ScanDataStart(const Bytes& jpeg) { return FindSegment(jpeg, 0xDA).data; }

// A JPEG tile with real scan data worth cutting or damaging.
Bytes DetailedJpeg() { return ti::EncodeJpeg(ti::MakeGradient(64, 64, 5)); }

Bytes Cut(Bytes bytes, std::size_t size) {
    bytes.resize(size);
    return bytes;
}

Bytes Patched32(Bytes bytes, std::size_t offset, std::uint32_t value) {
    ti::Put32(bytes, offset, value);
    return bytes;
}

// A picture with two colours, so that colour-table variants stay small.
RgbImage TwoColours(std::int32_t side = kSide) {
    RgbImage image = Solid(side, side, 10, 20, 30);
    for (std::size_t i = 0; i < image.pixels.size(); i += 9) image.pixels[i] = 250;
    return image;
}

// An 8-bit run-length BMP of width x height with a two-entry colour table
// and the given run-length data.
Bytes Rle8Bmp(std::int32_t width, std::int32_t height, const Bytes& runs) {
    Bytes b(14 + 40 + 8);
    b[0] = 'B';
    b[1] = 'M';
    ti::Put32(b, 2, static_cast<std::uint32_t>(b.size() + runs.size()));
    ti::Put32(b, 10, static_cast<std::uint32_t>(b.size()));
    ti::Put32(b, 14, 40);
    ti::Put32(b, 18, static_cast<std::uint32_t>(width));
    ti::Put32(b, 22, static_cast<std::uint32_t>(height));
    ti::Put16(b, 26, 1);
    ti::Put16(b, 28, 8);
    ti::Put32(b, 30, 1);  // RLE8
    ti::Put32(b, 34, static_cast<std::uint32_t>(runs.size()));
    ti::Put32(b, 46, 2);
    b[54 + 4] = b[54 + 5] = b[54 + 6] = 255;  // entry 1 white, entry 0 black
    b.insert(b.end(), runs.begin(), runs.end());
    return b;
}

// Offsets of the 40-byte information header's fields.
constexpr std::size_t kPixelOffset = 10;
constexpr std::size_t kFileSize = 2;
constexpr std::size_t kHeight = 22;
constexpr std::size_t kImageSize = 34;
constexpr std::size_t kColoursUsed = 46;
constexpr std::size_t kRedMask = 54;
constexpr std::size_t kGreenMask = 58;

Bytes BitFieldBmp() {
    return ti::EncodeBmp(Solid(kSide, kSide, 1, 2, 3), {.bits = 32,
                                                        .compression = ti::BmpCompression::BitFields,
                                                        .masks = {0xFF0000, 0xFF00, 0xFF, 0}});
}

// Whether the permission bits can keep this process from reading a file; not
// for root, which reads and writes regardless of them.
bool PermissionsBind() {
    static const bool bind = [] {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-perm-XXXXXX").string();
        const int fd = mkstemp(pattern.data());
        if (fd < 0) return false;
        close(fd);
        chmod(pattern.c_str(), 0);
        const int again = open(pattern.c_str(), O_RDONLY);
        if (again >= 0) close(again);
        unlink(pattern.c_str());
        return again < 0;
    }();
    return bind;
}

// One test folder: the input folder in/, the output's folder out/ and the
// output name, all below a fresh temporary root.
struct Scene {
    fsys::path root;
    fsys::path in;
    fsys::path output;

    void Put(const std::string& name, const Bytes& bytes) const {
        std::ofstream(in / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

enum class Tiles { Jpeg, Bmp };

struct Case {
    const char* name;
    Tiles tiles;  // a..d of this kind are put first, then `spoil` runs
    std::function<void(Scene&)> spoil;
    // Without a failure: the result. With one: the file it names, relative
    // to the root, and a part of its cause.
    JoinResult result;
    const char* failing_file;
    const char* cause;
    std::int32_t cols = 2;
    std::int32_t rows = 2;
    bool needs_binding_permissions = false;
    // Tiles of one size by rows may also go band by band to the output
    // without a canvas; every case runs both ways unless this is set.
    bool canvas_only = false;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr JoinResult kFails = JoinResult::Error;

// In a 2 x 2 grid a and b are read for the size (first row, first column),
// c and d only in the walk.
const Case kCases[] = {
    // --- JPEG tiles
    {"JpegTruncatedInTheScanFirstRow", Tiles::Jpeg,
     [](Scene& s) {
         const Bytes j = DetailedJpeg();
         s.Put("a.jpg", Cut(j, (ScanDataStart(j) + j.size()) / 2));
     },
     JoinResult::Done, nullptr, nullptr},
    {"JpegTruncatedInTheScanLater", Tiles::Jpeg,
     [](Scene& s) {
         const Bytes j = DetailedJpeg();
         s.Put("c.jpg", Cut(j, ScanDataStart(j) + 1));
     },
     JoinResult::Done, nullptr, nullptr},
    {"JpegTruncatedInTheHeaderFirstRow", Tiles::Jpeg, [](Scene& s) { s.Put("a.jpg", Cut(GoodJpeg(1), 30)); },
     kFails, "in/a.jpg", "JPEG decoder"},
    {"JpegTruncatedInTheHeaderLater", Tiles::Jpeg, [](Scene& s) { s.Put("c.jpg", Cut(GoodJpeg(3), 30)); }, kFails,
     "in/c.jpg", "JPEG decoder"},
    {"NotAJpegFirstRow", Tiles::Jpeg, [](Scene& s) { s.Put("b.jpg", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}); },
     kFails, "in/b.jpg", "Not a JPEG file"},
    {"JpegWithACorruptFrameHeaderLater", Tiles::Jpeg,
     [](Scene& s) {
         Bytes j = GoodJpeg(4);
         j[FindSegment(j, 0xC0).start + 4] = 7;  // sample precision
         s.Put("d.jpg", j);
     },
     kFails, "in/d.jpg", "precision"},
    // Damaged entropy-coded data only draws wrong pixels (decoder warnings).
    {"JpegWithGarbledScanDataLater", Tiles::Jpeg,
     [](Scene& s) {
         Bytes j = DetailedJpeg();
         for (std::size_t i = ScanDataStart(j) + 4; i + 40 < j.size(); i += 7) j[i] = 0x55;
         s.Put("c.jpg", j);
     },
     JoinResult::Done, nullptr, nullptr},
    {"JpegClaiming65500SquareFirstRow", Tiles::Jpeg, [](Scene& s) { s.Put("a.jpg", JpegHeaderOnly(65500, 65500)); },
     JoinResult::TooLarge, nullptr, nullptr},
    // Alone it is below the size limit; its canvas needs 12.9 GB, more than
    // the 1 GiB that the joins here may use. (Without a canvas it is joined:
    // 4.3 billion pixels decoded from nothing, too slow for a unit test.)
    {"JpegClaiming65500SquareAlone", Tiles::Jpeg,
     [](Scene& s) {
         for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"}) fsys::remove(s.in / name);
         s.Put("big.jpg", JpegHeaderOnly(65500, 65500));
     },
     kFails, "out/joined.jpg", "not enough memory", 1, 1, false, true},
    {"EmptyJpegFirstRow", Tiles::Jpeg, [](Scene& s) { s.Put("a.jpg", {}); }, kFails, "in/a.jpg",
     "empty file"},
    {"EmptyJpegLater", Tiles::Jpeg, [](Scene& s) { s.Put("d.jpg", {}); }, kFails, "in/d.jpg", "empty file"},
    {"FolderNamedLikeATileIsNoTile", Tiles::Jpeg, [](Scene& s) { fsys::create_directory(s.in / "x.jpg"); }, JoinResult::Done,
     nullptr, nullptr},
    {"FolderNamedLikeATileDoesNotMakeUpTheCount", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.in / "d.jpg");
         fsys::create_directory(s.in / "x.jpg");
     },
     JoinResult::WrongCount, nullptr, nullptr},
    {"LinkLoop", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.in / "d.jpg");
         fsys::create_symlink(s.in / "loop.jpg", s.in / "loop.jpg");
     },
     kFails, "in/loop.jpg", "Too many levels of symbolic links"},
    {"UnreadableFile", Tiles::Jpeg, [](Scene& s) { fsys::permissions(s.in / "c.jpg", fsys::perms::none); }, kFails,
     "in/c.jpg", "Permission denied", 2, 2, true},
    // Opens, but every read fails: unmapped memory of the reading process.
    {"FileWhoseReadFails", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.in / "c.jpg");
         fsys::create_symlink("/proc/self/mem", s.in / "c.jpg");
     },
     kFails, "in/c.jpg", "Input/output error"},
    // Only regular files are pictures: a FIFO would block the open, a device
    // would never end.
    {"FifoFirstRow", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.in / "a.jpg");
         ASSERT_EQ(mkfifo((s.in / "a.jpg").c_str(), 0600), 0);
     },
     kFails, "in/a.jpg", "not a regular file"},
    {"DeviceThroughALinkLater", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.in / "d.jpg");
         fsys::create_symlink("/dev/zero", s.in / "d.jpg");
     },
     kFails, "in/d.jpg", "not a regular file"},
    {"DestinationFolderMissing", Tiles::Jpeg, [](Scene& s) { s.output = s.root / "nowhere" / "joined.jpg"; },
     kFails, "nowhere/joined.jpg", "nowhere does not exist"},
    {"DestinationBelowAFile", Tiles::Jpeg,
     [](Scene& s) {
         std::ofstream(s.root / "out" / "plain") << "a file";
         s.output = s.root / "out" / "plain" / "joined.jpg";
     },
     kFails, "out/plain/joined.jpg", "out/plain is a file, not a folder"},
    {"DestinationIsAFolder", Tiles::Jpeg,
     [](Scene& s) {
         fsys::remove(s.output);
         fsys::create_directory(s.output);
         std::ofstream(s.output / "keep") << "inside";
     },
     kFails, "out/joined.jpg", "is a folder"},
    {"DestinationFolderReadOnly", Tiles::Jpeg,
     [](Scene& s) {
         fsys::permissions(s.root / "out", fsys::perms::owner_read | fsys::perms::owner_exec);
     },
     kFails, "out/joined.jpg", "Permission denied", 2, 2, true},

    // --- BMP tiles (BMP output)
    {"BmpClaimingMoreRowsThanItHoldsFirstRow", Tiles::Bmp,
     [](Scene& s) { s.Put("a.bmp", Patched32(GoodBmp(1), kHeight, 1000)); }, kFails, "in/a.bmp",
     "pixel data truncated"},
    {"BmpCutInItsPixelsLater", Tiles::Bmp, [](Scene& s) { s.Put("c.bmp", Cut(GoodBmp(3), 54 + 100)); }, kFails,
     "in/c.bmp", "pixel data truncated"},
    {"BmpWithLyingSizeFields", Tiles::Bmp,
     [](Scene& s) {
         s.Put("b.bmp", Patched32(Patched32(GoodBmp(2), kFileSize, 999999), kImageSize, 7));
     },
     JoinResult::Done, nullptr, nullptr},
    {"BmpPixelOffsetBeyondTheEnd", Tiles::Bmp,
     [](Scene& s) { s.Put("c.bmp", Patched32(GoodBmp(3), kPixelOffset, 5000)); }, kFails, "in/c.bmp",
     "offset beyond end of file"},
    {"BmpPixelOffsetInsideTheHeaders", Tiles::Bmp,
     [](Scene& s) { s.Put("a.bmp", Patched32(GoodBmp(1), kPixelOffset, 20)); }, kFails, "in/a.bmp",
     "inside the headers"},
    {"BmpColourCountAboveItsBits", Tiles::Bmp,
     [](Scene& s) { s.Put("c.bmp", Patched32(ti::EncodeBmp(TwoColours(), {.bits = 8}), kColoursUsed, 300)); },
     kFails, "in/c.bmp", "colour count 300 exceeds"},
    // The colour count says 256, but the pixels start after two entries: the
    // table ends there.
    {"BmpColourTableCutShortByThePixels", Tiles::Bmp,
     [](Scene& s) { s.Put("c.bmp", Patched32(ti::EncodeBmp(TwoColours(40), {.bits = 8}), kColoursUsed, 256)); },
     JoinResult::Done, nullptr, nullptr},
    {"BmpColourCountLongerThanTheFile", Tiles::Bmp,
     [](Scene& s) {
         s.Put("d.bmp", Patched32(Cut(ti::EncodeBmp(TwoColours(), {.bits = 8}), 60), kColoursUsed, 256));
     },
     kFails, "in/d.bmp", "colour table beyond end of file"},
    {"BmpOverlappingMasks", Tiles::Bmp, [](Scene& s) { s.Put("c.bmp", Patched32(BitFieldBmp(), kGreenMask, 0xFFFF00)); },
     kFails, "in/c.bmp", "masks overlap"},
    {"BmpMaskWithAGap", Tiles::Bmp, [](Scene& s) { s.Put("a.bmp", Patched32(BitFieldBmp(), kRedMask, 0xF0F00000)); },
     kFails, "in/a.bmp", "not one run of bits"},
    // Runs past the right edge and deltas past the top are clipped.
    {"RleRunsPastTheEdges", Tiles::Bmp,
     [](Scene& s) { s.Put("c.bmp", Rle8Bmp(kSide, 2, {200, 1, 0, 0, 0, 2, 5, 200})); }, JoinResult::Done, nullptr, nullptr},
    {"RleStoppingInsideACommand", Tiles::Bmp, [](Scene& s) { s.Put("c.bmp", Rle8Bmp(kSide, 2, {0, 50, 1, 1})); },
     kFails, "in/c.bmp", "stops inside a command"},
    {"RleWithoutItsEnd", Tiles::Bmp, [](Scene& s) { s.Put("d.bmp", Rle8Bmp(kSide, 2, {16, 1, 0, 0})); }, kFails,
     "in/d.bmp", "ends before the end-of-bitmap marker"},
    {"RleClaimingFarMorePixelsThanItsDataCanHold", Tiles::Bmp,
     [](Scene& s) { s.Put("a.bmp", Rle8Bmp(60000, 60000, {0, 1})); }, kFails, "in/a.bmp", "cannot describe"},
    {"BmpWithoutItsSignature", Tiles::Bmp,
     [](Scene& s) {
         Bytes b = GoodBmp(2);
         b[1] = 'A';
         s.Put("b.bmp", b);
     },
     kFails, "in/b.bmp", "bad signature"},
    // A tile without pixels would take no place and move the tiles after it.
    {"EmptyBmp", Tiles::Bmp, [](Scene& s) { s.Put("d.bmp", {}); }, kFails, "in/d.bmp", "empty file, not a BMP picture"},
    {"BmpWithoutColumns", Tiles::Bmp, [](Scene& s) { s.Put("b.bmp", Patched32(Cut(GoodBmp(2), 54), 18, 0)); }, kFails,
     "in/b.bmp", "empty picture of 0 x 16 pixels"},
    {"RleBmpWithoutRowsLater", Tiles::Bmp, [](Scene& s) { s.Put("d.bmp", Rle8Bmp(kSide, 0, {0, 1})); }, kFails,
     "in/d.bmp", "empty picture of 16 x 0 pixels"},
    // One column but 2^31 - 1 rows (run-length, with as much data as that
    // many pixels need): its height alone is too much.
    {"BmpOfOneColumnButEndlessRows", Tiles::Bmp,
     [](Scene& s) { s.Put("b.bmp", Rle8Bmp(1, 0x7FFFFFFF, Bytes(600000, 0))); }, JoinResult::TooLarge, nullptr, nullptr},
};

// Every entry below `folder`: file contents, link targets (links are not
// followed, some of them loop), folders.
void Snapshot(const fsys::path& root, const fsys::path& folder, std::map<std::string, std::string>& entries) {
    for (const fsys::directory_entry& entry : fsys::directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(root).string();
        const fsys::file_status status = entry.symlink_status();
        if (fsys::is_symlink(status)) {
            entries[name] = "link to " + fsys::read_symlink(entry.path()).string();
        } else if (fsys::is_directory(status)) {
            entries[name] = "folder";
            Snapshot(root, entry.path(), entries);
        } else if (!fsys::is_regular_file(status)) {
            entries[name] = "special file";  // reading a FIFO would block
        } else {
            std::ifstream in(entry.path(), std::ios::binary);
            entries[name] = in ? std::string(std::istreambuf_iterator<char>(in), {}) : "unreadable";
        }
    }
}

std::map<std::string, std::string> Snapshot(const fsys::path& root) {
    std::map<std::string, std::string> entries;
    Snapshot(root, root, entries);
    return entries;
}

// Gives back the rights that a case took away, so that all can be removed.
void RemoveAll(const fsys::path& folder) {
    for (const fsys::directory_entry& entry : fsys::directory_iterator(folder)) {
        if (entry.is_symlink()) continue;
        fsys::permissions(entry.path(), fsys::perms::owner_all, fsys::perm_options::add);
        if (entry.is_directory()) RemoveAll(entry.path());
    }
    fsys::remove_all(folder);
}

class MalformedJoinTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        std::string pattern = (fsys::temp_directory_path() / "tavlora-malformed-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    void TearDown() override { RemoveAll(root_); }

    // Makes a fresh scene below the root, with an old output file or none.
    Scene MakeScene(const Case& c, bool old_output) {
        RemoveAll(root_);
        fsys::create_directory(root_);
        Scene s{root_, root_ / "in", root_ / "out" / (c.tiles == Tiles::Jpeg ? "joined.jpg" : "joined.bmp")};
        fsys::create_directories(s.in);
        fsys::create_directories(s.output.parent_path());
        for (int k = 0; k < 4; ++k) {
            const std::string name(1, static_cast<char>('a' + k));
            if (c.tiles == Tiles::Jpeg)
                s.Put(name + ".jpg", GoodJpeg(k));
            else
                s.Put(name + ".bmp", GoodBmp(k));
        }
        if (old_output) std::ofstream(s.output, std::ios::binary) << "a good older picture";
        c.spoil(s);
        return s;
    }

    fsys::path root_;
};

TEST_P(MalformedJoinTest, GivesItsResultOrACleanFailureAndLeavesNoTrace) {
    const Case& c = GetParam();
    if (c.needs_binding_permissions && !PermissionsBind())
        GTEST_SKIP() << "this process may read and write any file (root): permission bits cannot refuse it";

    for (const auto& [streaming, old_output] : {std::pair{true, false}, {true, true}, {false, false}, {false, true}}) {
        if (streaming && c.canvas_only) continue;
        SCOPED_TRACE(std::string(streaming ? "band by band where possible" : "on a canvas") +
                     (old_output ? ", with an older output file" : ", without an output file"));
        const Scene scene = MakeScene(c, old_output);
        auto before = Snapshot(root_);

        RecordingProgress progress;
        const auto collator = MakeCollator("");
        const JoinContext context{RealFileSystem(), progress, *collator, [] { return std::uint64_t{1} << 30; }};
        JoinJob job;
        job.input_folder = scene.in.string() + "/";
        job.output_name = scene.output.string();
        job.columns = c.cols;
        job.rows = c.rows;
        job.format = c.tiles == Tiles::Jpeg ? ImageFormat::Jpeg : ImageFormat::Bmp;

        const JoinOutcome outcome = (streaming ? JoinImages : JoinOnCanvas)(job, context);
        if (outcome.error_kind == JoinErrorKind::Failed) {
            ASSERT_NE(c.failing_file, nullptr) << "unexpected failure: " << outcome.ErrorText();
            const JoinError e = ExpectJoinFailure(outcome);
            EXPECT_EQ(e.path(), (root_ / c.failing_file).string());
            EXPECT_THAT(e.cause(), HasSubstr(c.cause));
        } else {
            ASSERT_EQ(c.failing_file, nullptr) << "no failure, result " << static_cast<int>(outcome.result);
            EXPECT_EQ(outcome.result, c.result);
        }

        auto after = Snapshot(root_);
        if (outcome.result == JoinResult::Done) {
            // The new picture took the output's place in one piece.
            const std::string name = scene.output.lexically_relative(root_).string();
            ASSERT_TRUE(after.count(name));
            const std::string& bytes = after[name];
            const std::span<const std::uint8_t> data(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
            if (c.tiles == Tiles::Jpeg) {
                const RgbImage picture = DecodeJpeg(data, name);
                EXPECT_EQ(picture.width, outcome.width);
                EXPECT_EQ(picture.height, outcome.height);
            } else {
                EXPECT_EQ(bytes.size(), 54u + 3u * outcome.width * outcome.height);  // widths of 2 x 16: no padding
            }
            after.erase(name);
            before.erase(name);
        }
        EXPECT_EQ(after, before) << "the join left something behind or changed a file";
    }
}

INSTANTIATE_TEST_SUITE_P(Inputs, MalformedJoinTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
