// Whole numbers of the edits, output names, folder listings and result texts.
#include <gtest/gtest.h>

#include <climits>
#include <map>
#include <optional>
#include <stdexcept>

#include "codec/stored_texts.h"
#include "join/result_texts.h"
#include "join/shown_text.h"
#include "platform/join_error.h"
#include "platform/path_syntax.h"
#include "window_logic/job_paths.h"
#include "window_logic/whole_number.h"

namespace tavlora {
namespace {

TEST(WholeNumber, AcceptsDecimalWithOptionalSignWithin32Bits) {
    const std::vector<std::pair<std::string, std::optional<std::int32_t>>> cases = {
        {"4", 4},
        {"-2", -2},
        {"+7", 7},
        {"007", 7},
        {"-0", 0},
        {"2147483647", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"-2147483649", std::nullopt},
        {"99999999999999999999999", std::nullopt},
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+-1", std::nullopt},
        {" 4", std::nullopt},
        {"4 ", std::nullopt},
        {"$10", std::nullopt},
        {"0x10", std::nullopt},
        {"1e3", std::nullopt},
        {"1.0", std::nullopt},
        {"\u0663", std::nullopt},  // a digit, but not a decimal ASCII one
        {"\uff14", std::nullopt},  // full-width 4
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseWholeNumber(text), expected) << text;
    }
}

TEST(WholeNumber, ConversionErrorQuotesTheText) {
    try {
        ToWholeNumber("abc");
        FAIL() << "no error for abc";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value.");
    }
    EXPECT_EQ(ToWholeNumber("-12"), -12);
}

TEST(JobPaths, DefaultOutputNameIsTheFolderOwnName) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/pics/set1/", "set1"},
        {"/pics/set 1/", "set 1"},
        {"/pics/set1", "set1"},
        {"/", "out"},
        {"C:/", "out"},
        {"C:/pics/holiday.2024/", "holiday.2024"},
    };
    for (const auto& [folder, name] : cases) {
        EXPECT_EQ(DefaultOutputName(folder), name) << folder;
    }
}

TEST(JobPaths, TrailingDelimiterAddedOnce) {
    EXPECT_EQ(WithTrailingDelimiter("/out"), "/out/");
    EXPECT_EQ(WithTrailingDelimiter("/out/"), "/out/");
    EXPECT_EQ(WithTrailingDelimiter("/"), "/");
}

TEST(JobPaths, NtfsOrderUpperCasesEachUnit) {
    // '_' lies above 'Z' once letters are upper-cased: NTFS puts it after them.
    EXPECT_TRUE(NtfsNameLess("a", "B"));
    EXPECT_TRUE(NtfsNameLess("Zeta", "_misc"));
    EXPECT_TRUE(NtfsNameLess("set", "Set1"));
    EXPECT_TRUE(NtfsNameLess("set10", "set2"));
    EXPECT_FALSE(NtfsNameLess("ABC", "abc"));
    EXPECT_FALSE(NtfsNameLess("abc", "ABC"));
}

// Only the listing matters to the batch list.
class ListingOnly : public FileSystem {
public:
    std::map<std::string, std::vector<DirEntry>> folders;

    bool IsDirectory(const std::string& path) const override { return folders.count(path) != 0; }
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        const auto found = folders.find(dir);
        if (found == folders.end()) {
            throw JoinError(dir, "no such folder");
        }
        return found->second;
    }
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override {
        throw JoinError(path, "not expected");
    }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        throw JoinError(path, "not expected");
    }
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        throw JoinError(path, "not expected");
    }
};

