/*
 * Checks how command-line arguments become options, and how a folder and those options become an
 * input directory and an output name. Bad usage comes back as text in the result's error, and an
 * empty error means success. The planning cases send their arguments through the same parser
 * first, so a parsing mistake can show up there as well.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli/options.h"

using namespace tavlora::cli;
using tavlora::ImageFormat;
using tavlora::TileOrder;
using tavlora::TileOrientation;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// Lets the tests pass a braced list. The list starts after the program's own name: {"pics"} is one
// folder and nothing else.
ParseResult Parse(std::vector<std::string> args) { return ParseCommandLine(args); }

TEST(ParseCommandLine, DefaultsAreThoseOfTheWindow) {
    const ParseResult r = Parse({"pics"});
    // Stops the test on an error, as the options checked below would then mean little.
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(r.options.cols, 4);
    EXPECT_EQ(r.options.rows, 4);
    EXPECT_EQ(r.options.order, TileOrder::ByRows);
    EXPECT_EQ(r.options.orientation, TileOrientation::Upright);
    EXPECT_EQ(r.options.format, ImageFormat::Jpeg);
    EXPECT_EQ(r.options.quality, 95);
    // Stays unset rather than taking a default path, which lets the planning put the output into
    // the input folder itself.
    EXPECT_FALSE(r.options.dest);
    EXPECT_FALSE(r.options.output);
    EXPECT_EQ(r.options.progress, ProgressMode::Auto);
    EXPECT_THAT(r.options.folders, ElementsAre("pics"));
}

TEST(ParseCommandLine, AcceptsEveryOptionInItsShortAndLongForms) {
    // Covers a value attached to its short option (-r3), a format in capitals, and an option that
    // follows the folders.
    const ParseResult a = Parse({"-c", "5", "-r3", "--by-columns", "--as-stored", "-f", "BMP", "-q", "80", "-d", "out", "a", "b",
                                 "--progress", "plain"});
    ASSERT_EQ(a.error, "");
    EXPECT_EQ(a.options.cols, 5);
    EXPECT_EQ(a.options.rows, 3);
    EXPECT_EQ(a.options.order, TileOrder::ByColumns);
    EXPECT_EQ(a.options.orientation, TileOrientation::AsStored);
    EXPECT_EQ(a.options.format, ImageFormat::Bmp);
    EXPECT_EQ(a.options.quality, 80);
    EXPECT_EQ(a.options.dest, "out");
    EXPECT_EQ(a.options.progress, ProgressMode::Plain);
    EXPECT_THAT(a.options.folders, ElementsAre("a", "b"));

    // After "--" nothing is an option any more, so -odd-folder is taken as a folder despite its
    // dash.
    const ParseResult b = Parse({"--cols=2", "--rows", "7", "--format=jpeg", "--quality=1", "--output", "x.jpg",
                                 "--progress=bar", "--", "-odd-folder"});
    ASSERT_EQ(b.error, "");
    EXPECT_EQ(b.options.cols, 2);
    EXPECT_EQ(b.options.rows, 7);
    EXPECT_EQ(b.options.format, ImageFormat::Jpeg);
    EXPECT_EQ(b.options.quality, 1);
    EXPECT_EQ(b.options.output, "x.jpg");
    EXPECT_EQ(b.options.progress, ProgressMode::Bar);
    EXPECT_THAT(b.options.folders, ElementsAre("-odd-folder"));

    // Help and version are recognised with no folder given, although an empty command line is an
    // error.
    EXPECT_TRUE(Parse({"-h"}).options.help);
    EXPECT_TRUE(Parse({"--help"}).options.help);
    EXPECT_TRUE(Parse({"--version"}).options.version);
    EXPECT_EQ(Parse({"--progress", "none", "-"}).options.progress, ProgressMode::None);
}

TEST(ParseCommandLine, BadUsageGetsOneLineNamingTheProblem) {
    struct Case {
        std::vector<std::string> args;
        const char* says;
    };
    // In "-c -2" the -2 is taken as the value of -c, so the complaint is about columns and not
    // about an unknown option. The quality cases 0 and 101 lie just outside the range 1 to 100.
    // "-hx" is reported whole: short flags cannot be bundled.
    const Case cases[] = {
        {{}, "no folder"},
        {{"-c", "0", "a"}, "columns"},
        {{"-c", "-2", "a"}, "columns"},
        {{"--rows=abc", "a"}, "rows"},
        {{"-r", "99999999999", "a"}, "rows"},
        {{"-r", "", "a"}, "rows"},
        {{"-q", "101", "a"}, "quality"},
        {{"-q", "0", "a"}, "quality"},
        {{"-q", "9x", "a"}, "quality"},
        {{"-f", "png", "a"}, "format"},
        {{"--progress", "loud", "a"}, "progress"},
        {{"-o", "x", "a", "b"}, "exactly one folder"},
        {{"-o", "x", "-d", "y", "a"}, "--dest"},
        {{"-o", "", "a"}, "output"},
        {{"a", "--cols"}, "--cols needs a value"},
        {{"-x", "a"}, "unknown option -x"},
        {{"--by-columns=yes", "a"}, "takes no value"},
        {{"--as-stored=no", "a"}, "takes no value"},
        {{"--colour", "a"}, "unknown option --colour"},
        {{"-hx"}, "unknown option -hx"},
    };
    for (const Case& c : cases) {
        const ParseResult r = Parse(c.args);
        // Only a telling part of the message is compared, which leaves its wording free to change.
        EXPECT_THAT(r.error, HasSubstr(c.says)) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.error.find('\n'), std::string::npos);
    }
}

TEST(PlanFolder, NamesTheOutputAfterTheFolder) {
    struct Case {
        std::string folder;
        std::vector<std::string> args;
        std::string input_dir, output_name;
    };
    // Input directories come out absolute, normalised and with a trailing slash: ".." from /home/u
    // gives /home/ and the name home. A relative --dest is resolved the same way, joined becoming
    // /home/u/joined, while an --output name is kept exactly as given. Names carry no added
    // extension at this stage.
    const Case cases[] = {
        {"set1", {}, "/home/u/set1/", "/home/u/set1/set1"},
        {"./set1/", {}, "/home/u/set1/", "/home/u/set1/set1"},
        {"/pics/my.set", {}, "/pics/my.set/", "/pics/my.set/my.set"},
        {"..", {}, "/home/", "/home/home"},
        {".", {}, "/home/u/", "/home/u/u"},
        {"/", {}, "/", "/out"},
        {"set1", {"-d", "joined"}, "/home/u/set1/", "/home/u/joined/set1"},
        {"set1", {"-d", "/tmp/"}, "/home/u/set1/", "/tmp/set1"},
        {"/", {"-d", "/tmp"}, "/", "/tmp/out"},
        {"set1", {"-o", "big"}, "/home/u/set1/", "big"},
        {"set1", {"-o", "/tmp/big.png"}, "/home/u/set1/", "/tmp/big.png"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(c.folder);
        const ParseResult parsed = ParseCommandLine(args);
        ASSERT_EQ(parsed.error, "");
        // The current folder is passed in, so the expected paths don't depend on where the tests
        // run.
        const FolderPlan plan = PlanFolder(c.folder, parsed.options, "/home/u");
        EXPECT_EQ(plan.input_dir, c.input_dir) << c.folder;
        EXPECT_EQ(plan.output_name, c.output_name) << c.folder;
    }
}

}  // namespace
