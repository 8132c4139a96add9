// The main window's behaviour, apart from any toolkit: the grid and output
// settings and their rules, the images-needed hint, the quality prompt, the
// destination folder, starting a job, its progress and result, the batch
// list, and stopping a job when the window closes. A window forwards each
// user action to the member named after it; the controller answers through
// the MainView and hears the job through its JobListener members.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"
#include "support/extensioninfo.h"
#include "window_logic/job_runner.h"
#include "window_logic/main_view.h"
#include "window_logic/taskbar_view.h"

namespace tavlora {

class JobController final : public JobListener {
public:
    // `program_root` is the root folder of the drive (or file system) that
    // holds the program file, with its delimiter: where the folder dialogs
    // start. Everything passed in must outlive the controller.
    JobController(MainView& view, TaskbarView& taskbar, JobRunner& runner, FileSystem& fs, PageOpener open_page,
                  std::string program_root);

    // What the window calls. Each runs on the user-interface thread; a
    // failure inside (a text that is not a whole number) ends the action and
    // reaches the view's error box.
    void Show();                      // the window is first shown: the hint
    void EditsChanged();              // columns or rows text changed
    void QualityLinkClicked();        // the quality prompt
    void JpegChosen();                // "Jpeg" became the selected output kind
    void BmpChosen();                 // "Bmp" became the selected output kind
    void DestinationFolderClicked();  // "Change dest. folder" changed; acts while it has the focus
    void HelpClicked();
    void AboutClicked();
    void JoinClicked();               // the join button
    void BatchClicked();              // the batch button: batch mode on or off
    void AddFoldersClicked();
    void DeleteFoldersClicked();
    // Folders dropped onto the window. One folder is joined as if the join
    // button had picked it; several, any dropped onto the batch panel, or one
    // while the batch list holds folders go to the end of the batch list
    // (batch mode opens). What is not a folder is refused, named in a box;
    // nothing is taken while a job runs or waits to start.
    void FoldersDropped(const std::vector<std::string>& paths, bool onto_batch_panel);
    // The folders the program was started with, taken as if dropped onto
    // the window once it is shown.
    void StartWithFolders(const std::vector<std::string>& paths) { FoldersDropped(paths, false); }
    // Whether a drop would be taken now; a view that can refuse a drag
    // before it is dropped asks here.
    bool TakesDrops() const { return !closed_ && !job_active_ && !start_pending_; }
    // The window is closing: a running job is stopped and waited for (the
    // status says the window closes once the picture is written, then
    // "canceled"); a start still queued and the rest of a batch are dropped.
    // Whether the window may close now: false for a further close that comes
    // while the first one waits, so that the window stays until the wait is over.
    bool Close();

    // What the view deferred with DeferStartJob; ignored while a job runs
    // or after Close.
    void StartJob();

    // The running job's notices: the status and the taskbar button show them.
    void TileStarted(unsigned percent) override;
    void Saving() override;
    // The result of the job, then the next folder of a batch or the controls
    // enabled again. In a batch a failed join holds nothing up: the status
    // says so and one box after the last folder lists every failed folder
    // with its cause. The focus stays where the user put it during the job;
    // only a control that lost it by being disabled hands it to the join
    // button. The taskbar button shows a failure until the job or batch is
    // over, and asks for attention when the user is needed (a result box, the
    // end) while the window is not the active one.
    void JobFinished(const JoinOutcome& outcome) override;

    // A job runs: from its start until its result has been shown, or until Close.
    bool Calculating() const { return job_active_; }
    bool BatchMode() const { return batch_mode_; }
    const std::vector<std::string>& BatchFolders() const { return batch_folders_; }
    std::int32_t JpegQuality() const { return jpeg_quality_; }
    // Input folder of the current or last job, with its delimiter.
    const std::string& WorkingDir() const { return working_dir_; }
    // Destination chosen with "Change dest. folder" (empty when unticked).
    const std::string& OutputDir() const { return output_dir_; }

private:
    template <typename Action>
    void Guarded(Action action);
    bool GridIsValid();
    void DeferStart();
    void StartNextBatchFolder();
    void Begin();
    void SetJobControlsEnabled(bool enabled);
    void EnableAfterJob();
    void ReportBatchFailures();
    void UpdateJoinCaption();
    void ApplyResults(const JoinOutcome& outcome);
    void ShowNotice(const std::string& status, unsigned percent);
    std::string ClosingStatus() const;
    void CallUser();
    void ShowFailureOnTaskbar();
    void ClearTaskbar();

    MainView& view_;
    TaskbarView& taskbar_;
    JobRunner& runner_;
    FileSystem& fs_;
    PageOpener open_page_;
    std::string working_dir_;
    std::string output_dir_;
    std::int32_t jpeg_quality_ = 95;
    bool batch_mode_ = false;
    std::vector<std::string> batch_folders_;
    // The grid of the running job, for the wrong-count message.
    std::int64_t job_tiles_ = 0;
    // The batch list's entry of the running job; empty for a single join.
    std::string batch_folder_;
    // Each folder of the running batch that failed, with its cause.
    std::vector<FailedFolder> batch_failures_;
    // A job control had the focus when the job (or batch) began: disabling
    // it took the focus away from the user.
    bool focus_taken_by_job_ = false;
    // The last notice shown, for the status while a close waits.
    std::string last_notice_;
    bool job_active_ = false;
    // A start was deferred and has not run yet.
    bool start_pending_ = false;
    bool closed_ = false;
    // A close waits for the job to end.
    bool stopping_ = false;
    // The taskbar button shows the progress or failure of this job or batch;
    // the percentage it shows in the normal look.
    bool taskbar_shown_ = false;
    std::optional<unsigned> taskbar_percent_;
};

}  // namespace tavlora
