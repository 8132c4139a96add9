// The window's links end to end on a freedesktop desktop: the real windows
// and the real OpenWebPage in a probe process, the system's MIME database, a
// throwaway home whose default browser is a stub that records its arguments.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <QDir>
#include <QImage>

#include "codec/stored_texts.h"
#include "qt/main_window/prod_list.h"
#include "xdg_test_tree.h"

namespace tavlora {
namespace {

using testing::XdgTestTree;

// Every file and folder below `root`, but the runtime folder's sockets.
std::set<std::string> FilesBelow(const std::filesystem::path& root) {
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_socket()) files.insert(entry.path().string());
    }
    return files;
}

class WindowLinks : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = XdgTestTree::MissingFromTheSystem();
        ASSERT_TRUE(missing.empty()) << "missing: " << missing << "; scripts/setup installs it";
        tree.InstallDefaultBrowser("%u");
    }

    // Runs the probe on the desktop of the tree; the browser must have been
    // started exactly once, with `address`.
    void ExpectOneStartWith(const std::vector<std::string>& probe_args, const std::string& address) {
        std::vector<std::string> args{TAVLORA_WINDOW_LINK_PROBE};
        args.insert(args.end(), probe_args.begin(), probe_args.end());
        EXPECT_EQ(tree.Run(args, tree.Environment(XdgTestTree::Mode::Desktop)), 0) << probe_args[0];
        const auto calls = tree.Calls();
        ASSERT_EQ(calls.size(), 1u) << probe_args[0];
        EXPECT_EQ(calls[0].program, "browser");
        EXPECT_EQ(calls[0].args, std::vector<std::string>{address}) << probe_args[0];
    }

    XdgTestTree tree;
};

TEST_F(WindowLinks, ProductDoubleClickOpensItsPage) {
    const ProductList list(nullptr, {});
    for (const int row : {0, 13}) {
        tree.ForgetCalls();
        ExpectOneStartWith({"product", std::to_string(row)}, ProductList::EntryAddress(list.topLevelItem(row)));
    }
}

TEST_F(WindowLinks, TooLargeJoinOpensThePageAfterItsMessage) {
    // Two tiles of 32751 x 1 side by side: 65502 pixels wide, one too many.
    const QString folder = QString::fromStdString((tree.root() / "wide").string());
    ASSERT_TRUE(QDir().mkpath(folder));
    QImage tile(32751, 1, QImage::Format_RGB32);
    tile.fill(Qt::darkCyan);
    for (const char* name : {"/img01.bmp", "/img02.bmp"}) ASSERT_TRUE(tile.save(folder + name, "BMP"));
    ExpectOneStartWith({"too-large", folder.toStdString()}, stored::TooLargePage.Decode());
}

TEST_F(WindowLinks, AboutWindowHomeButtonOpensTheProductPage) {
    ExpectOneStartWith({"about"}, stored::ProductPage.Decode());
}

// Nothing is stored between runs: the folder dialogs remember the folders
// of the run, and leave no file in the user's configuration behind.
TEST(FolderDialogSettings, HistoryLastsTheRunAndNothingIsWritten) {
    XdgTestTree tree;
    const std::filesystem::path folder = tree.root() / "pictures";
    std::filesystem::create_directories(folder / "a");
    const auto files_before = FilesBelow(tree.root());
    EXPECT_EQ(tree.Run({TAVLORA_WINDOW_LINK_PROBE, "folders", folder.string()},
                       tree.Environment(XdgTestTree::Mode::Desktop)),
              0);
    EXPECT_EQ(FilesBelow(tree.root()), files_before);
    EXPECT_FALSE(std::filesystem::exists(tree.root() / "config" / "QtProject.conf"));
}

}  // namespace
}  // namespace tavlora
