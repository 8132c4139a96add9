/*
 * Pins down how tile names are gathered and ordered before a join. A locale name, worked out from
 * environment variables, makes a collator; SortTiles orders names by it, and CollectTiles uses a
 * collator to return one folder's tiles as sorted paths. The collator may call two different names
 * equal, so the sorting tests also demand an order that does not depend on the input. Folders are
 * listed from a fake file system, so no real files are needed.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "fake_file_system.h"
#include "join/tile_list.h"
#include "platform/collator.h"

using namespace tavlora;
using namespace tavlora::testing;
using ::testing::ElementsAre;

namespace {

// Takes the names by value, so the caller's list keeps its order; the permutation test below steps
// through its own list between calls and relies on that.
std::vector<std::string> Sorted(std::vector<std::string> names, const Collator& collator) {
    SortTiles(names, collator);
    return names;
}

TEST(Collator, IgnoresCaseAndComparesDigitsAsCharacters) {
    const auto collator = MakeCollator("en_US");
    EXPECT_THAT(Sorted({"c.Jpeg", "B.JPG", "a.jpg"}, *collator), ElementsAre("a.jpg", "B.JPG", "c.Jpeg"));
    // Digits are not read as numbers: img10 and img2 part at their fourth character, where 1 comes
    // before 2.
    EXPECT_THAT(Sorted({"img2.jpg", "img10.jpg", "img1.jpg"}, *collator),
                ElementsAre("img1.jpg", "img10.jpg", "img2.jpg"));
    EXPECT_THAT(Sorted({"img12.jpg", "img02.jpg", "img10.jpg", "img01.jpg"}, *collator),
                ElementsAre("img01.jpg", "img02.jpg", "img10.jpg", "img12.jpg"));
    EXPECT_EQ(collator->Compare("PHOTO.JPG", "photo.jpg"), 0);
    EXPECT_LT(collator->Compare("photo.jpg", "PHOTO2.JPG"), 0);
}

TEST(Collator, PassesOverHyphensAndApostrophesLikeAWordSort) {
    const auto collator = MakeCollator("en_US");
    // With the hyphen passed over, co-op reads as coop: after cook, since k precedes p, and before
    // cop, since o precedes p.
    EXPECT_THAT(Sorted({"copy.jpg", "coop.jpg", "cook.jpg", "co-op.jpg", "cop.jpg"}, *collator),
                ElementsAre("cook.jpg", "co-op.jpg", "coop.jpg", "cop.jpg", "copy.jpg"));
    EXPECT_THAT(Sorted({"itsy.jpg", "it's.jpg", "its.jpg", "ita.jpg"}, *collator),
                ElementsAre("ita.jpg", "it's.jpg", "its.jpg", "itsy.jpg"));
    // Equal apart from the marks: still a definite, lasting order.
    EXPECT_NE(collator->Compare("co-op", "coop"), 0);
    // Asks for exact negation, not just opposite signs: results of 1 and -2 would fail.
    EXPECT_EQ(collator->Compare("co-op", "coop"), -collator->Compare("coop", "co-op"));
}

TEST(Collator, FollowsTheLocale) {
    // Swedish puts a-umlaut after z, German next to a.
    EXPECT_GT(MakeCollator("sv_SE")->Compare("\xC3\xA4pple", "zebra"), 0);
    // The bytes C3 A4 are a-umlaut in UTF-8. A hex escape runs on through every hex digit after
    // it, so a following letter from a to f would need a split literal; p ends it here.
    EXPECT_LT(MakeCollator("de_DE")->Compare("\xC3\xA4pple", "zebra"), 0);
    // Accents count (secondary strength), case does not.
    const auto collator = MakeCollator("fr_FR");
    EXPECT_NE(collator->Compare("cote", "c\xC3\xB4te"), 0);
    EXPECT_EQ(collator->Compare("C\xC3\xB4te", "c\xC3\xB4te"), 0);
}

// LC_ALL wins over LC_COLLATE, and that over LANG. The encoding after the dot and the modifier
// after the @ are cut off, and C or POSIX gives an empty name.
TEST(Collator, LocaleComesFromTheEnvironmentInPosixOrder) {
    struct Case {
        std::map<std::string, std::string> env;
        std::string locale;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"LANG", "C"}}, ""},
        {{{"LANG", "POSIX"}}, ""},
        {{{"LANG", "C.UTF-8"}}, ""},
        {{{"LANG", "sv_SE.UTF-8"}}, "sv_SE"},
        {{{"LANG", "de_DE@euro"}}, "de_DE"},
        {{{"LANG", "sv_SE.UTF-8"}, {"LC_COLLATE", "de_DE.UTF-8"}}, "de_DE"},
        {{{"LANG", "sv_SE"}, {"LC_COLLATE", "de_DE"}, {"LC_ALL", "fr_FR.UTF-8"}}, "fr_FR"},
        {{{"LANG", "sv_SE"}, {"LC_ALL", ""}}, "sv_SE"},  // empty counts as unset
    };
    for (const Case& c : cases) {
        // Answers as getenv does: null for a variable that is not set, but a pointer to an empty
        // string for one set to nothing, which the last case depends on.
        const std::string got = CollationLocaleFromEnv([&](const char* name) -> const char* {
            const auto it = c.env.find(name);
            return it == c.env.end() ? nullptr : it->second.c_str();
        });
        EXPECT_EQ(got, c.locale);
    }
}

TEST(SortTiles, EqualKeysGetTheSameOrderWhateverTheInput) {
    const auto collator = MakeCollator("");
    std::vector<std::string> names{"/d/A.jpg", "/d/a.jpg", "/d/b.jpg", "/d/a.JPG"};
    const std::vector<std::string> first = Sorted(names, *collator);
    // next_permutation stops after the last order in sequence, so only a sorted start reaches all
    // 24 orders of the four names.
    std::sort(names.begin(), names.end());
    do {
        EXPECT_EQ(Sorted(names, *collator), first);
    } while (std::next_permutation(names.begin(), names.end()));
    // Only b's place is fixed; the three spellings of a.jpg may come in any order, provided it is
    // the same each time.
    EXPECT_EQ(first.back(), "/d/b.jpg");
}

TEST(CollectTiles, FindsJpegFilesOrElseBmpFiles) {
    const auto collator = MakeCollator("");
    FakeFileSystem fs;
    for (const char* name : {"c.Jpeg", "B.JPG", "a.jpg", ".hidden.jpg", "note.txt", "old.jpg.bak", "x.bmp", "jpg"})
        fs.AddFile(std::string("/p/") + name, {});
    fs.AddFolder("/p/x.jpg");  // a folder is never a tile
    fs.AddFile("/p/sub/d.jpg", {});

    // One JPEG is enough to leave x.bmp out, and sub/d.jpg stays out because subfolders are not
    // searched.
    const TileList jpegs = CollectTiles(fs, *collator, "/p/");
    EXPECT_EQ(jpegs.kind, TileKind::Jpeg);
    EXPECT_THAT(jpegs.paths, ElementsAre("/p/.hidden.jpg", "/p/a.jpg", "/p/B.JPG", "/p/c.Jpeg"));

    FakeFileSystem bmps;
    for (const char* name : {"2.BMP", "1.bmp", "3.bmpx", ".bmp"}) bmps.AddFile(std::string("/q/") + name, {});
    const TileList found = CollectTiles(bmps, *collator, "/q");  // delimiter added when missing
    EXPECT_EQ(found.kind, TileKind::Bmp);
    EXPECT_THAT(found.paths, ElementsAre("/q/.bmp", "/q/1.bmp", "/q/2.BMP"));
}

TEST(HasEnding, ComparesAsciiWithoutCase) {
    EXPECT_TRUE(HasEnding("a.JpG", ".jpg"));
    EXPECT_TRUE(HasEnding(".jpg", ".jpg"));
    // The name is shorter than the ending, three characters against four.
    EXPECT_FALSE(HasEnding("jpg", ".jpg"));
    EXPECT_FALSE(HasEnding("a.jpgx", ".jpg"));
    EXPECT_FALSE(HasEnding("a.jpeg", ".jpg"));
}

}  // namespace
