// A throwaway freedesktop home for end-to-end tests of opening web pages: a
// temporary HOME with its own XDG folders, desktop entries for stub
// programs that record how they were started, and the system's real MIME
// database. Programs under test run as child processes with an environment
// that points at the tree (GIO reads the XDG folders once per process).
#pragma once

#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace tavlora::testing {

class XdgTestTree {
public:
    // Where the system keeps its MIME database (Debian's shared-mime-info).
    static constexpr const char* kSystemData = "/usr/share";

    // Desktop: the data folders are the system's, as on a desktop (its MIME
    // database, and whatever applications it has installed). Isolated: the
    // system's MIME database alone, so that no installed program can answer
    // when the tree's own programs do not.
    enum class Mode { Desktop, Isolated };

    struct Call {
        std::string program;            // the stub's name
        std::vector<std::string> args;  // its arguments after the name
    };

    XdgTestTree() {
        char pattern[] = "/tmp/tavlora-xdg-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        for (const char* dir : {"config", "data/applications", "isolated/data", "isolated/config", "calls", "runtime"}) {
            std::filesystem::create_directories(root_ / dir);
        }
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all);
        std::filesystem::create_directory_symlink(std::filesystem::path(kSystemData) / "mime",
                                                  root_ / "isolated/data/mime");
        // Each start writes its arguments, NUL-separated, to a file of its own.
        Write(Stub(),
              "#!/bin/sh\n"
              "printf '%s\\0' \"$@\" > '" + (root_ / "calls" / "call.").string() + "'$$\n");
        std::filesystem::permissions(Stub(), std::filesystem::perms::owner_all);
        // Programs that the tested process starts and leaves behind are
        // handed to this process when their parent ends, so Run can wait
        // for them.
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    }
    ~XdgTestTree() { std::filesystem::remove_all(root_); }
    XdgTestTree(const XdgTestTree&) = delete;
    XdgTestTree& operator=(const XdgTestTree&) = delete;

    // The desktop's tool that indexes desktop entries (desktop-file-utils).
    static constexpr const char* kUpdateDesktopDatabase = "/usr/bin/update-desktop-database";

    // What the tree needs of the system; empty when it is all there.
    static std::string MissingFromTheSystem() {
        if (!std::filesystem::exists(std::filesystem::path(kSystemData) / "mime/mime.cache")) {
            return std::string("the MIME database in ") + kSystemData + "/mime (package shared-mime-info)";
        }
        if (!std::filesystem::exists(kUpdateDesktopDatabase)) {
            return std::string(kUpdateDesktopDatabase) + " (package desktop-file-utils)";
        }
        return {};
    }

    const std::filesystem::path& root() const { return root_; }

    // A desktop entry `name`.desktop for the stub, started as
    // "stub <name> <exec_args>", registered for `types` (";"-terminated list).
    // As a package installs one: the folder's MIME index (mimeinfo.cache,
    // which GIO reads instead of the entries' MimeType lines) is rebuilt.
    void InstallProgram(const std::string& name, const std::string& exec_args, const std::string& types) {
        Write(Applications() / (name + ".desktop"),
              "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + Stub().string() + " " + name + " " +
                  exec_args + "\nMimeType=" + types + "\n");
        if (Run({kUpdateDesktopDatabase, "-q", Applications().string()}, {"PATH=/usr/bin:/bin"}) != 0) {
            throw std::runtime_error(std::string(kUpdateDesktopDatabase) + " failed on " + Applications().string());
        }
    }

    // The stub "browser", registered for web addresses and pages and the
    // user's choice for all three.
    void InstallDefaultBrowser(const std::string& exec_args) {
        InstallProgram("browser", exec_args, "x-scheme-handler/http;x-scheme-handler/https;text/html;");
        SetDefaults({{"x-scheme-handler/http", "browser"},
                     {"x-scheme-handler/https", "browser"},
                     {"text/html", "browser"}});
    }

    // The user's choices in mimeapps.list: type -> program name.
    void SetDefaults(const std::map<std::string, std::string>& defaults) {
        std::string text = "[Default Applications]\n";
        for (const auto& [type, name] : defaults) text += type + "=" + name + ".desktop\n";
        Write(root_ / "config/mimeapps.list", text);
    }

    // Forgets every program, choice and recorded call.
    void Clear() {
        for (const std::filesystem::path& dir : {Applications(), root_ / "calls"}) {
            for (const auto& entry : std::filesystem::directory_iterator(dir)) {
                std::filesystem::remove(entry.path());
            }
        }
        std::filesystem::remove(root_ / "config/mimeapps.list");
    }

    // The environment of a process that lives in the tree.
    std::vector<std::string> Environment(Mode mode) const {
        const bool desktop = mode == Mode::Desktop;
        return {
            "PATH=/usr/bin:/bin",
            "HOME=" + root_.string(),
            "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
            "XDG_CONFIG_HOME=" + (root_ / "config").string(),
            "XDG_DATA_HOME=" + (root_ / "data").string(),
            "XDG_DATA_DIRS=" + (desktop ? std::string(kSystemData) : (root_ / "isolated/data").string()),
            "XDG_CONFIG_DIRS=" + (desktop ? std::string("/etc/xdg") : (root_ / "isolated/config").string()),
            "QT_QPA_PLATFORM=offscreen",
        };
    }

    // Runs `args` (the program first) with `env` and waits until it and
    // every program it started have ended. Returns its exit status, or -1
    // when it could not run or did not exit normally.
    int Run(const std::vector<std::string>& args, const std::vector<std::string>& env) const {
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);

        pid_t pid = 0;
        if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
        int result = -1;
        for (;;) {
            int status = 0;
            const pid_t ended = ::waitpid(-1, &status, 0);
            if (ended == -1) {
                if (errno == EINTR) continue;
                break;  // ECHILD: nothing is left running
            }
            if (ended == pid) result = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return result;
    }

    // Every start of a stub so far.
    std::vector<Call> Calls() const {
        std::vector<Call> calls;
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "calls")) {
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<std::string> args;
            for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
            Call call;
            if (!args.empty()) {
                call.program = args.front();
                call.args.assign(args.begin() + 1, args.end());
            }
            calls.push_back(call);
        }
        return calls;
    }

    void ForgetCalls() const {
        for (const auto& entry : std::filesystem::directory_iterator(root_ / "calls")) {
            std::filesystem::remove(entry.path());
        }
    }

private:
    std::filesystem::path Stub() const { return root_ / "stub.sh"; }
    std::filesystem::path Applications() const { return root_ / "data/applications"; }
    static void Write(const std::filesystem::path& path, const std::string& text) { std::ofstream(path) << text; }

    std::filesystem::path root_;
};

}  // namespace tavlora::testing
