#include "framed_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace tavlora::testing {

namespace {

bool InPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string folders = path != nullptr ? path : "";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / program;
        if (access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// Starts `argv` with the test's environment; returns its process id, or -1
// with `error` set. The program ends with the test even when the test
// crashes, so that no display or window manager is left behind.
int Spawn(const std::vector<std::string>& argv, std::string& error) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // The child reports a failed exec through this pipe; a successful one
    // closes it.
    int exec_pipe[2];
    if (pipe2(exec_pipe, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return -1;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        close(exec_pipe[0]);
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() == parent) execvp(args[0], args.data());
        const int failure = errno;
        static_cast<void>(write(exec_pipe[1], &failure, sizeof failure));
        _exit(127);
    }
    close(exec_pipe[1]);
    int failure = 0;
    const bool failed = pid < 0 || read(exec_pipe[0], &failure, sizeof failure) == sizeof failure;
    if (pid < 0) failure = errno;
    close(exec_pipe[0]);
    if (failed) {
        if (pid > 0) waitpid(pid, nullptr, 0);
        error = "cannot start " + argv[0] + ": " + std::strerror(failure);
        return -1;
    }
    return pid;
}

void Stop(int pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

}  // namespace

FramedDisplay::~FramedDisplay() {
    Stop(window_manager_pid_);
    Stop(display_pid_);
}

std::string FramedDisplay::Start(int width, int height, bool& missing_tool) {
    missing_tool = true;
    if (!InPath("Xvfb")) return "Xvfb is not installed (Debian package xvfb; scripts/setup installs it)";
    if (!InPath("openbox")) return "openbox is not installed (Debian package openbox; scripts/setup installs it)";
    missing_tool = false;

    // Xvfb picks a free display number and writes it to this pipe once it
    // takes connections.
    int number_pipe[2];
    if (pipe(number_pipe) != 0) return std::string("pipe: ") + std::strerror(errno);
    fcntl(number_pipe[0], F_SETFD, FD_CLOEXEC);
    std::string error;
    display_pid_ = Spawn({"Xvfb", "-displayfd", std::to_string(number_pipe[1]), "-screen", "0",
                          std::to_string(width) + "x" + std::to_string(height) + "x24", "-nolisten", "tcp"},
                         error);
    close(number_pipe[1]);
    std::string number;
    pollfd wait_for{number_pipe[0], POLLIN, 0};
    while (display_pid_ > 0 && number.find('\n') == std::string::npos && poll(&wait_for, 1, 10000) > 0) {
        char buffer[16];
        const ssize_t got = read(number_pipe[0], buffer, sizeof buffer);
        if (got <= 0) break;
        number.append(buffer, static_cast<std::size_t>(got));
    }
    close(number_pipe[0]);
    if (display_pid_ < 0) return error;
    if (number.find('\n') == std::string::npos) return "Xvfb did not report its display within 10 s";
    number.pop_back();
    setenv("DISPLAY", (":" + number).c_str(), 1);

    // Windows shown before the window manager has taken over the display
    // stay without a frame: it starts a command of ours once it has, and that
    // command leaves a file behind.
    char folder[] = "/tmp/tavlora-wm-XXXXXX";
    if (mkdtemp(folder) == nullptr) return std::string("mkdtemp ") + folder + ": " + std::strerror(errno);
    const std::filesystem::path ready = std::filesystem::path(folder) / "ready";
    // --sm-disable: there is no session manager to talk to.
    window_manager_pid_ = Spawn({"openbox", "--sm-disable", "--startup", "touch " + ready.string()}, error);
    bool started = false;
    for (int waited = 0; window_manager_pid_ > 0 && waited < 10000 && !started; waited += 20) {
        started = std::filesystem::exists(ready);
        if (!started) usleep(20000);
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    if (window_manager_pid_ < 0) return error;
    return started ? std::string() : "openbox did not finish starting within 10 s";
}

}  // namespace tavlora::testing
