#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli/options.h"

using namespace tavlora::cli;

// Windows paths come with '\' or '/' and a drive; the plan writes them the
// system's way, with '\', so that the folder's name, and the output named
// after it, are found.
TEST(PlanFolderWin, NamesTheOutputAfterTheFolderWhateverTheSeparator) {
    struct Case {
        std::string folder;
        std::vector<std::string> args;
        std::string input_dir, output_name;
    };
    const Case cases[] = {
        {"C:\\pics\\set1", {}, "C:\\pics\\set1\\", "C:\\pics\\set1\\set1"},
        {"C:\\pics\\set1\\", {}, "C:\\pics\\set1\\", "C:\\pics\\set1\\set1"},
        {"C:/pics/set1", {}, "C:\\pics\\set1\\", "C:\\pics\\set1\\set1"},
        {"set1", {}, "D:\\work\\set1\\", "D:\\work\\set1\\set1"},
        {"..\\other", {}, "D:\\other\\", "D:\\other\\other"},
        {"C:\\", {}, "C:\\", "C:\\out"},
        {"set1", {"-d", "E:\\joined"}, "D:\\work\\set1\\", "E:\\joined\\set1"},
        // Greek and CJK names pass through UTF-8 unchanged.
        {"C:\\\xCE\xA6\xCF\x89\xCF\x84\xCE\xBF\\\xE5\x86\x99", {}, "C:\\\xCE\xA6\xCF\x89\xCF\x84\xCE\xBF\\\xE5\x86\x99\\",
         "C:\\\xCE\xA6\xCF\x89\xCF\x84\xCE\xBF\\\xE5\x86\x99\\\xE5\x86\x99"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        args.push_back(c.folder);
        const ParseResult parsed = ParseCommandLine(args);
        ASSERT_EQ(parsed.error, "");
        const FolderPlan plan = PlanFolder(c.folder, parsed.options, "D:\\work");
        EXPECT_EQ(plan.input_dir, c.input_dir) << c.folder;
        EXPECT_EQ(plan.output_name, c.output_name) << c.folder;
    }
}
