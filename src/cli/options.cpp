/*
 * Turns the argument list into Options through one table of options, then works out from a folder
 * argument where its join reads and writes. ParseCommandLine looks each option up in the table and
 * calls its apply function, which sets a field or returns an error text; the first error ends the
 * parse. PlanFolder takes the finished Options and one folder at a time, and works on path text
 * alone without asking the disk.
 */
#include "cli/options.h"

#include <charconv>
#include <filesystem>
#include <functional>
#include <limits>

#include "platform/join_error.h"
#include "platform/path_syntax.h"
#include "tavlora_version.h"

namespace tavlora::cli {

namespace {

// The whole text must be the number: "12x" stops at the x and fails, as do " 12", "+12" and a
// number too large for 32 bits. The value may still have been written when the result is false (12
// for "12x"), so callers test the result first.
bool ParseInt(const std::string& text, std::int32_t& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return !text.empty() && error == std::errc() && stop == end;
}

// Changes ASCII letters only, whatever the locale, so the bytes of a UTF-8 character pass through
// as they are.
std::string Lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct OptionDef {
    char short_name;  // 0 when there is none
    const char* long_name;
    bool takes_value;
    std::function<std::string(Options&, const std::string&)> apply;  // returns an error or ""
};

// Builds the apply function of a numeric option. The lambda outlives this call and copies the
// pointer `what`, not its text, so pass a string literal. The field is written only after both
// checks pass: quality "101" parses, exceeds 100 and leaves the earlier value in place.
std::function<std::string(Options&, const std::string&)> Count(std::int32_t Options::*field, const char* what,
                                                                std::int32_t low, std::int32_t high) {
    return [=](Options& o, const std::string& v) -> std::string {
        std::int32_t n = 0;
        if (!ParseInt(v, n) || n < low || n > high)
            return std::string(what) + " must be a whole number from " + std::to_string(low) + " to " +
                   std::to_string(high) + ", not \"" + v + "\"";
        o.*field = n;
        return "";
    };
}

const std::vector<OptionDef>& OptionTable() {
    constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
    // Built on the first call and never changed, so ParseCommandLine may hold pointers to its
    // entries.
    static const std::vector<OptionDef> table = {
        {'c', "cols", true, Count(&Options::cols, "columns", 1, kMax)},
        {'r', "rows", true, Count(&Options::rows, "rows", 1, kMax)},
        {0, "by-columns", false, [](Options& o, const std::string&) {
             o.order = TileOrder::ByColumns;
             return std::string();
         }},
        {0, "as-stored", false, [](Options& o, const std::string&) {
             o.orientation = TileOrientation::AsStored;
             return std::string();
         }},
        {'f', "format", true, [](Options& o, const std::string& v) -> std::string {
             // Lower case serves the comparison only; the error quotes the value as typed.
             const std::string f = Lower(v);
             if (f == "jpeg" || f == "jpg") o.format = ImageFormat::Jpeg;
             else if (f == "bmp") o.format = ImageFormat::Bmp;
             else return "format must be jpeg or bmp, not \"" + v + "\"";
             return "";
         }},
        {'q', "quality", true, Count(&Options::quality, "quality", 1, 100)},
        {'d', "dest", true, [](Options& o, const std::string& v) -> std::string {
             // "--dest=" arrives here with an empty value. Let through, it would make PlanFolder
             // resolve the destination to the current directory.
             if (v.empty()) return "the destination folder must not be empty";
             o.dest = v;
             return "";
         }},
        {'o', "output", true, [](Options& o, const std::string& v) -> std::string {
             if (v.empty()) return "the output file name must not be empty";
             o.output = v;
             return "";
         }},
        {0, "progress", true, [](Options& o, const std::string& v) -> std::string {
             // Compared as typed, unlike the format: "Bar" is refused.
             if (v == "bar") o.progress = ProgressMode::Bar;
             else if (v == "plain") o.progress = ProgressMode::Plain;
             else if (v == "none") o.progress = ProgressMode::None;
             else return "progress must be bar, plain or none, not \"" + v + "\"";
             return "";
         }},
        {'h', "help", false, [](Options& o, const std::string&) {
             o.help = true;
             return std::string();
         }},
        {0, "version", false, [](Options& o, const std::string&) {
             o.version = true;
             return std::string();
         }},
    };
    return table;
}

}  // namespace

// Folders and options may be mixed in any order. Folders add up, while a repeated option
// overwrites the earlier one: "-r 2 -r 3" leaves 3 rows. On an error the result also carries the
// options read so far, so test `error` before using them.
ParseResult ParseCommandLine(const std::vector<std::string>& args) {
    ParseResult result;
    Options& o = result.options;
    auto fail = [&](std::string error) {
        result.error = std::move(error);
        return result;
    };
    bool options_end = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" are too short to be options and count as folders.
        if (options_end || arg.size() < 2 || arg[0] != '-') {
            o.folders.push_back(arg);
            continue;
        }
        if (arg == "--") {
            // From here on even an argument such as "-x" is a folder.
            options_end = true;
            continue;
        }
        const OptionDef* option = nullptr;
        std::optional<std::string> value;
        std::string shown;
        if (arg[1] == '-') {
            const auto eq = arg.find('=');
            // Splits at the first '=' only. In "--quality=80" it stands at index 9, so the name is
            // the 7 characters from index 2 and the value is "80"; "--dest=a=b" gives "a=b". With
            // no '=' the value stays unset, which differs from the empty value of "--dest=".
            const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            if (eq != std::string::npos) value = arg.substr(eq + 1);
            for (const OptionDef& s : OptionTable())
                if (name == s.long_name) option = &s;
            shown = "--" + name;
        } else {
            for (const OptionDef& s : OptionTable())
                if (s.short_name == arg[1]) option = &s;
            shown = arg.substr(0, 2);
            if (arg.size() > 2) {
                // The rest of a short option is its value: "-q80" gives "80", and "-q=80" gives
                // "=80", which ParseInt then refuses. Flags cannot be bundled, so "-hq" is an
                // unknown option.
                if (!option || !option->takes_value) return fail("unknown option " + arg);
                value = arg.substr(2);
            }
        }
        if (!option) return fail("unknown option " + shown);
        // Reached by the long form only, as in "--help=1"; the short form has already failed
        // above.
        if (!option->takes_value && value) return fail(shown + " takes no value");
        if (option->takes_value && !value) {
            if (i + 1 >= args.size()) return fail(shown + " needs a value");
            // Takes the next argument whatever it looks like, even "--" or another option, and
            // moves `i` on so that the loop does not read it again as a folder.
            value = args[++i];
        }
        const std::string error = option->apply(o, value.value_or(""));
        if (!error.empty()) return fail(error);
    }
    // Comes before the folder checks so that "--help" works alone. A bad option anywhere on the
    // line still wins, because the loop has returned its error by now.
    if (o.help || o.version) return result;
    if (o.folders.empty()) return fail("no folder given (try --help)");
    // PlanFolder would give every folder this same output name.
    if (o.output && o.folders.size() > 1) return fail("--output needs exactly one folder");
    // PlanFolder looks at `output` first and would silently ignore `dest`.
    if (o.output && o.dest) return fail("--output and --dest do not go together");
    return result;
}

