// OpenWebPage end to end on a freedesktop system: the system's real MIME
// database, a throwaway home whose mimeapps.list and desktop entries name
// stub programs that record their arguments, and each case in a probe
// process of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "xdg_test_tree.h"

namespace tavlora {
namespace {

using testing::XdgTestTree;
using Mode = XdgTestTree::Mode;

constexpr const char* kWebTypes = "x-scheme-handler/http;x-scheme-handler/https;text/html;";

class OpenWebPageXdg : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string missing = XdgTestTree::MissingFromTheSystem();
        ASSERT_TRUE(missing.empty()) << "missing: " << missing << "; scripts/setup installs it";
    }

    // The probe's exit status: 0 started (and no child of its own left),
    // 1 nothing started.
    int Open(const std::string& address, Mode mode) const {
        return tree.Run({TAVLORA_OPEN_PAGE_PROBE, address}, tree.Environment(mode));
    }

    XdgTestTree tree;
};

TEST_F(OpenWebPageXdg, AddressReachesTheDefaultBrowserAsOneUnchangedArgument) {
    tree.InstallDefaultBrowser("%u");
    const std::string sentinel = (tree.root() / "ran").string();
    const std::string addresses[] = {
        "http://www.tavlora.example/large-pictures.htm",
        "https://www.tavlora.example/contact.php?product=a+b/c=&tag=x/y+z==",
        "http://www.tavlora.example/a b\"c'd",
        "http://www.tavlora.example/x|touch " + sentinel,
        "http://www.tavlora.example/x;touch " + sentinel + ";",
        "http://www.tavlora.example/$(touch " + sentinel + ")`touch " + sentinel + "`",
        "not an address at all",
    };
    for (const std::string& address : addresses) {
        tree.ForgetCalls();
        EXPECT_EQ(Open(address, Mode::Desktop), 0) << address;
        const auto calls = tree.Calls();
        ASSERT_EQ(calls.size(), 1u) << address;
        EXPECT_EQ(calls[0].program, "browser");
        EXPECT_EQ(calls[0].args, std::vector<std::string>{address});
        EXPECT_FALSE(std::filesystem::exists(sentinel)) << address;
    }
}

TEST_F(OpenWebPageXdg, FixedArgumentsOfTheExecLineStayInPlace) {
    tree.InstallDefaultBrowser("--new-window %u --private");
    EXPECT_EQ(Open("http://www.tavlora.example/a b", Mode::Desktop), 0);
    const auto calls = tree.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              (std::vector<std::string>{"--new-window", "http://www.tavlora.example/a b", "--private"}));
}

// Which program opens an address, by the desktop's associations: the
// handler of the address's scheme, then the handler of text/html itself.
TEST_F(OpenWebPageXdg, TheSchemeHandlerFirstThenTheWebPageHandler) {
    struct Program {
        const char* name;
        const char* exec_args;
        const char* types;
    };
    const struct {
        const char* what;
        std::vector<Program> programs;
        std::map<std::string, std::string> defaults;
        const char* address;
        const char* expected;  // nullptr: nothing starts
    } cases[] = {
        {"the https handler for an https address",
         {{"secure", "%u", "x-scheme-handler/https;"}, {"plain", "%u", "x-scheme-handler/http;"}},
         {{"x-scheme-handler/https", "secure"}, {"x-scheme-handler/http", "plain"}},
         "https://www.tavlora.example/",
         "secure"},
        {"the http handler for an http address",
         {{"secure", "%u", "x-scheme-handler/https;"}, {"plain", "%u", "x-scheme-handler/http;"}},
         {{"x-scheme-handler/https", "secure"}, {"x-scheme-handler/http", "plain"}},
         "HTTP://www.tavlora.example/",
         "plain"},
        {"the scheme handler before the web page handler",
         {{"browser", "%U", "x-scheme-handler/http;"}, {"viewer", "%u", "text/html;"}},
         {{"x-scheme-handler/http", "browser"}, {"text/html", "viewer"}},
         "http://www.tavlora.example/",
         "browser"},
        {"the web page handler when no program takes the scheme",
         {{"viewer", "%u", "text/html;"}},
         {{"text/html", "viewer"}},
         "http://www.tavlora.example/",
         "viewer"},
        {"a program registered for web pages without being chosen",
         {{"viewer", "%u", "text/html;"}},
         {},
         "http://www.tavlora.example/",
         "viewer"},
        // text/html derives from text/plain in the MIME database; the text
        // editor chosen for text/plain must not get web pages.
        {"not the text editor chosen for text/plain",
         {{"editor", "%U", "text/plain;"}, {"viewer", "%u", "text/html;"}},
         {{"text/plain", "editor"}},
         "http://www.tavlora.example/",
         "viewer"},
        {"nothing when only the text editor takes addresses",
         {{"editor", "%U", "text/plain;"}},
         {{"text/plain", "editor"}},
         "http://www.tavlora.example/",
         nullptr},
        // It would start without the address and still report success.
        {"nothing when the chosen program takes local files only",
         {{"browser", "%f", kWebTypes}},
         {{"x-scheme-handler/http", "browser"}, {"text/html", "browser"}},
         "http://www.tavlora.example/",
         nullptr},
        {"nothing when the program takes no argument",
         {{"browser", "", kWebTypes}},
         {{"x-scheme-handler/http", "browser"}, {"text/html", "browser"}},
         "http://www.tavlora.example/",
         nullptr},
        {"nothing without any program", {}, {}, "http://www.tavlora.example/", nullptr},
    };
    for (const auto& c : cases) {
        tree.Clear();
        for (const Program& p : c.programs) tree.InstallProgram(p.name, p.exec_args, p.types);
        tree.SetDefaults(c.defaults);
        // Only the tree's programs may answer: an installed browser would
        // otherwise take the cases that expect nothing.
        const int status = Open(c.address, Mode::Isolated);
        const auto calls = tree.Calls();
        if (c.expected == nullptr) {
            EXPECT_EQ(status, 1) << c.what;
            EXPECT_TRUE(calls.empty()) << c.what << ": started " << calls[0].program;
            continue;
        }
        EXPECT_EQ(status, 0) << c.what;
        ASSERT_EQ(calls.size(), 1u) << c.what;
        EXPECT_EQ(calls[0].program, c.expected) << c.what;
        EXPECT_EQ(calls[0].args, std::vector<std::string>{c.address}) << c.what;
    }
}

}  // namespace
}  // namespace tavlora
