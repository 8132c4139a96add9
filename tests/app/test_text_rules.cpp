// Whole numbers of the edits, output names and folder listings.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "app/job_paths.h"
#include "app/qt_name_filter.h"
#include "app/whole_number.h"
#include "qt_printers.h"
#include "join/join_error.h"

namespace tavlora {
namespace {

// The cases sit on both sides of each 32-bit bound: 2147483648 is refused while -2147483648
// converts, since the negative range reaches one further. The long run of nines is beyond 64 bits
// too, so it must be refused without first being accumulated whole.
TEST(WholeNumber, AcceptsDecimalWithOptionalSignWithin32Bits) {
    const std::vector<std::pair<QString, std::optional<std::int32_t>>> cases = {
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
        {QString::fromUtf8("\u0663"), std::nullopt},  // a digit, but not a decimal ASCII one
        {QString::fromUtf8("\uff14"), std::nullopt},  // full-width 4
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(ParseWholeNumber(text), expected) << text.toStdString();
    }
}

TEST(WholeNumber, ConversionErrorQuotesTheText) {
    try {
        ToWholeNumber(QStringLiteral("abc"));
        // Ends the test when nothing was thrown, so a missing error cannot pass unnoticed.
        FAIL() << "no error for abc";
    } catch (const ConversionError& e) {
        EXPECT_STREQ(e.what(), "'abc' is not a valid integer value.");
    }
    EXPECT_EQ(ToWholeNumber(QStringLiteral("-12")), -12);
}

// The last path component is the name, with or without the trailing slash, and its dot is no
// extension to cut: holiday.2024 stays whole. A root has no name of its own and gives "out".
TEST(JobPaths, DefaultOutputNameIsTheFolderOwnName) {
    const std::vector<std::pair<QString, QString>> cases = {
        {"/pics/set1/", "set1"},
        {"/pics/set 1/", "set 1"},
        {"/pics/set1", "set1"},
        {"/", "out"},
        {"C:/", "out"},
        {"C:/pics/holiday.2024/", "holiday.2024"},
    };
    for (const auto& [folder, name] : cases) {
        EXPECT_EQ(DefaultOutputName(folder), name) << folder.toStdString();
    }
}

TEST(JobPaths, TrailingDelimiterAddedOnce) {
    EXPECT_EQ(IncludeTrailingDelimiter("/out"), "/out/");
    EXPECT_EQ(IncludeTrailingDelimiter("/out/"), "/out/");
    // The root is already its own delimiter and must not become "//".
    EXPECT_EQ(IncludeTrailingDelimiter("/"), "/");
}

TEST(JobPaths, NtfsOrderUpperCasesEachUnit) {
    // '_' lies above 'Z' once letters are upper-cased: NTFS puts it after them.
    EXPECT_TRUE(NtfsNameLess("a", "B"));
    // Folding to lower case would fail here: 'z' (0x7A) lies above '_' (0x5F), 'Z' (0x5A) below
    // it.
    EXPECT_TRUE(NtfsNameLess("Zeta", "_misc"));
    EXPECT_TRUE(NtfsNameLess("set", "Set1"));
    // Digits compare as characters, not as numbers: '1' is below '2', so set10 comes first.
    EXPECT_TRUE(NtfsNameLess("set10", "set2"));
    // Names differing only in case are equivalent: neither is less than the other, as a sort's
    // ordering requires.
    EXPECT_FALSE(NtfsNameLess("ABC", "abc"));
    EXPECT_FALSE(NtfsNameLess("abc", "ABC"));
}

// Only the listing matters to the batch list.
class ListingOnly : public FileSystem {
public:
    // Keyed by the exact text asked for, trailing slash included: "/p/" and "/p" are different
    // folders here.
    std::map<std::string, std::vector<DirEntry>> folders;

    bool IsDirectory(const std::string& path) const override { return folders.count(path) != 0; }
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        const auto found = folders.find(dir);
        if (found == folders.end()) {
            throw JoinError(dir, "no such folder");
        }
        return found->second;
    }
    // The batch list has no business opening files, so a call here or to CreateOutput raises an
    // error and fails the test.
    std::vector<std::uint8_t> ReadFile(const std::string& path) const override {
        throw JoinError(path, "not expected");
    }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override {
        throw JoinError(path, "not expected");
    }
};

TEST(JobPaths, VisibleSubfoldersSkipsHiddenFoldersAndFilesInNameOrder) {
    ListingOnly fs;
    // The listing marks what is hidden (a dot name here, an attribute on Windows).
    fs.folders["/p/"] = {{"b", true},  {".cache", true, true}, {"notes.txt", false}, {"A", true},
                         {"_x", true}, {"c", true},            {"sys", true, true}};
    // The hidden mark decides, not the name: sys goes although it has no dot. The paths come back
    // without a trailing delimiter.
    EXPECT_EQ(VisibleSubfolders(fs, "/p/"), QStringList({"/p/A", "/p/b", "/p/c", "/p/_x"}));

    fs.folders["/empty/"] = {{".hidden", true, true}, {"file.jpg", false}};
    EXPECT_TRUE(VisibleSubfolders(fs, "/empty/").isEmpty());

    // The listing's own error passes through, so a missing folder differs from an empty one.
    EXPECT_THROW(VisibleSubfolders(fs, "/gone/"), JoinError);
}

TEST(NameFilter, ProgramFiltersBecomeQtFilters) {
    // The description already ends in its patterns, so they appear once, with blanks in place of
    // the semicolons.
    EXPECT_EQ(QtNameFilter("Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg"), "Jpeg images (*.jpg *.jpeg)");
    EXPECT_EQ(QtNameFilter("Bmp images (*.bmp)|*.bmp"), "Bmp images (*.bmp)");
    // Descriptions without patterns get them appended, and each further description and pattern
    // pair follows after ";;".
    EXPECT_EQ(QtNameFilter("All|*.*|Bmp|*.bmp"), "All (*.*);;Bmp (*.bmp)");
}

}  // namespace
}  // namespace tavlora
