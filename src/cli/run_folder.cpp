#include "cli/run_folder.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <variant>

#include "join/path_syntax.h"
#include "join/worker.h"
#include "support/stored_texts.h"

namespace tavlora::cli {

namespace {

// The main thread's event loop: posted notices and Synchronize wake-ups
// arrive in one queue, in the order they were sent.
class EventLoop : public MessagePoster {
public:
    struct Notice {
        std::uintptr_t wparam;
        std::intptr_t lparam;
    };
    struct Wake {};
    using Event = std::variant<Notice, Wake>;

    MainThreadQueue sync{[this] { Push(Wake{}); }};

    void PostMessage(WindowHandle, std::uint32_t msg, std::uintptr_t wparam, std::intptr_t lparam) override {
        if (msg == UM_PROGRESS) Push(Notice{wparam, lparam});
    }

    // Handles events until `done` holds; `done` changes only in handlers.
    template <typename Handler>
    void RunUntil(const bool& done, Handler&& on_notice) {
        while (!done) {
            Event event;
            {
                std::unique_lock lock(mutex_);
                arrived_.wait(lock, [&] { return !events_.empty(); });
                event = events_.front();
                events_.pop_front();
            }
            if (const Notice* n = std::get_if<Notice>(&event))
                on_notice(*n);
            else
                sync.CheckSynchronize();
        }
    }

private:
    void Push(Event event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(event);
        }
        arrived_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
};

// The first paragraph of the window's too-large message; the rest speaks of
// a web page that only the window opens.
std::string TooLargeText() {
    const std::string text = stored::TooLargeMessage.Decode();
    return text.substr(0, text.find("\r\n\r\n"));
}

struct Result {
    bool handed_over = false;
    std::int32_t code = jrError;
    std::int32_t width = 0, height = 0;
    std::string output, error;
};

}  // namespace

FolderOutcome RunFolder(const std::string& folder, const FolderPlan& plan, const Options& options, FileSystem& fs,
                        const Collator& collator, ProgressDisplay& progress) {
    EventLoop loop;
    const JoinContext context{fs, loop, collator};
    Result result;
    bool ended = false;

    CThread worker(loop.sync, context);
    worker.FInputDir = plan.input_dir;
    worker.FOutputDir = plan.output_name.substr(0, plan.output_name.find_last_of(kFolderMarks) + 1);
    worker.FOutputName = plan.output_name;
    worker.FRows = options.rows;
    worker.FCols = options.cols;
    worker.FQual = options.quality;
    worker.FKind = options.kind;
    worker.FInvOrder = options.by_columns;
    worker.UserWinMsg = UM_PROGRESS;
    worker.ApplyResults = [&] {
        result = {true, worker.FRes, worker.FWidth, worker.FHeight, worker.FOutputName, worker.FError};
    };
    worker.SetPriority(ThreadPriority::Lowest);
    worker.SetOnTerminate([&](WorkerThread&) { ended = true; });

    progress.Begin(folder);
    worker.Start();
    loop.RunUntil(ended, [&](const EventLoop::Notice& n) {
        if (n.lparam != 0)
            progress.Saving();
        else
            progress.Progress(static_cast<unsigned>(n.wparam));
    });
    worker.WaitFor();
    progress.End();

    FolderOutcome outcome;
    if (!result.handed_over) {
        // Only a failure outside the join itself gets here.
        std::string cause = "the join ended without a result";
        if (const std::exception_ptr fatal = worker.FatalException()) {
            try {
                std::rethrow_exception(fatal);
            } catch (const std::exception& e) {
                cause = e.what();
            } catch (...) {
            }
        }
        outcome = {kExitFailed, folder + ": failed: " + cause};
        return outcome;
    }
    switch (result.code) {
        case jrDone:
            outcome = {kExitJoined, folder + ": joined " + std::to_string(result.width) + "x" +
                                        std::to_string(result.height) + " into " + result.output};
            break;
        case jrNoFiles:
            outcome = {kExitNoFiles, folder + ": No JPEG or BMP files were found in that folder."};
            break;
        case jrWrongCount:
            outcome = {kExitWrongCount, folder + ": Selected folder does not have exactly " +
                                            std::to_string(static_cast<std::int64_t>(options.rows) * options.cols) +
                                            " images (JPEG or BMP)."};
            break;
        case jrTooLarge:
            outcome = {kExitTooLarge, folder + ": " + TooLargeText() + " (" + std::to_string(result.width) + "x" +
                                          std::to_string(result.height) + ")"};
            break;
        default:
            outcome = {kExitFailed, folder + ": failed: " + result.error};
            break;
    }
    return outcome;
}

}  // namespace tavlora::cli
