// tavlora-join: joins the pictures of each folder given into one grid picture.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/options.h"
#include "cli/progress.h"
#include "cli/run_folder.h"
#include "join/join.h"
#include "join/shown_text.h"
#include "platform/console.h"

using namespace tavlora;
using namespace tavlora::cli;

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
        std::fputs(UsageText().c_str(), stdout);
        return kExitJoined;
    }
    if (options.version) {
        std::fputs(VersionText().c_str(), stdout);
        return kExitJoined;
    }

    ProgressMode mode = options.progress;
    if (mode == ProgressMode::Auto) mode = StandardErrorIsTerminal() ? ProgressMode::Bar : ProgressMode::None;
    const auto progress = MakeProgressDisplay(mode, stderr);

    std::error_code error;
    const std::u8string cwd_text = std::filesystem::current_path(error).u8string();
    const std::string cwd(cwd_text.begin(), cwd_text.end());
    if (error) {
        std::fprintf(stderr, "tavlora-join: cannot tell the current folder: %s\n", error.message().c_str());
        return kExitFailed;
    }

    int status = kExitJoined;
    try {
        const Collator& collator = UserCollator();
        for (const std::string& folder : options.folders) {
            const FolderOutcome outcome =
                RunFolder(folder, PlanFolder(folder, options, cwd), options, RealFileSystem(), collator, *progress);
            std::printf("%s\n", outcome.line.c_str());
            std::fflush(stdout);
            status = std::max(status, outcome.exit_code);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavlora-join: %s\n", ShownText(e.what()).c_str());
        return kExitFailed;
    }
    return status;
}