TEST(JobPaths, VisibleSubfoldersSkipsHiddenFoldersAndFilesInNameOrder) {
    ListingOnly fs;
    // The listing marks what is hidden (a dot name here, an attribute on Windows).
    fs.folders["/p/"] = {{"b", true},  {".cache", true, true}, {"notes.txt", false}, {"A", true},
                         {"_x", true}, {"c", true},            {"sys", true, true}};
    EXPECT_EQ(VisibleSubfolders(fs, "/p/"), (std::vector<std::string>{"/p/A", "/p/b", "/p/c", "/p/_x"}));

    fs.folders["/empty/"] = {{".hidden", true, true}, {"file.jpg", false}};
    EXPECT_TRUE(VisibleSubfolders(fs, "/empty/").empty());

    EXPECT_THROW(VisibleSubfolders(fs, "/gone/"), JoinError);
}

TEST(JobPaths, NtfsOrderUpperCasesBeyondAscii) {
    // "é" upper-cases to U+00C9, above every ASCII letter; "ß" has no
    // single-unit upper case and stays U+00DF.
    EXPECT_TRUE(NtfsNameLess("zeta", "\u00e9t\u00e9"));
    EXPECT_FALSE(NtfsNameLess("\u00c9T\u00c9", "\u00e9t\u00e9"));
    EXPECT_TRUE(NtfsNameLess("\u00c9", "\u00df"));
    // A byte that starts no UTF-8 sequence sorts as U+FFFD, after the letters.
    EXPECT_TRUE(NtfsNameLess("\u00e9", "\xff"));
}

TEST(ResultTexts, EachOutcomeHasItsStatusAndMessage) {
    const auto outcome = [](JoinResult result, std::int32_t w, std::int32_t h, JoinErrorKind kind = JoinErrorKind::None,
                            std::optional<JoinError> error = std::nullopt) {
        JoinOutcome o;
        o.result = result;
        o.width = w;
        o.height = h;
        o.error_kind = kind;
        o.error = std::move(error);
        return o;
    };
    const struct {
        const char* what;
        JoinOutcome outcome;
        std::optional<std::string> status;
        std::optional<std::string> message;
        bool page;
    } cases[] = {
        {"done", outcome(JoinResult::Done, 4000, 3000), "Completed\r\n\r\nfinal size\r\n4000x3000", std::nullopt,
         false},
        {"missing folder", outcome(JoinResult::Error, 0, 0, JoinErrorKind::NoFolder, JoinError("/x/", "no such folder")), "Error occurred", std::nullopt, false},
        {"failed join", outcome(JoinResult::Error, 0, 0, JoinErrorKind::Failed, JoinError("/x/b.bmp", "bad header")), "Error occurred", "/x/b.bmp: bad header",
         false},
        // A tile's name cannot add lines of its own to the message.
        {"failed join, a name with a line break", outcome(JoinResult::Error, 0, 0, JoinErrorKind::Failed, JoinError("/x/z\nFORGED.bmp", "bad header")),
         "Error occurred", "/x/z\\nFORGED.bmp: bad header", false},
        {"no files", outcome(JoinResult::NoFiles, 0, 0), "", "No JPEG or BMP files were found in that folder.", false},
        {"wrong count", outcome(JoinResult::WrongCount, 0, 0), "",
         "Selected folder does not have exactly 12 images (JPEG or BMP).", false},
        {"too large", outcome(JoinResult::TooLarge, 65501, 1), "", stored::TooLargeMessage.Decode(), true},
        {"unknown code", outcome(static_cast<JoinResult>(9), 0, 0), std::nullopt, std::nullopt, false},
    };
    for (const auto& c : cases) {
        const ResultReport report = ReportResult(c.outcome, 12);
        EXPECT_EQ(report.status, c.status) << c.what;
        EXPECT_EQ(report.message, c.message) << c.what;
        EXPECT_EQ(report.open_too_large_page, c.page) << c.what;
    }
    EXPECT_EQ(WrongCountText(4294967296), "Selected folder does not have exactly 4294967296 images (JPEG or BMP).");
    const std::string whole = TooLargeText();
    const std::string first = TooLargeText(true);
    EXPECT_EQ(whole.rfind(first, 0), 0u);
    EXPECT_LT(first.size(), whole.size());
    EXPECT_EQ(first.find("\r\n"), std::string::npos);
}

