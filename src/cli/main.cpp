// tavlora-join: joins the pictures of each folder given into one grid picture.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_folder.h"
#include "join/join.h"
#include "join/shown_text.h"
#include "platform/console.h"
#include "platform/join_error.h"

using namespace tavlora;
using namespace tavlora::cli;

namespace {

// The lines on stdout are the joiner's result: one that cannot be written
// (a full disk, a reader gone) makes the exit status a failure, said on
// stderr, though the joins themselves go on. Keeps the first failure's
// cause, since later calls change errno.
class StandardOutput {
public:
    void Line(const std::string& line) {
        if (std::printf("%s\n", line.c_str()) < 0 || std::fflush(stdout) != 0) Failed();
    }
    void Text(const std::string& text) {
        if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) Failed();
    }
    int Checked(int status) const {
        if (error_ == 0) return status;
        std::fprintf(stderr, "tavlora-join: cannot write the result lines: %s\n", std::strerror(error_));
        return std::max(status, static_cast<int>(kExitFailed));
    }

private:
    void Failed() {
        if (error_ == 0) error_ = errno != 0 ? errno : EIO;
    }
    int error_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    RaiseOpenFileLimit();
    RemoveTemporaryOutputsOnStop();
    // A reader that stops reading (`| head`) ends the progress lines, not
    // the join.
    IgnoreClosedPipes();
    const ParseResult parsed = ParseCommandLine(ProgramArguments(argc, argv));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "tavlora-join: %s\n", ShownText(parsed.error).c_str());
        return kExitUsage;
    }
    const Options& options = parsed.options;
    if (options.help) {
        StandardOutput out;
        out.Text(UsageText());
        return out.Checked(kExitJoined);
    }
    if (options.version) {
        StandardOutput out;
        out.Text(VersionText());
        return out.Checked(kExitJoined);
    }

    ProgressMode mode = options.progress;
    if (mode == ProgressMode::Auto) mode = StandardErrorIsTerminal() ? ProgressMode::Bar : ProgressMode::None;
    const auto progress = MakeProgressDisplay(mode, stderr);

    // Needed only for relative paths: an absolute folder joins even where
    // the current folder has been removed.
    std::error_code error;
    const std::u8string cwd_text = std::filesystem::current_path(error).u8string();
    const std::string cwd = error ? std::string() : std::string(cwd_text.begin(), cwd_text.end());

    int status = kExitJoined;
    StandardOutput out;
    try {
        const Collator& collator = UserCollator();
        for (const std::string& folder : options.folders) {
            FolderOutcome outcome;
            std::optional<FolderPlan> plan;
            try {
                plan = PlanFolder(folder, options, cwd);
            } catch (const JoinError& e) {
                outcome = {kExitFailed, ShownText(folder) + ": failed: " + ShownText(e.what()) +
                                            ", and the current folder cannot be told: " + error.message()};
            }
            if (plan) outcome = RunFolder(folder, *plan, options, RealFileSystem(), collator, *progress);
            out.Line(outcome.line);
            status = std::max(status, outcome.exit_code);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavlora-join: %s\n", ShownText(e.what()).c_str());
        return out.Checked(kExitFailed);
    }
    return out.Checked(status);
}