// The defaults, ranges and exit statuses are written out by hand here: change them together with
// Options, OptionTable and ExitCode.
std::string UsageText() {
    return "Usage: tavlora-join [OPTIONS] FOLDER...\n"
           "Joins the JPEG pictures of each folder (or its BMP pictures when it has no\n"
           "JPEG) in name order into one grid picture.\n"
           "\n"
           "  -c, --cols N          columns (default 4)\n"
           "  -r, --rows N          rows (default 4)\n"
           "      --by-columns      lay the pictures out column by column\n"
           "      --as-stored       place photos as their pixels are stored, not turned\n"
           "                        upright as their EXIF orientation asks\n"
           "  -f, --format FMT      jpeg (default) or bmp\n"
           "  -q, --quality N       JPEG quality 1..100 (default 95)\n"
           "  -d, --dest DIR        write into DIR instead of each input folder\n"
           "  -o, --output FILE     output file (only with one FOLDER); \".jpg\"/\".bmp\"\n"
           "                        appended when it has no extension\n"
           "      --progress MODE   bar (default when stderr is a terminal), plain,\n"
           "                        none (default otherwise)\n"
           "  -h, --help            show this text\n"
           "      --version         show the version\n"
           "\n"
           "The output is named after the folder (\"out\" for a root folder). One line per\n"
           "folder on stdout. Exit status: 0 all joined, 1 a folder missing or a join\n"
           "failed, 2 no pictures, 3 wrong count, 4 too large, 64 bad usage; with\n"
           "several folders, the largest.\n";
}

std::string VersionText() { return std::string("tavlora-join ") + TAVLORA_VERSION + "\n"; }

// With `cwd` "/home/u", folder "x/../cats" gives the input "/home/u/cats/" and the output
// "/home/u/cats/cats"; with `dest` "all" the output is "/home/u/all/cats".
FolderPlan PlanFolder(const std::string& folder, const Options& options, const std::string& cwd) {
    namespace fs = std::filesystem;
    // Paths are UTF-8 here; std::filesystem takes a plain string in the
    // system's narrow encoding, which on Windows is the ANSI code page.
    auto path_of = [](const std::string& p) { return fs::path(std::u8string(p.begin(), p.end())); };
    auto absolute = [&](const std::string& p) {
        fs::path path = path_of(p);
        if (path.is_relative()) {
            if (cwd.empty()) throw JoinError(p, "is a relative path");
            path = path_of(cwd) / path;
        }
        // Resolves "." and ".." by text, without following links.
        const std::u8string normal = path.lexically_normal().u8string();
        std::string text(normal.begin(), normal.end());
        // A path given as "cats/" keeps its delimiter and must not get a second one, since exactly
        // one character is cut off below to find the name.
        if (text.empty() || text.back() != kPathDelimiter) text += kPathDelimiter;
        return text;
    };
    FolderPlan plan;
    plan.input_dir = absolute(folder);
    // The folder's own name: its last element without the trailing delimiter.
    const std::string trimmed = plan.input_dir.substr(0, plan.input_dir.size() - 1);
    // When no mark is found, npos + 1 wraps to 0 and the whole text is the name. For "/" the
    // trimmed text is empty, which leads to "out".
    std::string name = trimmed.substr(trimmed.find_last_of(kFolderMarks) + 1);
    if (name.empty()) name = "out";
    // A given output name is passed on as typed, not made absolute. Otherwise the directory
    // already ends with its delimiter, so the name can simply be appended.
    if (options.output)
        plan.output_name = *options.output;
    else
        plan.output_name = (options.dest ? absolute(*options.dest) : plan.input_dir) + name;
    return plan;
}

}  // namespace tavlora::cli
