// The window program lifts its soft limit of open files to the hard one at
// start, as the joiner does: a band of a long row holds every tile of the
// row open. The real program runs as a child under a low soft limit, and
// its limit is read from the system while its window is up.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>

namespace {

// The soft and hard limits of open files of process `pid`, as
// /proc/PID/limits tells them.
std::optional<std::pair<std::string, std::string>> OpenFileLimits(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    for (std::string line; std::getline(limits, line);) {
        if (!line.starts_with("Max open files")) continue;
        std::istringstream fields(line.substr(sizeof "Max open files" - 1));
        std::string soft, hard;
        fields >> soft >> hard;
        return std::pair(soft, hard);
    }
    return std::nullopt;
}

TEST(OpenFileLimit, TheWindowProgramRaisesItsSoftLimitToTheHardOne) {
    constexpr rlim_t kLowSoftLimit = 64;
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_max <= kLowSoftLimit) GTEST_SKIP() << "the hard limit of open files is " << limit.rlim_max;

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to exec.
        rlimit low = limit;
        low.rlim_cur = kLowSoftLimit;
        if (setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(126);
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        execl(TAVLORA_APP_EXE, TAVLORA_APP_EXE, static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(child, 0);
    std::optional<std::pair<std::string, std::string>> seen;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        // Until the exec the child shows this process's limits.
        std::error_code error;
        const bool started = std::filesystem::equivalent(
            std::filesystem::read_symlink("/proc/" + std::to_string(child) + "/exe", error), TAVLORA_APP_EXE, error);
        seen = started ? OpenFileLimits(child) : std::nullopt;
        if (seen && seen->first != std::to_string(kLowSoftLimit)) break;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) FAIL() << "the program ended at start, status " << status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    ASSERT_TRUE(seen);
    EXPECT_EQ(seen->first, seen->second) << "soft limit " << seen->first << ", hard limit " << seen->second;
    EXPECT_EQ(seen->second, std::to_string(limit.rlim_max));
}

}  // namespace