// Control characters cannot start a line, move the cursor, command a
// terminal or reverse what follows: each reads back as the escape of what
// the name holds.
TEST(ShownText, EscapesWhatCouldForgeALineOrCommandATerminal) {
    // Where a backslash is no path delimiter it is doubled, so that an
    // escape and a name with a backslash read apart.
    const std::string backslash = kPathDelimiter == '\\' ? "\\" : "\\\\";
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"plain name.jpg", "plain name.jpg"},
        {"z\nFORGED: joined 1x1 into x", "z\\nFORGED: joined 1x1 into x"},
        {"a\tb\rc\ad\be\vf\fg", "a\\tb\\rc\\ad\\be\\vf\\fg"},
        {"\x1B[2J\x1B]0;title\x07", "\\x1B[2J\\x1B]0;title\\a"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"\x01\x1F\x7F", "\\x01\\x1F\\x7F"},
        // C1 controls and the Unicode line and paragraph separators in UTF-8.
        {"next\xC2\x85line", "next\\u0085line"},
        {"csi\xC2\x9B" "2J", "csi\\u009B2J"},
        {"a\xE2\x80\xA8" "b\xE2\x80\xA9" "c", "a\\u2028b\\u2029c"},
        // The bidirectional controls: "RIGHT-TO-LEFT OVERRIDE" would show
        // "gpj.exe" as "exe.jpg".
        {"photo\xE2\x80\xAEgpj.exe", "photo\\u202Egpj.exe"},
        {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", "\\u202A\\u202B\\u202C\\u202D"},
        {"\xE2\x81\xA6" "a\xE2\x81\xA7" "b\xE2\x81\xA8" "c\xE2\x81\xA9", "\\u2066a\\u2067b\\u2068c\\u2069"},
        {"\xE2\x80\x8E" "1\xE2\x80\x8F" "2\xD8\x9C", "\\u200E1\\u200F2\\u061C"},
        // Their neighbours are ordinary characters: U+2027, U+202F, U+2065,
        // U+206A, U+200D (the joiner that emoji need).
        {"\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D", "\xE2\x80\xA7\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xE2\x80\x8D"},
        // Right-to-left and other scripts stay as they are: Hebrew, Arabic, Japanese.
        {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB5\xD9\x88\xD8\xB1\xD8\xA9 \xE5\x86\x99\xE7\x9C\x9F",
         "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB5\xD9\x88\xD8\xB1\xD8\xA9 \xE5\x86\x99\xE7\x9C\x9F"},
        // A control cut short, or written in too many bytes, is no character:
        // it is shown as the broken text it is, which no display obeys.
        {"cut\xE2\x80", "cut\xE2\x80"},
        {"long\xF0\x82\x80\xAE", "long\xF0\x82\x80\xAE"},
        {"long\xE0\x82\x85", "long\xE0\x82\x85"},
        // Letters beyond ASCII, and bytes that are no UTF-8, stay as they are.
        {"\xC3\xA4\xC2\xA0\xE2\x80\xA6\xF0\x9F\x93\xB7", "\xC3\xA4\xC2\xA0\xE2\x80\xA6\xF0\x9F\x93\xB7"},
        {"\xFF\xC2", "\xFF\xC2"},
        {"back\\slash", "back" + backslash + "slash"},
    };
    for (const auto& c : cases) EXPECT_EQ(ShownText(c.name), c.shown) << c.shown;
}

TEST(ResultTexts, ProgressNotices) {
    const struct {
        unsigned percent;
        const char* text;
    } cases[] = {
        {0, "Processing 0%..."},
        {37, "Processing 37%..."},
        {100, "Processing 100%..."},
        {UINT_MAX, "Processing 4294967295%..."},
    };
    for (const auto& c : cases) EXPECT_EQ(ProcessingText(c.percent), c.text) << c.percent;
    EXPECT_STREQ(kSavingStatus, "Saving image...");
}

}  // namespace
}  // namespace tavlora
