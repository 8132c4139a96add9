// The same folders joined by this system's tavlora-join and by the Windows
// build's tavlora-join.exe under Wine give the same files, byte for byte.
// TAVLORA_WINDOWS_BUILD names the Windows build folder (build/windows, as an
// absolute path);
// scripts/test sets it after building the windows preset. Without it the
// test has nothing to compare with and is skipped.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "formats/jpeg/jpeg_writer.h"
#include "platform/byte_sink.h"
#include "run_command.h"
#include "test_images.h"

using namespace tavlora;
namespace fsys = std::filesystem;
namespace ti = tavlora::testimages;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The temporary stream closes at the end of the statement, so the tile is fully written before any
// joiner starts.
void WriteFile(const fsys::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A file that cannot be opened gives empty Bytes instead of an error, so callers have to check the
// size themselves.
Bytes ReadFile(const fsys::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// `count` tiles t01.. of one kind; `make` gives tile k's bytes and extension.
struct Folder {
    std::string name;
    int count;
    // Called with k from 0 to count - 1; it must also set `extension`, dot included, since the
    // caller builds the file name from it.
    std::function<Bytes(int k, std::string& extension)> make;
};

Bytes PhotoJpeg(int k, int width, int height, bool progressive = false) {
    return ti::EncodeJpeg(ti::MakePhotoLike(width, height, static_cast<std::uint32_t>(k)), {88, progressive});
}

// Samples of a picture with `channels` components, from a photo-like one.
Bytes Samples(int k, int width, int height, int channels) {
    // Adding 100 keeps the picture number apart from the 0 to 11 that the other folders pass.
    const RgbImage photo = ti::MakePhotoLike(width, height, static_cast<std::uint32_t>(100 + k));
    Bytes samples;
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = 0; x < width; ++x) {
            const std::uint8_t* p = photo.row(y) + 3 * x;
            if (channels == 1) {
                // Green weighs double and the weights add up to 4, so the result stays within a
                // byte: 255, 255, 255 gives 1020 / 4 = 255, and 10, 20, 30 gives 80 / 4 = 20.
                samples.push_back(static_cast<std::uint8_t>((p[0] + 2 * p[1] + p[2]) / 4));
            } else {
                // The fourth component falls by one per column, from 255 at x = 0 to 208 at x = 47
                // in a picture 48 wide; the remainder keeps it in range for pictures wider than
                // 256.
                samples.insert(samples.end(), {p[0], p[1], p[2], static_cast<std::uint8_t>(255 - x % 256)});
            }
        }
    }
    return samples;
}

const Folder kFolders[] = {
    {"jpeg", 12, [](int k, std::string& ext) { ext = ".jpg"; return PhotoJpeg(k, 96, 64); }},
    {"uneven", 4,
     [](int k, std::string& ext) {
         // In a 2 by 2 grid the tiles of a row differ in height whichever way it is filled: 50
         // beside 80 and 60 beside 70 by rows, 50 beside 60 and 80 beside 70 by columns. The table
         // has one entry per tile, so it must grow with the folder's count.
         static constexpr int kSizes[4][2] = {{100, 50}, {100, 80}, {120, 60}, {100, 70}};
         ext = ".jpg";
         return PhotoJpeg(k, kSizes[k][0], kSizes[k][1]);
     }},
    {"bmp", 4,
     [](int k, std::string& ext) {
         ext = ".bmp";
         const RgbImage photo = ti::MakePhotoLike(40, 30, static_cast<std::uint32_t>(k));
         // One entry per tile, indexed by k; the first keeps the defaults and the others change
         // only what is set below.
         ti::BmpOptions options[4];
         options[1].bits = 32;
         options[1].header = ti::BmpHeader::V5;
         options[1].top_down = true;
         options[2].bits = 16;
         options[2].compression = ti::BmpCompression::BitFields;
         // Red, green, blue and alpha: 5, 6 and 5 bits from the top of the 16-bit pixel down, with
         // no alpha.
         options[2].masks = {0xF800, 0x07E0, 0x001F, 0};
         options[3].header = ti::BmpHeader::Core;
         return ti::EncodeBmp(photo, options[k]);
     }},
    {"grey-cmyk", 4,
     [](int k, std::string& ext) {
         ext = ".jpg";
         // Tiles 0 and 2 are grey, 1 is CMYK and 3 is YCCK. The channel count given to Samples
         // must agree with the colour kind: one for grey, four for the other two.
         const bool grey = k % 2 == 0;
         return ti::EncodeJpegSamples(Samples(k, 48, 40, grey ? 1 : 4), 48, 40,
                                      grey ? ti::JpegColour::Grey : (k == 1 ? ti::JpegColour::Cmyk : ti::JpegColour::Ycck));
     }},
    {"progressive", 4,
     [](int k, std::string& ext) { ext = ".jpg"; return PhotoJpeg(k, 64, 48, k == 3); }},
    // Two tiles in an Adobe RGB-like profile, two without: the others are
    // converted by Little CMS into the first's profile, or into sRGB.
    {"colours", 4,
     [](int k, std::string& ext) {
         ext = ".jpg";
         MemorySink sink;
         WriteJpeg(sink, ti::MakePhotoLike(64, 48, static_cast<std::uint32_t>(k)), 88, false, "colours",
                   k < 2 ? ti::MakeAdobeRgbLikeProfile() : Bytes());
         return sink.bytes();
     }},
};

