// OpenWebPage against a freedesktop association database of our own: a
// temporary XDG tree whose text/html handler is a stub that records its
// arguments.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Launch {
    int status = -1;                      // the probe's exit status
    std::vector<std::vector<std::string>> calls;  // arguments of each start of the stub
};

class XdgTree : public ::testing::Test {
protected:
    void SetUp() override {
        // Whatever the probe starts, also detached, becomes our child when
        // its parent ends; so the end of every start can be waited for.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        char pattern[] = "/tmp/tavlora-xdg-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        calls_ = root_ / "calls";
        for (const char* dir : {"config", "data/applications", "sys/mime", "calls"}) fs::create_directories(root_ / dir);
        // Each start writes its arguments, NUL-separated, to a file of its own;
        // the file gets its final name only when complete.
        const fs::path stub = root_ / "browser.sh";
        Write(stub,
              "#!/bin/sh\n"
              "part='" + (calls_ / ".part.").string() + "'$$\n"
              "printf '%s\\0' \"$@\" > \"$part\"\n"
              "mv \"$part\" '" + (calls_ / "call.").string() + "'$$\n");
        fs::permissions(stub, fs::perms::owner_all);
        Write(root_ / "sys/mime/globs2", "50:text/html:*.htm\n50:text/html:*.html\n");
    }

    void TearDown() override { fs::remove_all(root_); }

    static void Write(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

    // The stub as the desktop application "browser.desktop"; `args` is what
    // follows the program on its Exec line.
    void InstallBrowser(const std::string& args, bool make_default = true) {
        Write(root_ / "data/applications/browser.desktop",
              "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + (root_ / "browser.sh").string() + " " + args +
                  "\nMimeType=text/html;\n");
        if (make_default) Write(root_ / "config/mimeapps.list", "[Default Applications]\ntext/html=browser.desktop\n");
    }

    std::vector<fs::path> CallFiles() const {
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(calls_)) files.push_back(entry.path());
        return files;
    }

    // Runs the probe in a clean environment that points GIO at the tree only,
    // and waits until it and every process it started have ended: then each
    // start of the stub has left its complete record, and a start that
    // did not happen is known not to come.
    Launch Open(const std::string& address) const {
        const std::vector<std::string> env = {
            "PATH=/usr/bin:/bin",
            "HOME=" + root_.string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_CONFIG_DIRS=" + (root_ / "sys").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_DATA_DIRS=" + (root_ / "sys").string(),
        };
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        std::string probe = TAVLORA_OPEN_PAGE_PROBE;
        std::vector<char*> argv = {probe.data(), const_cast<char*>(address.c_str()), nullptr};

        Launch launch;
        pid_t pid = 0;
        if (::posix_spawn(&pid, probe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return launch;
        int status = 0;
        if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return launch;
        launch.status = WEXITSTATUS(status);
        EXPECT_TRUE(AllDescendantsEnded()) << "a process started by the probe still runs after 10 s";
        for (const fs::path& file : CallFiles()) {
            std::ifstream in(file, std::ios::binary);
            std::vector<std::string> args;
            for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
            launch.calls.push_back(args);
        }
        return launch;
    }

    // Reaps the processes handed down to us until we have no child left. A
    // bounded poll, so that a start that never ends fails the test instead
    // of hanging it.
    static bool AllDescendantsEnded() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, WNOHANG);
            if (pid < 0 && errno == ECHILD) return true;
            if (pid > 0) continue;
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    fs::path root_;
    fs::path calls_;
};

TEST_F(XdgTree, AddressReachesTheDefaultBrowserAsOneUnchangedArgument) {
    InstallBrowser("%u");
    const std::string sentinel = (root_ / "ran").string();
    const std::string addresses[] = {
        "http://www.tavlora.example/large-pictures.htm",
        "http://www.tavlora.example/contact.php?product=a+b/c=&tag=x/y+z==",
        "http://www.tavlora.example/a b\"c'd",
        "http://www.tavlora.example/x|touch " + sentinel,
        "http://www.tavlora.example/x;touch " + sentinel + ";",
        "http://www.tavlora.example/$(touch " + sentinel + ")`touch " + sentinel + "`",
        "not an address at all",
    };
    for (const std::string& address : addresses) {
        const Launch launch = Open(address);
        EXPECT_EQ(launch.status, 0) << address;
        ASSERT_EQ(launch.calls.size(), 1u) << address;
        EXPECT_EQ(launch.calls[0], std::vector<std::string>{address});
        EXPECT_FALSE(fs::exists(sentinel)) << address;
        for (const fs::path& f : CallFiles()) fs::remove(f);
    }
}

TEST_F(XdgTree, FixedArgumentsOfTheExecLineStayInPlace) {
    InstallBrowser("--new-window %u --private");
    const Launch launch = Open("http://www.tavlora.example/a b");
    EXPECT_EQ(launch.status, 0);
    ASSERT_EQ(launch.calls.size(), 1u);
    EXPECT_EQ(launch.calls[0], (std::vector<std::string>{"--new-window", "http://www.tavlora.example/a b", "--private"}));
}

TEST_F(XdgTree, NothingStartsWithoutAHandlerThatTakesAddresses) {
    struct Case {
        const char* what;
        const char* exec_args;  // nullptr: no application at all
        bool make_default;
    };
    const Case cases[] = {
        {"no application", nullptr, false},
        // An application that takes local files only would be started
        // without the address.
        {"files only", "%f", true},
        {"no field code", "", true},
    };
    for (const Case& c : cases) {
        fs::remove(root_ / "data/applications/browser.desktop");
        fs::remove(root_ / "config/mimeapps.list");
        if (c.exec_args) InstallBrowser(c.exec_args, c.make_default);
        const Launch launch = Open("http://www.tavlora.example/");
        EXPECT_EQ(launch.status, 1) << c.what;
        EXPECT_TRUE(launch.calls.empty()) << c.what;
    }
}

TEST_F(XdgTree, NothingStartsWithoutAMimeDatabase) {
    // Without the database ".htm" is only a guess of "application/octet-stream";
    // a handler of that is no browser.
    InstallBrowser("%u");
    Write(root_ / "data/applications/browser.desktop",
          "[Desktop Entry]\nType=Application\nName=Browser\nExec=" + (root_ / "browser.sh").string() +
              " %u\nMimeType=text/html;application/octet-stream;\n");
    Write(root_ / "config/mimeapps.list",
          "[Default Applications]\ntext/html=browser.desktop\napplication/octet-stream=browser.desktop\n");
    ASSERT_EQ(Open("http://www.tavlora.example/").status, 0);
    for (const fs::path& f : CallFiles()) fs::remove(f);

    fs::remove(root_ / "sys/mime/globs2");
    const Launch launch = Open("http://www.tavlora.example/");
    EXPECT_EQ(launch.status, 1);
    EXPECT_TRUE(launch.calls.empty());
}

}  // namespace
