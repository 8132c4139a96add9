/*
 * Runs one folder's join on a separate thread and turns its outcome into an exit code and a result
 * line. The join's callbacks only push events into a locked queue, while the calling thread takes
 * them out and is the one that drives the display. RunFolder begins the display, starts the
 * thread, serves the queue until the outcome comes, waits for the thread and only then prints the
 * notes.
 */
#include "cli/run_folder.h"

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <variant>
#include <vector>

#include "join/join_thread.h"
#include "join/result_texts.h"
#include "join/shown_text.h"

namespace tavlora::cli {

namespace {

// The main thread's event loop: the join's notices and its outcome arrive
// in one queue, in the order they were sent.
class EventLoop : public JoinProgress {
public:
    void TileStarted(unsigned percent) override { Push(Notice{percent, false}); }
    void Saving() override { Push(Notice{0, true}); }
    void Note(const JoinError& note) { Push(note); }
    void Finish(const JoinOutcome& outcome) { Push(outcome); }

    // What the join passed over, in the order it was told.
    const std::vector<JoinError>& notes() const { return notes_; }

    // Shows the notices until the outcome arrives, and returns it.
    JoinOutcome Run(ProgressDisplay& progress) {
        // Only an outcome ends this loop, so a started join must report one even when it fails.
        for (;;) {
            Event event;
            {
                std::unique_lock lock(mutex_);
                // The condition covers both false wake-ups and an event pushed before the wait
                // began.
                arrived_.wait(lock, [&] { return !events_.empty(); });
                event = std::move(events_.front());
                events_.pop_front();
            }
            // Handled outside the lock, so slow drawing does not hold up the join's next Push.
            if (const JoinOutcome* outcome = std::get_if<JoinOutcome>(&event)) return *outcome;
            if (const JoinError* note = std::get_if<JoinError>(&event)) {
                // Kept for later, since printing now would break into the progress line.
                notes_.push_back(*note);
                continue;
            }
            const Notice& notice = std::get<Notice>(event);
            if (notice.saving)
                progress.Saving();
            else
                progress.Progress(notice.percent);
        }
    }

private:
    struct Notice {
        // Means something only when `saving` is false; Saving() fills in 0.
        unsigned percent;
        bool saving;
    };
    using Event = std::variant<Notice, JoinError, JoinOutcome>;

    void Push(Event event) {
        {
            std::lock_guard lock(mutex_);
            events_.push_back(std::move(event));
        }
        // Notifies after unlocking, so the woken thread does not run straight into a held mutex.
        arrived_.notify_one();
    }

    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<Event> events_;
    std::vector<JoinError> notes_;  // the main thread's only
};

}  // namespace

FolderOutcome RunFolder(const std::string& folder, const FolderPlan& plan, const Options& options, FileSystem& fs,
                        const Collator& collator, ProgressDisplay& progress) {
    // Declared before the thread and so destroyed after it, because the callbacks refer to it.
    EventLoop loop;
    JoinJob job;
    job.input_folder = plan.input_dir;
    job.output_name = plan.output_name;
    job.rows = options.rows;
    job.columns = options.cols;
    job.quality = options.quality;
    job.format = options.format;
    job.order = options.order;
    job.orientation = options.orientation;

    // Names show their control characters escaped: a name cannot start a
    // line of its own.
    const std::string shown = ShownText(folder);
    progress.Begin(folder);
    // Optional so that it can be started inside the try block and still be waited for after it.
    std::optional<JoinThread> thread;
    try {
        JoinContext context{fs, loop, collator};
        context.note = [&loop](const JoinError& note) { loop.Note(note); };
        thread.emplace(job, context, [&loop](const JoinOutcome& outcome) { loop.Finish(outcome); });
    } catch (const std::system_error& e) {
        // No thread runs here, so there is nothing to wait for, but Begin may have drawn a line to
        // clear.
        progress.End();
        return {kExitFailed, shown + ": failed: cannot start the join's thread: " + ShownText(e.what())};
    }
    const JoinOutcome result = loop.Run(progress);
    // The outcome can be taken while the join's thread is still inside Push, so the loop must stay
    // alive until that thread has ended.
    thread->Wait();
    progress.End();
    // Said on stderr once the progress line is done, before the folder's line.
    for (const JoinError& note : loop.notes())
        std::fprintf(stderr, "tavlora-join: %s\n", ShownText(note.what()).c_str());

    const std::string size = std::to_string(result.width) + "x" + std::to_string(result.height);
    switch (result.result) {
        case JoinResult::Done:
            return {kExitJoined, shown + ": joined " + size + " into " + ShownText(result.output_file)};
        case JoinResult::NoFiles:
            return {kExitNoFiles, shown + ": " + NoFilesText()};
        case JoinResult::WrongCount:
            // Widened before multiplying: 65536 rows by 65536 columns make 4294967296, too many
            // for 32 bits.
            return {kExitWrongCount,
                    shown + ": " + WrongCountText(static_cast<std::int64_t>(options.rows) * options.cols)};
        case JoinResult::TooLarge:
            return {kExitTooLarge, shown + ": " + TooLargeText(true) + " (" + size + ")"};
        default:
            return {kExitFailed, shown + ": failed: " + ShownText(result.ErrorText())};
    }
}

}  // namespace tavlora::cli
