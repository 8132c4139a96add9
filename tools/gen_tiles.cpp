// tavlora-gen-tiles: writes a folder of numbered, visibly different tiles for
// demos, manual tests and benchmarks.
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "formats/jpeg/jpeg_writer.h"
#include "platform/byte_sink.h"
#include "platform/join_error.h"
#include "test_images.h"

namespace fs = std::filesystem;
using namespace tavlora;

namespace {

// Printed to standard output for --help and to standard error after a bad argument. The defaults
// quoted here repeat the initial values in Options, and the quality range repeats the one in
// ParseArguments, so change them together.
constexpr const char* kUsage =
    "usage: tavlora-gen-tiles DIR [--count N] [--size WxH] [--quality Q] [--format jpeg|bmp]\n"
    "                         [--pattern NAME] [--progressive] [--photo] [--adobe-rgb]\n"
    "  --count N      number of tiles, numbered from 1 (default 12)\n"
    "  --size WxH     tile size in pixels (default 400x300)\n"
    "  --quality Q    JPEG quality 1-100 (default 90)\n"
    "  --format F     jpeg (default) or bmp\n"
    "  --pattern NAME file name without extension; one %d or %0Nd takes the number,\n"
    "                 %% is a percent sign (default img%02d)\n"
    "  --progressive  progressive JPEG files\n"
    "  --photo        textured, grainy pictures that compress like camera photos\n"
    "                 (about 0.4 bytes per pixel at quality 92) instead of numbered\n"
    "                 flat colours\n"
    "  --adobe-rgb    JPEG tiles carry an Adobe RGB-like colour profile\n";

// ParseArguments overwrites these defaults option by option, and the last use of a repeated option
// wins. The quality, progressive and adobe_rgb settings affect JPEG tiles alone.
struct Options {
    fs::path dir;
    int count = 12;
    std::int32_t width = 400;
    std::int32_t height = 300;
    int quality = 90;
    bool bmp = false;
    bool progressive = false;
    bool photo = false;
    bool adobe_rgb = false;
    std::string pattern = "img%02d";
};

// Kept apart from other exceptions so that main can answer a bad command line with the usage text
// and status 2, while failures during the work give status 1.
class UsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Both limits are inclusive. The end pointer must reach the end of the text, so "12x" is refused
// although 12 was read. Empty text, a leading space or plus sign, and numbers too large for int
// are refused too.
int ParseInt(std::string_view text, int low, int high, const char* what) {
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high)
        throw UsageError(std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                         std::to_string(high) + ", not \"" + std::string(text) + "\"");
    return value;
}

// The name pattern is expanded by hand rather than handed to printf, so that
// no text from the command line is ever used as a format string.
struct NamePattern {
    // Literal text on either side of the number, with each %% already turned into a single percent
    // sign.
    std::string before, after;
    // Least number of digits; 0 means no padding.
    int width = 0;

    // Reads the text once from left to right. For example, "a%%b%03d_x" gives before "a%b", width
    // 3 and after "_x".
    static NamePattern Parse(const std::string& text) {
        NamePattern p;
        bool found = false;
        std::string* part = &p.before;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char ch = text[i];
            if (ch == '/' || ch == '\\') throw UsageError("the pattern is a file name and may not contain '/' or '\\'");
            if (ch != '%') {
                *part += ch;
                continue;
            }
            // Tested before the number marker, so that "%%d" means a percent sign and the letter d
            // rather than a number.
            if (i + 1 < text.size() && text[i + 1] == '%') {
                *part += '%';
                ++i;
                continue;
            }
            std::size_t j = i + 1;
            int width = 0;
            // A width needs the leading zero and is a single digit: "%5d" and "%010d" both fail
            // the test for 'd' below, while "%0d" passes with width 0.
            if (j < text.size() && text[j] == '0') {
                ++j;
                if (j < text.size() && text[j] >= '1' && text[j] <= '9') width = text[j++] - '0';
            }
            if (found || j >= text.size() || text[j] != 'd')
                throw UsageError("the pattern needs exactly one %d or %0Nd (N from 1 to 9), got \"" + text + "\"");
            found = true;
            p.width = width;
            part = &p.after;
            // Leaves i on the 'd', which the loop's own increment then steps over.
            i = j;
        }
        if (!found) throw UsageError("the pattern needs exactly one %d or %0Nd, got \"" + text + "\"");
        return p;
    }

    // The width is a minimum: with width 3, 7 becomes "007" but 1234 stays whole. Digits are never
    // cut, so two numbers cannot give the same name.
    std::string Expand(int number) const {
        std::string digits = std::to_string(number);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), '0');
        return before + digits + after;
    }
};