// `folder` must be the name of an entry in kFolders, and `output` must be unique among the joins,
// as all results of one joiner share a directory.
struct Join {
    const char* folder;
    std::vector<std::string> options;
    const char* output;
};

// Columns times rows equals the folder's tile count in each entry: 4 x 3 or 3 x 4 for the twelve
// JPEG tiles, 2 x 2 or 4 x 1 for the folders of four.
const Join kJoins[] = {
    {"jpeg", {"-c", "4", "-r", "3"}, "rows.jpg"},  // streamed band by band
    {"jpeg", {"-c", "4", "-r", "3", "--by-columns", "-q", "75"}, "columns.jpg"},
    {"jpeg", {"-c", "3", "-r", "4", "-f", "bmp"}, "rows.bmp"},
    {"uneven", {"-c", "2", "-r", "2"}, "uneven.jpg"},
    {"uneven", {"-c", "2", "-r", "2", "--by-columns", "-f", "bmp"}, "uneven.bmp"},
    {"bmp", {"-c", "2", "-r", "2"}, "bmp.jpg"},
    {"bmp", {"-c", "4", "-r", "1", "-f", "bmp"}, "bmp.bmp"},
    {"grey-cmyk", {"-c", "2", "-r", "2"}, "grey-cmyk.jpg"},
    {"progressive", {"-c", "2", "-r", "2"}, "progressive.jpg"},
    {"colours", {"-c", "2", "-r", "2"}, "colours.jpg"},
    {"colours", {"-c", "2", "-r", "2", "-f", "bmp"}, "colours.bmp"},
};

TEST(SamePicturesOnWindows, BothJoinersWriteTheSameBytes) {
    const char* windows_build = std::getenv("TAVLORA_WINDOWS_BUILD");
    // An empty value counts as unset. The skip returns from the test, so a null pointer never
    // reaches the path below.
    if (windows_build == nullptr || *windows_build == '\0')
        GTEST_SKIP() << "TAVLORA_WINDOWS_BUILD is not set: no Windows build to compare with";
    const fsys::path build = fsys::absolute(windows_build);
    const std::string wine_run = (build / "wine-run").string();
    const std::string join_exe = (build / "src" / "cli" / "tavlora-join.exe").string();
    // Once the variable is set, a missing wrapper or program is a failure and not a skip, so an
    // incomplete Windows build cannot go unnoticed.
    ASSERT_TRUE(fsys::exists(wine_run)) << wine_run;
    ASSERT_TRUE(fsys::exists(join_exe)) << join_exe;

    // mkdtemp replaces the six X's in place, which is why it gets a writable string and why `dir`
    // is taken from it only afterwards.
    std::string pattern = (fsys::temp_directory_path() / "tavlora-same-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fsys::path dir = pattern;
    // Results go beside the tile folders, not into them, so that no output can turn up as an input
    // tile of a later join.
    fsys::create_directories(dir / "linux");
    fsys::create_directories(dir / "windows");
    for (const Folder& folder : kFolders) {
        fsys::create_directories(dir / folder.name);
        for (int k = 0; k < folder.count; ++k) {
            std::string extension;
            // This has to come before the file is named, because make fills in `extension`.
            const Bytes tile = folder.make(k, extension);
            char name[16];
            // Two digits keep the order by name equal to the order by number: t02 sorts before
            // t10, where t2 would sort after it.
            std::snprintf(name, sizeof name, "t%02d", k + 1);
            WriteFile(dir / folder.name / (name + extension), tile);
        }
    }

    for (const Join& join : kJoins) {
        SCOPED_TRACE(join.output);
        const std::string input = (dir / join.folder).string();
        std::vector<std::string> linux_run = {TAVLORA_JOIN_EXE};
        std::vector<std::string> windows_run = {wine_run, join_exe};
        // Both commands are built in one loop so that they can differ only in the program and the
        // output directory. The Windows one becomes wine-run, tavlora-join.exe, the options, -o
        // with a path under windows, then the input folder.
        for (std::vector<std::string>* run : {&linux_run, &windows_run}) {
            run->insert(run->end(), join.options.begin(), join.options.end());
            const fsys::path output = dir / (run == &linux_run ? "linux" : "windows") / join.output;
            run->insert(run->end(), {"-o", output.string(), input});
        }
        const tavlora::testing::CommandResult on_linux = tavlora::testing::RunCommand(linux_run);
        const tavlora::testing::CommandResult on_windows = tavlora::testing::RunCommand(windows_run);
        ASSERT_EQ(on_linux.status, 0) << on_linux.output;
        ASSERT_EQ(on_windows.status, 0) << on_windows.output;
        const Bytes expected = ReadFile(dir / "linux" / join.output);
        // Two unreadable or empty results would compare as equal, so the expected one must first
        // prove to have content.
        ASSERT_GT(expected.size(), 54u);
        // Comparing inside EXPECT_TRUE keeps the bytes out of the failure message; the trace names
        // the output, and the remaining joins still run.
        EXPECT_TRUE(ReadFile(dir / "windows" / join.output) == expected) << "the files differ";
    }
    // A failed ASSERT returns earlier and leaves the directory in place; a failed EXPECT still
    // gets here and the files are removed.
    fsys::remove_all(dir);
}

}  // namespace
