#include "window_logic/job_controller.h"

#include <algorithm>
#include <exception>

#include "codec/stored_texts.h"
#include "join/result_texts.h"
#include "join/shown_text.h"
#include "platform/join_error.h"
#include "window_logic/job_paths.h"
#include "window_logic/main_layout.h"
#include "window_logic/whole_number.h"

namespace tavlora {
namespace {

constexpr char kQuickHelp[] =
    "Press <Select and join> and select the folder containing\r\n"
    "all JPEG or BMP images to be joint.\r\n"
    "\r\n"
    "All files must be named as \"_somename__num_.jpg\" where\r\n"
    "   _somename_ is any file name.\r\n"
    "   _num_ is the image sequence number 01, 02, etc.\r\n"
    "\r\n"
    "Example: Join 12 images\r\n"
    "   Columns number = 3\r\n"
    "   Rows number = 4\r\n"
    "   Filenames: img01.jpg, img02.jpg ... img12.jpg\r\n"
    "\r\n"
    "The image sequence starts at left-top corner and ends\r\n"
    "at right-bottom corner.";

// Disabled while a job runs, in this order.
constexpr MainControl kJobControls[] = {
    MainControl::RowsEdit,         MainControl::ColumnsEdit,      MainControl::JpegRadio,
    MainControl::BmpRadio,         MainControl::ByColumnsCheck,   MainControl::DestinationFolderCheck,
    MainControl::AskFilenameCheck, MainControl::QualityLink,      MainControl::JoinButton,
};

constexpr char kDropWhileBusy[] = "Folders cannot be dropped while a job runs.";

// The names of what was dropped but is no folder, a screenful at most.
std::string NotFoldersText(const std::vector<std::string>& refused) {
    constexpr std::size_t kShownNames = 10;
    std::string text = "Only folders can be joined. Not a folder:";
    for (std::size_t i = 0; i < refused.size() && i < kShownNames; ++i) text += "\r\n" + ShownText(refused[i]);
    if (refused.size() > kShownNames) text += "\r\n(and " + std::to_string(refused.size() - kShownNames) + " more)";
    return text;
}

constexpr char kJpegFilter[] = "Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg";
constexpr char kBmpFilter[] = "Bmp images (*.bmp)|*.bmp";

// Under the last notice while a close waits for the picture to be written.
constexpr char kClosingNote[] = "Closing once the picture is written";

}  // namespace

JobController::JobController(MainView& view, TaskbarView& taskbar, JobRunner& runner, FileSystem& fs,
                             PageOpener open_page, std::string program_root)
    : view_(view),
      taskbar_(taskbar),
      runner_(runner),
      fs_(fs),
      open_page_(std::move(open_page)),
      working_dir_(std::move(program_root)),
      output_dir_(working_dir_) {}

template <typename Action>
void JobController::Guarded(Action action) {
    try {
        action();
    } catch (const std::exception& e) {
        view_.ShowError(ShownText(e.what()));
    }
}

void JobController::Show() { EditsChanged(); }

void JobController::EditsChanged() {
    Guarded([this] {
        const auto cols = ParseWholeNumber(view_.Text(MainControl::ColumnsEdit));
        const auto rows = ParseWholeNumber(view_.Text(MainControl::RowsEdit));
        // 64 bits hold every product of two 32-bit numbers.
        const std::int64_t product = cols && rows ? std::int64_t{*cols} * *rows : 0;
        view_.SetStatus(product > 0 ? std::to_string(product) + " images needed" : std::string());
    });
}

void JobController::QualityLinkClicked() {
    Guarded([this] {
        const std::string answer =
            view_.InputBox("JPEG quality", "Enter the new value (1 to 100):", std::to_string(jpeg_quality_));
        if (answer.empty()) return;
        const std::int32_t quality = ToWholeNumber(answer);
        // The encoder's scale ends at 1 and 100; another value would be
        // changed behind the user's back.
        if (quality < 1 || quality > 100) {
            view_.ShowInformation("JPEG quality must be between 1 and 100");
            return;
        }
        jpeg_quality_ = quality;
    });
}

void JobController::JpegChosen() {
    view_.SetEnabled(MainControl::QualityLink, view_.IsChecked(MainControl::JpegRadio));
}

void JobController::BmpChosen() {
    view_.SetEnabled(MainControl::QualityLink, !view_.IsChecked(MainControl::BmpRadio));
}

void JobController::DestinationFolderClicked() {
    // A change the program makes itself is not the user's choice.
    if (!view_.HasFocus(MainControl::DestinationFolderCheck)) return;
    if (!view_.IsChecked(MainControl::DestinationFolderCheck)) {
        output_dir_.clear();
        return;
    }
    if (const auto chosen = view_.BrowseForFolder("Select the destination folder", output_dir_)) {
        output_dir_ = WithTrailingDelimiter(*chosen);
    } else {
        view_.SetChecked(MainControl::DestinationFolderCheck, false);
    }
}

void JobController::HelpClicked() { view_.ShowInformation(kQuickHelp); }

void JobController::AboutClicked() { view_.ShowAbout(); }

void JobController::JoinClicked() {
    Guarded([this] {
        // The button is disabled during a job; a click that slips through
        // starts nothing.
        if (job_active_) return;
        if (!GridIsValid()) return;
        if (!batch_folders_.empty()) {
            view_.SetEnabled(MainControl::BatchButton, false);
            batch_failures_.clear();
            StartNextBatchFolder();
            return;
        }
        if (const auto chosen =
                view_.BrowseForFolder("Select the folder containing all JPEG or BMP files", working_dir_)) {
            working_dir_ = WithTrailingDelimiter(*chosen);
            batch_folder_.clear();
            DeferStart();
        }
    });
}

bool JobController::GridIsValid() {
    if (ToWholeNumber(view_.Text(MainControl::ColumnsEdit)) < 1) {
        view_.ShowInformation("Columns must be greater or equal to 1");
        view_.SetFocus(MainControl::ColumnsEdit);
        return false;
    }
    if (ToWholeNumber(view_.Text(MainControl::RowsEdit)) < 1) {
        view_.ShowInformation("Rows must be greater or equal to 1");
        view_.SetFocus(MainControl::RowsEdit);
        return false;
    }
    return true;
}

void JobController::DeferStart() {
    start_pending_ = true;
    view_.DeferStartJob();
}

void JobController::FoldersDropped(const std::vector<std::string>& paths, bool onto_batch_panel) {
    if (paths.empty() || closed_) return;
    if (!TakesDrops()) {
        view_.ShowInformation(kDropWhileBusy);
        return;
    }
    std::vector<std::string> folders;
    std::vector<std::string> refused;
    for (const std::string& path : paths) {
        (fs_.IsDirectory(path) ? folders : refused).push_back(path);
    }
    if (!refused.empty()) view_.ShowInformation(NotFoldersText(refused));
    if (folders.empty()) return;

    // With folders listed the join button starts the batch: one more folder
    // joins them rather than going before them.
    if (folders.size() == 1 && !onto_batch_panel && batch_folders_.empty()) {
        Guarded([&] {
            if (!GridIsValid()) return;
            working_dir_ = WithTrailingDelimiter(folders.front());
            batch_folder_.clear();
            DeferStart();
        });
        return;
    }
    if (!batch_mode_) {
        batch_mode_ = true;
        view_.SetBatchPanel(true);
    }
    std::vector<std::string> shown;
    for (const std::string& folder : folders) {
        batch_folders_.push_back(WithoutTrailingDelimiter(folder));
        shown.push_back(ShownText(batch_folders_.back()));
    }
    view_.AppendBatchItems(shown);
    UpdateJoinCaption();
}

void JobController::StartNextBatchFolder() {
    batch_folder_ = batch_folders_.front();
    working_dir_ = WithTrailingDelimiter(batch_folder_);
    batch_folders_.erase(batch_folders_.begin());
    view_.RemoveBatchItems({0});
    DeferStart();
}

void JobController::StartJob() {
    start_pending_ = false;
    if (closed_ || job_active_) return;
    Guarded([this] {
        try {
            Begin();
        } catch (...) {
            // Nothing runs: the window is usable again, also between two
            // folders of a batch, and the cause reaches the error box.
            EnableAfterJob();
            CallUser();
            throw;
        }
    });
    // A batch that could not go on still tells which of its folders failed.
    if (!job_active_ && !closed_) {
        ReportBatchFailures();
        ClearTaskbar();
    }
}

void JobController::Begin() {
    JoinJob job;
    // Read before anything changes.
    job.rows = ToWholeNumber(view_.Text(MainControl::RowsEdit));
    job.columns = ToWholeNumber(view_.Text(MainControl::ColumnsEdit));

    if (!view_.IsChecked(MainControl::DestinationFolderCheck)) output_dir_ = working_dir_;
    const std::string default_name = DefaultOutputName(working_dir_);
    std::string output_name = output_dir_ + default_name;
    const bool jpeg = view_.IsChecked(MainControl::JpegRadio);
    if (view_.IsChecked(MainControl::AskFilenameCheck)) {
        if (const auto chosen = view_.SaveFile({jpeg ? kJpegFilter : kBmpFilter, output_dir_, default_name})) {
            output_name = *chosen;
        }
    }

    if (!focus_taken_by_job_) {
        for (const MainControl control : kJobControls) {
            if (view_.HasFocus(control)) focus_taken_by_job_ = true;
        }
    }
    SetJobControlsEnabled(false);
    view_.RedrawNow();
    // A window that handles other events while it redraws may have closed.
    if (closed_) return;

    job.input_folder = working_dir_;
    job.output_name = output_name;
    job.order = view_.IsChecked(MainControl::ByColumnsCheck) ? TileOrder::ByColumns : TileOrder::ByRows;
    job.format = jpeg ? ImageFormat::Jpeg : ImageFormat::Bmp;
    job.quality = jpeg_quality_;
    job_tiles_ = std::int64_t{job.rows} * job.columns;
    last_notice_.clear();
    runner_.Start(job, *this);
    job_active_ = true;
}

void JobController::TileStarted(unsigned percent) { ShowNotice(ProcessingText(percent), std::min(percent, 100u)); }

// The tiles are all placed: the button's bar is full while the file is written.
void JobController::Saving() { ShowNotice(kSavingStatus, 100); }

void JobController::ShowNotice(const std::string& status, unsigned percent) {
    // While the window waits for a stopped job its notices still show; one
    // that came after "canceled" would hide it.
    if (closed_ && !job_active_) return;
    last_notice_ = status;
    view_.SetStatus(stopping_ ? ClosingStatus() : status);
    // A join of many tiles repeats each percentage many times; the button
    // hears each once.
    if (taskbar_percent_ == percent) return;
    taskbar_.ShowProgress(percent);
    taskbar_percent_ = percent;
    taskbar_shown_ = true;
}

std::string JobController::ClosingStatus() const {
    return last_notice_.empty() ? std::string(kClosingNote) : last_notice_ + "\r\n" + kClosingNote;
}

// Only a user at another window needs the button to call them: the active
// window is in front of them already.
void JobController::CallUser() {
    if (!taskbar_.WindowActive()) taskbar_.RequestAttention();
}

void JobController::ShowFailureOnTaskbar() {
    taskbar_.ShowFailure();
    taskbar_percent_.reset();
    taskbar_shown_ = true;
}

void JobController::ClearTaskbar() {
    if (!taskbar_shown_) return;
    taskbar_shown_ = false;
    taskbar_percent_.reset();
    taskbar_.ClearProgress();
}

void JobController::JobFinished(const JoinOutcome& outcome) {
    Guarded([&] { ApplyResults(outcome); });
    // The window closed while a result box was open: the job is over.
    if (!job_active_) return;
    job_active_ = false;
    if (!batch_folders_.empty() && !closed_) {
        StartNextBatchFolder();
        return;
    }
    EnableAfterJob();
    // The failure stays on the button while the box lists the failed folders.
    ReportBatchFailures();
    ClearTaskbar();
}

void JobController::ApplyResults(const JoinOutcome& outcome) {
    // A picture that was not made shows on the button before any box.
    if (outcome.result != JoinResult::Done) ShowFailureOnTaskbar();
    const bool run_ends = batch_folders_.empty();
    // Nobody need be at the screen during a batch: a failure waits for the
    // end of it instead of holding the next folders with a box.
    if (!batch_folder_.empty() && outcome.result == JoinResult::Error && outcome.error) {
        view_.SetStatus(kErrorStatus);
        batch_failures_.push_back({ShownText(batch_folder_), ShownText(outcome.ErrorText())});
        if (run_ends) CallUser();
        return;
    }
    const ResultReport report = ReportResult(outcome, job_tiles_);
    if (report.status) view_.SetStatus(*report.status);
    // The user is needed once the job or batch is over, and by a box that
    // holds a batch until it is closed.
    if (run_ends || report.message) CallUser();
    // A box in a batch says which of its folders it is about.
    if (report.message) {
        view_.ShowInformation(batch_folder_.empty() ? *report.message
                                                    : ShownText(batch_folder_) + "\r\n\r\n" + *report.message);
    }
    if (report.open_too_large_page && !closed_) open_page_(stored::TooLargePage.Decode());
}

bool JobController::Close() {
    // The first close waits for the job; the window stays with it.
    if (stopping_) return false;
    if (closed_) return true;
    closed_ = true;
    if (job_active_) {
        stopping_ = true;
        view_.SetStatus(ClosingStatus());
        runner_.Stop();
        stopping_ = false;
        job_active_ = false;
        view_.SetStatus(kCanceledStatus);
        SetJobControlsEnabled(true);
    }
    // Also between two folders of a batch, when no job runs.
    ClearTaskbar();
    return true;
}

void JobController::SetJobControlsEnabled(bool enabled) {
    for (const MainControl control : kJobControls) {
        view_.SetEnabled(control, enabled && (control != MainControl::QualityLink ||
                                              view_.IsChecked(MainControl::JpegRadio)));
    }
}

void JobController::EnableAfterJob() {
    SetJobControlsEnabled(true);
    view_.SetEnabled(MainControl::BatchButton, true);
    view_.SetJoinCaption(kSelectAndJoin);
    // Where the user moved the focus during the job it stays.
    if (focus_taken_by_job_ && !view_.ControlHasFocus()) view_.SetFocus(MainControl::JoinButton);
    focus_taken_by_job_ = false;
}

void JobController::ReportBatchFailures() {
    if (batch_failures_.empty()) return;
    // Whatever the last folder did, the batch had failures.
    ShowFailureOnTaskbar();
    const std::vector<FailedFolder> failures = std::move(batch_failures_);
    batch_failures_.clear();
    view_.ShowFailedFolders("These folders were not joined:", failures);
}

void JobController::BatchClicked() {
    if (!batch_mode_) {
        batch_mode_ = true;
        view_.SetBatchPanel(true);
        return;
    }
    batch_mode_ = false;
    view_.SetBatchPanel(false);
    std::vector<std::size_t> all(batch_folders_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    batch_folders_.clear();
    if (!all.empty()) view_.RemoveBatchItems(all);
    view_.SetJoinCaption(kSelectAndJoin);
}

void JobController::AddFoldersClicked() {
    if (const auto chosen = view_.BrowseForFolder("Select the folder containing all image subfolders", working_dir_)) {
        try {
            const std::vector<std::string> folders = VisibleSubfolders(fs_, WithTrailingDelimiter(*chosen));
            batch_folders_.insert(batch_folders_.end(), folders.begin(), folders.end());
            // The list shows each name on one line; the job takes it as it is.
            std::vector<std::string> shown;
            for (const std::string& folder : folders) shown.push_back(ShownText(folder));
            if (!shown.empty()) view_.AppendBatchItems(shown);
        } catch (const JoinError& e) {
            view_.ShowError(ShownText(e.what()));
        }
    }
    UpdateJoinCaption();
}

void JobController::DeleteFoldersClicked() {
    std::vector<std::size_t> selected = view_.SelectedBatchItems();
    std::sort(selected.begin(), selected.end());
    selected.erase(std::unique(selected.begin(), selected.end()), selected.end());
    std::erase_if(selected, [this](std::size_t i) { return i >= batch_folders_.size(); });
    if (!selected.empty()) {
        for (auto i = selected.rbegin(); i != selected.rend(); ++i) {
            batch_folders_.erase(batch_folders_.begin() + static_cast<std::ptrdiff_t>(*i));
        }
        view_.RemoveBatchItems(selected);
    }
    UpdateJoinCaption();
}

void JobController::UpdateJoinCaption() { view_.SetJoinCaption(batch_folders_.empty() ? kSelectAndJoin : kStartBatch); }

}  // namespace tavlora