Options ParseArguments(int argc, char** argv) {
    Options o;
    std::optional<fs::path> dir;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Moves i onto the value, so the main loop does not see it again as an argument. It must
        // be called once per option, since a second call would consume another argument.
        const auto value = [&]() -> std::string_view {
            if (i + 1 >= argc) throw UsageError(std::string(arg) + " needs a value");
            return argv[++i];
        };
        if (arg == "--count") {
            o.count = ParseInt(value(), 1, 99999, "--count");
        } else if (arg == "--size") {
            const std::string_view v = value();
            // Splits at the first 'x'. In "400x300x2" the height text is "300x2", which ParseInt
            // refuses.
            const auto x = v.find('x');
            if (x == std::string_view::npos) throw UsageError("--size must look like 400x300");
            o.width = ParseInt(v.substr(0, x), 1, 65500, "the width");
            o.height = ParseInt(v.substr(x + 1), 1, 65500, "the height");
        } else if (arg == "--quality") {
            o.quality = ParseInt(value(), 1, 100, "--quality");
        } else if (arg == "--format") {
            const std::string_view v = value();
            if (v != "jpeg" && v != "bmp") throw UsageError("--format must be jpeg or bmp");
            o.bmp = v == "bmp";
        } else if (arg == "--pattern") {
            o.pattern = value();
        } else if (arg == "--progressive") {
            o.progressive = true;
        } else if (arg == "--photo") {
            o.photo = true;
        } else if (arg == "--adobe-rgb") {
            o.adobe_rgb = true;
        } else if (arg == "--help" || arg == "-h") {
            std::cout << kUsage;
            // Leaves at once, so arguments after --help are not checked, but an error before it is
            // still reported.
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-') {
            // A folder whose name starts with '-' has to be given as "./-name".
            throw UsageError("unknown option " + std::string(arg));
        } else if (dir) {
            throw UsageError("only one folder may be given");
        } else {
            dir = fs::path(arg);
        }
    }
    if (!dir) throw UsageError("no folder given");
    o.dir = *dir;
    return o;
}

// Writes beside the final name first, so that an interrupted run never
// leaves a damaged tile under a good name.
void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    // Staying in the same folder keeps the later rename within one file system.
    fs::path temp = path;
    temp += ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) throw JoinError(temp.string(), "cannot create the file");
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffered bytes, so a full disk may show up only here. The stream is
        // therefore tested after the close, not just after the write.
        out.close();
        if (!out) {
            // A failed removal must not hide the write error that is about to be thrown.
            std::error_code ignored;
            fs::remove(temp, ignored);
            throw JoinError(temp.string(), "cannot write the file");
        }
    }
    std::error_code ec;
    // Replaces an existing file of that name, so a second run overwrites the earlier tiles.
    fs::rename(temp, path, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        throw JoinError(path.string(), "cannot move the finished file into place: " + ec.message());
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    NamePattern pattern;
    try {
        o = ParseArguments(argc, argv);
        pattern = NamePattern::Parse(o.pattern);
    } catch (const UsageError& e) {
        std::cerr << "tavlora-gen-tiles: " << e.what() << "\n" << kUsage;
        return 2;
    }
    try {
        std::error_code ec;
        // An existing folder is not an error.
        fs::create_directories(o.dir, ec);
        if (ec) throw JoinError(o.dir.string(), "cannot create the folder: " + ec.message());
        // Made once and shared by the whole run, since it does not depend on the tile.
        const std::vector<std::uint8_t> profile = o.adobe_rgb ? testimages::MakeAdobeRgbLikeProfile()
                                                              : std::vector<std::uint8_t>();
        for (int n = 1; n <= o.count; ++n) {
            const fs::path path = o.dir / (pattern.Expand(n) + (o.bmp ? ".bmp" : ".jpg"));
            const RgbImage tile = o.photo ? testimages::MakePhotoTile(o.width, o.height, static_cast<std::uint32_t>(n))
                                          : testimages::MakeNumberedTile(o.width, o.height, n);
            // Each tile is encoded fully in memory before WriteFile touches the disk, so an
            // encoder that throws leaves no file for that tile.
            MemorySink sink;
            if (o.bmp)
                WriteBmp(sink, tile, path.string());
            else
                WriteJpeg(sink, tile, o.quality, o.progressive, path.string(), profile);
            WriteFile(path, sink.bytes());
            std::cout << "wrote " << path.string() << " (" << o.width << " x " << o.height << ")\n";
        }
    } catch (const std::exception& e) {
        // The first failure ends the run; tiles already finished stay in the folder.
        std::cerr << "tavlora-gen-tiles: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
