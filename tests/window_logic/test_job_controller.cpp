// The main window's behaviour against a fake view and a runner that the
// test finishes by hand: settings, the hint, the quality prompt, output
// names, results, batches, closing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "codec/stored_texts.h"
#include "fake_main_view.h"
#include "join/result_texts.h"
#include "fake_taskbar_view.h"
#include "platform/join_error.h"
#include "window_logic/job_controller.h"

namespace tavlora {
namespace {

using ::testing::ElementsAre;
using testing::FakeMainView;
using testing::FakeTaskbarView;

// Runs nothing: the test ends each job with the outcome it chooses.
class ScriptedRunner : public JobRunner {
public:
    // Copies of the accepted jobs, in order. A refused start leaves no entry, so the size counts
    // the jobs that really began.
    std::vector<JoinJob> started;
    // The next Start fails with this cause.
    std::optional<std::string> refuse;
    // Counts the stops that found a job. A Stop on an idle runner returns before the count, so 0
    // means that there was nothing to wait for.
    int stops = 0;
    // Runs inside Stop, as the window's messages do while it waits.
    std::function<void()> while_stopping;

    // The stored listener is also the sign that a job runs. It is set last, so a refused start
    // leaves the runner idle. A value in refuse is not cleared here and holds for later starts
    // too.
    void Start(const JoinJob& job, JobListener& listener) override {
        if (listener_ != nullptr) throw std::logic_error("a job is already running");
        if (refuse) throw JobStartError(*refuse);
        started.push_back(job);
        listener_ = &listener;
    }
    bool Running() const override { return listener_ != nullptr; }
    void Stop() override {
        if (listener_ == nullptr) return;
        ++stops;
        // The listener is still set at this point, so Running() is true and a test can send
        // notices or close the window again as if the job were finishing its picture.
        if (while_stopping) while_stopping();
        // The listener is dropped without JobFinished, so a stopped job brings the controller no
        // outcome.
        listener_ = nullptr;
    }
    // The job's thread has ended with `outcome`.
    void Finish(const JoinOutcome& outcome) {
        // On failure this returns from Finish at once, so the null listener is not used below.
        ASSERT_NE(listener_, nullptr) << "no job runs";
        JobListener* listener = listener_;
        // The runner turns idle before the listener is told. JobFinished may therefore start
        // another job without meeting "already running", and that job's listener is not wiped
        // afterwards.
        listener_ = nullptr;
        listener->JobFinished(outcome);
    }

private:
    JobListener* listener_ = nullptr;
};

// Folders and what they list; a folder not named here cannot be read.
class FolderListing : public FileSystem {
public:
    // Paths are matched letter by letter: "/pics/set1" and "/pics/set1/" are two different keys. A
    // test must list the spelling that the controller will ask for.
    std::map<std::string, std::vector<DirEntry>> folders;

    bool IsDirectory(const std::string& path) const override { return folders.count(path) != 0; }
    std::vector<DirEntry> ListDirectory(const std::string& dir) const override {
        const auto found = folders.find(dir);
        // The path and the cause come back to the user joined by a colon, as in "/gone/: no such
        // folder".
        if (found == folders.end()) throw JoinError(dir, "no such folder");
        return found->second;
    }
    // Opening, creating and scratch files all throw, so a controller that touched pictures itself,
    // instead of leaving them to the runner, would be noticed.
    std::unique_ptr<InputFile> OpenFile(const std::string& path) const override { throw JoinError(path, "not expected"); }
    std::unique_ptr<OutputFile> CreateOutput(const std::string& path) override { throw JoinError(path, "not expected"); }
    std::unique_ptr<ScratchFile> CreateScratch(const std::string& path) override {
        throw JoinError(path, "not expected");
    }
};

// Sets the result and the size and leaves the error fields at their defaults. An outcome that
// carries a file and a cause is built by Failed further down.
JoinOutcome Outcome(JoinResult result, std::int32_t width = 0, std::int32_t height = 0) {
    JoinOutcome outcome;
    outcome.result = result;
    outcome.width = width;
    outcome.height = height;
    return outcome;
}

// The order is part of what is tested: the controller must disable the controls in just this
// sequence. BatchButton is left out because it stays usable during a single job and is locked only
// by a batch.
const std::vector<MainControl> kJobControls = {
    MainControl::RowsEdit,         MainControl::ColumnsEdit,       MainControl::JpegRadio,
    MainControl::BmpRadio,         MainControl::ByColumnsCheck,    MainControl::DestinationFolderCheck,
    MainControl::AskFilenameCheck, MainControl::QualityLink,       MainControl::JoinButton,
};

// Wires a real controller to the fakes and keeps the two delays of a join in the test's hands. A
// click only raises the view's count of deferred starts, DeliverStarts turns that count into
// StartJob calls, and the job then runs until the test calls Finish. Checks can therefore be made
// before the start, during the job and between two folders.
class JobControllerTest : public ::testing::Test {
protected:
    JobControllerTest() {
        // The key ends in a slash because the controller adds one before it lists a folder.
        // Besides two usable folders there are a hidden one, marked by the third value, and a
        // plain file, both of which a batch must leave out.
        fs.folders["/pics/"] = {{"set1", true}, {"set2", true}, {".cache", true, true}, {"notes.txt", false}};
        controller.Show();
    }

    // Runs the starts the controller has deferred so far.
    void DeliverStarts() {
        // Comparing two running totals delivers each start once: after the first folder of a batch
        // has finished, 2 starts are asked for and 1 is delivered, so one call follows. A test
        // that calls StartJob directly is not counted here.
        while (delivered_ < view.deferred_starts) {
            ++delivered_;
            controller.StartJob();
        }
    }

    // The join button with `folder` chosen, and the job started.
    void JoinFolder(const std::string& folder) {
        // The answer must be queued before the click, since the fake view fails the test when a
        // folder dialog finds no answer.
        view.folder_answers.push_back(folder);
        controller.JoinClicked();
        DeliverStarts();
    }

    void ListBatch(const std::string& parent) {
        // The batch button is a toggle. Clicking it while the mode is on would switch it off and
        // empty the list, so it is clicked only when needed.
        if (!controller.BatchMode()) controller.BatchClicked();
        view.folder_answers.push_back(parent);
        controller.AddFoldersClicked();
    }

    // The result keeps the order of kJobControls, so it can be compared with that whole list for
    // "all locked" or tested for empty.
    std::vector<MainControl> DisabledJobControls() const {
        std::vector<MainControl> off;
        for (MainControl c : kJobControls)
            if (!view.Enabled(c)) off.push_back(c);
        return off;
    }

    // Members are built in the order written. The controller below holds references to these, so
    // it has to stay after them.
    FakeMainView view;
    FakeTaskbarView taskbar;
    ScriptedRunner runner;
    FolderListing fs;
    std::vector<std::string> pages;
    JobController controller{view, taskbar, runner, fs,
                             [this](const std::string& address) {
                                 pages.push_back(address);
                                 return true;
                             },
                             "/"};

private:
    // How many deferred starts have been passed on so far; it only grows during a test.
    int delivered_ = 0;
};

TEST_F(JobControllerTest, StartsWithTheDefaults) {
    // The hint comes from the 4 and 4 that the fake view puts into its edits and is written by
    // Show in the fixture's constructor.
    EXPECT_EQ(view.status, "16 images needed");
    // Both folders begin as the last argument given to the controller.
    EXPECT_EQ(controller.WorkingDir(), "/");
    EXPECT_EQ(controller.OutputDir(), "/");
    EXPECT_EQ(controller.JpegQuality(), 95);
    EXPECT_FALSE(controller.BatchMode());
    EXPECT_FALSE(controller.Calculating());
}

TEST_F(JobControllerTest, HintShowsTheProductOfPositiveGrids) {
    // The sign of the product decides, not that of each number: -2 by -3 shows 6, while -2 by 3, a
    // zero or an unreadable edit empties the hint. The last two rows need 64-bit arithmetic: 65536
    // squared is 2 to the power 32, and the lowest 32-bit number squared is 2 to the power 62.
    const struct {
        const char* cols;
        const char* rows;
        const char* hint;
    } cases[] = {
        {"4", "4", "16 images needed"},
        {"3", "", ""},
        {"0", "5", ""},
        {"-2", "-3", "6 images needed"},
        {"-2", "3", ""},
        {"abc", "4", ""},
        {"65536", "65536", "4294967296 images needed"},
        {"-2147483648", "-2147483648", "4611686018427387904 images needed"},
    };
    for (const auto& c : cases) {
        // The fake view sends no change messages, so EditsChanged has to be called by hand once
        // both texts are set.
        view.texts[MainControl::ColumnsEdit] = c.cols;
        view.texts[MainControl::RowsEdit] = c.rows;
        controller.EditsChanged();
        EXPECT_EQ(view.status, c.hint) << c.cols << " x " << c.rows;
    }
    // Half-typed numbers are normal while the user edits, so the hint must stay silent about them;
    // the join button is what complains.
    EXPECT_TRUE(view.errors.empty());
    EXPECT_TRUE(view.information.empty());
}

// An unreadable answer goes to the error box, a readable one outside 1 to 100 to the information
// box, and an empty one is dropped without a word. The long row of nines does not fit 32 bits and
// so counts as unreadable, not as out of range.
TEST_F(JobControllerTest, QualityPromptKeepsOrChangesTheQuality) {
    // Each answer goes to one prompt; the next prompt proposes the quality then held.
    const struct {
        std::optional<std::string> answer;  // none: Cancel
        std::int32_t quality;
        const char* error;
        const char* information;
    } steps[] = {
        {std::nullopt, 95, nullptr, nullptr},
        {"", 95, nullptr, nullptr},
        {"80", 80, nullptr, nullptr},
        {"abc", 80, "'abc' is not a valid integer value.", nullptr},
        {"101", 80, nullptr, "JPEG quality must be between 1 and 100"},
        {"0", 80, nullptr, "JPEG quality must be between 1 and 100"},
        {"99999999999", 80, "'99999999999' is not a valid integer value.", nullptr},
        {"+1", 1, nullptr, nullptr},
        {"100", 100, nullptr, nullptr},
    };
    // The steps form a chain on one controller: once "80" is accepted, each prompt must propose 80
    // until "+1" replaces it.
    std::string proposed = "95";
    for (const auto& step : steps) {
        view.errors.clear();
        view.information.clear();
        // With nothing queued the fake hands the proposal back, so Cancel looks to the controller
        // like an unchanged answer.
        if (step.answer) view.input_answers.push_back(*step.answer);
        controller.QualityLinkClicked();
        EXPECT_EQ(view.input_proposals.back(), proposed);
        EXPECT_EQ(controller.JpegQuality(), step.quality);
        // A null message in the step stands for an empty list, so a step also fails when a box
        // appears that it does not expect.
        EXPECT_EQ(view.errors, step.error ? std::vector<std::string>{step.error} : std::vector<std::string>{});
        EXPECT_EQ(view.information,
                  step.information ? std::vector<std::string>{step.information} : std::vector<std::string>{});
        proposed = std::to_string(step.quality);
    }
}

TEST_F(JobControllerTest, QualityLinkFollowsTheOutputKind) {
    // Ticking one radio button does not clear the other in the fake, so both are set by hand
    // before the controller is told.
    view.checked[MainControl::JpegRadio] = false;
    view.checked[MainControl::BmpRadio] = true;
    controller.BmpChosen();
    EXPECT_FALSE(view.Enabled(MainControl::QualityLink));
    view.checked[MainControl::JpegRadio] = true;
    view.checked[MainControl::BmpRadio] = false;
    controller.JpegChosen();
    EXPECT_TRUE(view.Enabled(MainControl::QualityLink));
}

TEST_F(JobControllerTest, DestinationFolderBoxAsksOnlyWhenTheUserTicksIt) {
    // A change the program makes (the box without the focus) asks nothing.
    view.checked[MainControl::DestinationFolderCheck] = true;
    // The controller uses the focus to tell a user's click from a change made by the program.
    controller.DestinationFolderClicked();
    EXPECT_TRUE(view.folder_questions.empty());

    view.focus = MainControl::DestinationFolderCheck;
    view.folder_answers.push_back(std::nullopt);
    controller.DestinationFolderClicked();
    ASSERT_EQ(view.folder_questions.size(), 1u);
    EXPECT_EQ(view.folder_questions[0].prompt, "Select the destination folder");
    EXPECT_EQ(view.folder_questions[0].start, "/");
    // Cancelling takes the tick away again, so a ticked box has a chosen folder behind it.
    EXPECT_FALSE(view.IsChecked(MainControl::DestinationFolderCheck));

    // The cancelled dialog left the box unticked, so the tick is set again; the focus is still on
    // the box from before.
    view.checked[MainControl::DestinationFolderCheck] = true;
    view.folder_answers.push_back("/srv/joined");
    controller.DestinationFolderClicked();
    EXPECT_TRUE(view.IsChecked(MainControl::DestinationFolderCheck));
    // The dialog's answer has no final slash and the controller adds it, because file names are
    // appended straight to this text.
    EXPECT_EQ(controller.OutputDir(), "/srv/joined/");

    // Unticking forgets the folder: the next tick starts from nothing.
    view.checked[MainControl::DestinationFolderCheck] = false;
    controller.DestinationFolderClicked();
    // The folder becomes empty and does not go back to the "/" it had at the start; the next
    // dialog therefore opens with an empty start folder.
    EXPECT_EQ(controller.OutputDir(), "");
    view.checked[MainControl::DestinationFolderCheck] = true;
    view.folder_answers.push_back(std::nullopt);
    controller.DestinationFolderClicked();
    EXPECT_EQ(view.folder_questions.back().start, "");
}

TEST_F(JobControllerTest, JoinButtonChecksTheGridBeforeAskingForAFolder) {
    // Columns are read and tested before rows are looked at, so "0" by "abc" mentions only the
    // columns. A number below 1 gives an information box and moves the focus to its edit; text
    // that is no number gives an error box and leaves the focus alone.
    const struct {
        const char* cols;
        const char* rows;
        const char* information;
        const char* error;
        std::optional<MainControl> focused;
    } cases[] = {
        {"0", "4", "Columns must be greater or equal to 1", nullptr, MainControl::ColumnsEdit},
        {"0", "abc", "Columns must be greater or equal to 1", nullptr, MainControl::ColumnsEdit},
        {"-3", "0", "Columns must be greater or equal to 1", nullptr, MainControl::ColumnsEdit},
        {"3", "0", "Rows must be greater or equal to 1", nullptr, MainControl::RowsEdit},
        {"abc", "4", nullptr, "'abc' is not a valid integer value.", std::nullopt},
        {"3", "", nullptr, "'' is not a valid integer value.", std::nullopt},
    };
    for (const auto& c : cases) {
        view.information.clear();
        view.errors.clear();
        // Without this, the focus set by the previous row could make a row pass that sets none.
        view.focus.reset();
        view.texts[MainControl::ColumnsEdit] = c.cols;
        view.texts[MainControl::RowsEdit] = c.rows;
        controller.JoinClicked();
        const std::string label = std::string(c.cols) + " x " + c.rows;
        EXPECT_EQ(view.information, c.information ? std::vector<std::string>{c.information} : std::vector<std::string>{})
            << label;
        EXPECT_EQ(view.errors, c.error ? std::vector<std::string>{c.error} : std::vector<std::string>{}) << label;
        EXPECT_EQ(view.focus, c.focused) << label;
    }
    // No answer was queued and no question was asked, so the checks really stop the click before
    // the dialog.
    EXPECT_TRUE(view.folder_questions.empty());
    EXPECT_EQ(view.deferred_starts, 0);
}

TEST_F(JobControllerTest, CancelledFolderDialogStartsNoJob) {
    view.folder_answers.push_back(std::nullopt);
    controller.JoinClicked();
    ASSERT_EQ(view.folder_questions.size(), 1u);
    EXPECT_EQ(view.folder_questions[0].prompt, "Select the folder containing all JPEG or BMP files");
    EXPECT_EQ(view.folder_questions[0].start, "/");
    EXPECT_EQ(view.deferred_starts, 0);
    // A cancelled choice must not move the folder where the next dialog opens.
    EXPECT_EQ(controller.WorkingDir(), "/");
}

TEST_F(JobControllerTest, AJobGetsTheSettingsAndLocksTheJobControls) {
    // The values differ from the defaults (4 by 4, quality 95, by rows), so a setting that never
    // reached the job would show.
    view.texts[MainControl::ColumnsEdit] = "3";
    view.texts[MainControl::RowsEdit] = "2";
    view.checked[MainControl::ByColumnsCheck] = true;
    view.input_answers.push_back("80");
    controller.QualityLinkClicked();

    view.folder_answers.push_back("/pics/set1");
    controller.JoinClicked();
    // The job starts when the posted message arrives, not inside the click.
    EXPECT_EQ(view.deferred_starts, 1);
    // The click only asks for a deferred start; until the start is delivered the runner must not
    // have heard of the job.
    EXPECT_TRUE(runner.started.empty());
    DeliverStarts();

    ASSERT_EQ(runner.started.size(), 1u);
    const JoinJob& job = runner.started[0];
    // The input folder gains a slash, and the output name is that folder plus its own last part,
    // here "set1" inside "/pics/set1/". The name has no extension.
    EXPECT_EQ(job.input_folder, "/pics/set1/");
    EXPECT_EQ(job.output_name, "/pics/set1/set1");
    EXPECT_EQ(job.columns, 3);
    EXPECT_EQ(job.rows, 2);
    EXPECT_EQ(job.format, ImageFormat::Jpeg);
    EXPECT_EQ(job.quality, 80);
    EXPECT_EQ(job.order, TileOrder::ByColumns);
    EXPECT_TRUE(controller.Calculating());
    // With no destination folder chosen, the output folder follows the input folder.
    EXPECT_EQ(controller.OutputDir(), "/pics/set1/");

    // The nine job controls, in their order, then drawn at once.
    std::vector<MainControl> order;
    // The log holds enabling calls as well, so these are filtered out to leave the locking
    // sequence. Any further control being disabled would also break the comparison below.
    for (const auto& [control, enabled] : view.enable_calls)
        if (!enabled) order.push_back(control);
    EXPECT_EQ(order, kJobControls);
    EXPECT_EQ(view.redraws, 1);
    // Only a batch locks this button; during a single job the user may still open the panel and
    // add folders.
    EXPECT_TRUE(view.Enabled(MainControl::BatchButton));

    // The notices are called on the controller directly, as the runner in this test does no work
    // that could send them.
    controller.TileStarted(37);
    EXPECT_EQ(view.status, "Processing 37%...");
    controller.Saving();
    EXPECT_EQ(view.status, "Saving image...");

    // A second start while the job runs is ignored.
    controller.StartJob();
    // The runner throws when asked to start twice, so the controller has to hold back the second
    // call itself.
    EXPECT_EQ(runner.started.size(), 1u);

    runner.Finish(Outcome(JoinResult::Done, 30, 16));
    EXPECT_EQ(view.status, "Completed\r\n\r\nfinal size\r\n30x16");
    EXPECT_FALSE(controller.Calculating());
    EXPECT_TRUE(DisabledJobControls().empty());
    EXPECT_EQ(view.caption, "Select and join");
}

TEST_F(JobControllerTest, OutputNames) {
    // The name comes from the last part of the input folder, whichever folder it is written to.
    // The root has no such part and gives "/out". A cancelled save dialog does not stop the join:
    // the proposed folder and name are used. A chosen name is taken whole, extension included.
    const struct {
        const char* what;
        const char* folder;
        const char* destination;  // "Change dest. folder" ticked with this folder
        bool bmp;
        bool ask;
        std::optional<std::string> saved;  // the save dialog's answer
        const char* output;
        SaveFileRequest request;
    } cases[] = {
        {"into the folder", "/pics/set1", nullptr, false, false, std::nullopt, "/pics/set1/set1", {}},
        {"root", "/", nullptr, false, false, std::nullopt, "/out", {}},
        {"destination", "/pics/set1/", "/srv/joined", false, false, std::nullopt, "/srv/joined/set1", {}},
        {"asked, cancelled", "/pics/set1", nullptr, true, true, std::nullopt, "/pics/set1/set1",
         {"Bmp images (*.bmp)|*.bmp", "/pics/set1/", "set1"}},
        {"asked, chosen", "/pics/set2", "/srv/joined", false, true, "/tmp/custom.jpeg", "/tmp/custom.jpeg",
         {"Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg", "/srv/joined/", "set2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row needs its own view, runner and controller, since a destination folder or an
        // unused answer would carry over into the next row. They hide the fixture's members of the
        // same name.
        FakeMainView view;
        ScriptedRunner runner;
        JobController controller(view, taskbar, runner, fs, [](const std::string&) { return true; }, "/");
        if (c.destination) {
            // Without the focus the controller would take the tick for a change by the program and
            // would not ask for the folder.
            view.focus = MainControl::DestinationFolderCheck;
            view.checked[MainControl::DestinationFolderCheck] = true;
            view.folder_answers.push_back(c.destination);
            controller.DestinationFolderClicked();
        }
        view.checked[MainControl::JpegRadio] = !c.bmp;
        view.checked[MainControl::BmpRadio] = c.bmp;
        view.checked[MainControl::AskFilenameCheck] = c.ask;
        // A cancelled dialog is an answer too, so the empty value is queued as well; a missing
        // entry would fail the test instead.
        if (c.ask) view.save_answers.push_back(c.saved);
        // The destination dialog has already taken its answer, so this one is at the front when
        // the join button asks.
        view.folder_answers.push_back(c.folder);
        controller.JoinClicked();
        // Called directly because DeliverStarts watches the fixture's view and controller, not the
        // local ones.
        controller.StartJob();
        ASSERT_EQ(runner.started.size(), 1u);
        EXPECT_EQ(runner.started[0].output_name, c.output);
        EXPECT_EQ(runner.started[0].format, c.bmp ? ImageFormat::Bmp : ImageFormat::Jpeg);
        if (c.ask) {
            EXPECT_THAT(view.save_requests, ElementsAre(c.request));
        } else {
            EXPECT_TRUE(view.save_requests.empty());
        }
    }
}

TEST_F(JobControllerTest, ResultsAndTheirBoxes) {
    // A finished or failed join speaks through the status; a folder that cannot be joined empties
    // the status and speaks through a box. The count of 12 is the 3 by 4 grid set below. A result
    // that the controller does not know leaves the status as the last notice wrote it.
    const struct {
        const char* what;
        JoinOutcome outcome;
        const char* status;
        std::vector<std::string> information;
        std::vector<std::string> pages;
    } cases[] = {
        {"done", Outcome(JoinResult::Done, 4000, 3000), "Completed\r\n\r\nfinal size\r\n4000x3000", {}, {}},
        {"no folder", Outcome(JoinResult::Error), "Error occurred", {}, {}},
        {"no files", Outcome(JoinResult::NoFiles), "", {"No JPEG or BMP files were found in that folder."}, {}},
        {"wrong count", Outcome(JoinResult::WrongCount), "", {"Selected folder does not have exactly 12 images (JPEG or BMP)."},
         {}},
        {"too large", Outcome(JoinResult::TooLarge, 65501, 8), "", {stored::TooLargeMessage.Decode()},
         {stored::TooLargePage.Decode()}},
        {"unknown", Outcome(static_cast<JoinResult>(7)), "Saving image...", {}, {}},
    };
    view.texts[MainControl::ColumnsEdit] = "3";
    view.texts[MainControl::RowsEdit] = "4";
    for (const auto& c : cases) {
        view.information.clear();
        pages.clear();
        JoinFolder("/pics/set1");
        // This puts a known text into the status, so that an emptied status can be told from one
        // that was never touched.
        controller.Saving();
        // The page opens after the box is closed.
        view.while_information_open = [&](const std::string&) { EXPECT_TRUE(pages.empty()) << c.what; };
        runner.Finish(c.outcome);
        EXPECT_EQ(view.status, c.status) << c.what;
        EXPECT_EQ(view.information, c.information) << c.what;
        EXPECT_EQ(pages, c.pages) << c.what;
        // The controls must be unlocked after any outcome, the unknown one included, or the next
        // row could not start a join.
        EXPECT_TRUE(DisabledJobControls().empty()) << c.what;
    }

    // A join that failed inside says which file and why.
    JoinOutcome failed = Outcome(JoinResult::Error);
    // This kind, together with a file and a cause, is what brings up a box; the bare error in the
    // table changes the status alone.
    failed.error_kind = JoinErrorKind::Failed;
    failed.error = JoinError("/pics/set1/img02.bmp", "not a BMP file");
    view.information.clear();
    JoinFolder("/pics/set1");
    runner.Finish(failed);
    EXPECT_EQ(view.status, "Error occurred");
    EXPECT_THAT(view.information, ElementsAre("/pics/set1/img02.bmp: not a BMP file"));
}

TEST_F(JobControllerTest, AfterABmpJobTheQualityLinkStaysGreyed) {
    view.checked[MainControl::JpegRadio] = false;
    view.checked[MainControl::BmpRadio] = true;
    controller.BmpChosen();
    JoinFolder("/pics/set1");
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // The end of a job unlocks the other controls, but the link has to follow the output kind, so
    // it is not simply switched on with them.
    EXPECT_FALSE(view.Enabled(MainControl::QualityLink));
    EXPECT_TRUE(view.Enabled(MainControl::JoinButton));
}

TEST_F(JobControllerTest, AThreadThatCannotStartGivesTheWindowBackAndSaysWhy) {
    // Set before anything is started, so the very first folder of the batch meets the refusal.
    runner.refuse = "The join could not be started: Resource temporarily unavailable";
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    EXPECT_FALSE(controller.Calculating());
    EXPECT_THAT(view.errors, ElementsAre("The join could not be started: Resource temporarily unavailable"));
    EXPECT_TRUE(DisabledJobControls().empty());
    // The batch had locked this button too, so a refused start must release more than a single job
    // would.
    EXPECT_TRUE(view.Enabled(MainControl::BatchButton));
    // The batch's next folder stays listed for another try.
    EXPECT_THAT(controller.BatchFolders(), ElementsAre("/pics/set2"));

    // Closing afterwards has nothing to wait for.
    controller.Close();
    // The runner counts only stops that interrupt a job, and the refused start left it idle.
    EXPECT_EQ(runner.stops, 0);
}

TEST_F(JobControllerTest, ClosingDuringAJobStopsItAndDropsTheRestOfTheBatch) {
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    ASSERT_TRUE(controller.Calculating());
    // In a batch this button is locked along with the job controls.
    EXPECT_FALSE(view.Enabled(MainControl::BatchButton));
    controller.TileStarted(12);

    // The code below runs inside Stop, and so inside the first Close. This is where a real window
    // would go on handling messages while the picture is being written.
    runner.while_stopping = [&] {
        EXPECT_EQ(view.status, "Processing 12%...\r\nClosing once the picture is written")
            << "the first close is heard at once";
        controller.TileStarted(88);
        EXPECT_EQ(view.status, "Processing 88%...\r\nClosing once the picture is written")
            << "notices show while the picture is written";
        controller.Saving();
        EXPECT_EQ(view.status, "Saving image...\r\nClosing once the picture is written");
        // Further closes wait with the first: the window stays.
        EXPECT_FALSE(controller.Close());
        EXPECT_FALSE(controller.Close());
        EXPECT_EQ(view.status, "Saving image...\r\nClosing once the picture is written");
    };
    // The answer true comes once the runner has stopped; the two closes made inside it were told
    // false.
    EXPECT_TRUE(controller.Close());
    // Three closes lead to one stop: the inner ones must not stop the runner again while it is
    // already stopping.
    EXPECT_EQ(runner.stops, 1);
    EXPECT_EQ(view.status, "canceled");
    EXPECT_FALSE(controller.Calculating());
    EXPECT_TRUE(DisabledJobControls().empty());
    // Notices still queued, and a start still queued, change nothing.
    controller.TileStarted(50);
    EXPECT_EQ(view.status, "canceled");
    controller.StartJob();
    // The batch still had a second folder listed, so a start that arrives late has to be turned
    // away by the closing, not by an empty list.
    EXPECT_EQ(runner.started.size(), 1u);
    // The window is closing anyway: a later close lets it.
    EXPECT_TRUE(controller.Close());
}

TEST_F(JobControllerTest, AClosingBeforeTheFirstNoticeSaysSoAlone) {
    JoinFolder("/pics/set1");
    // With no notice yet there is no first line to keep, so the closing text stands alone, without
    // a line break before it.
    runner.while_stopping = [&] { EXPECT_EQ(view.status, "Closing once the picture is written"); };
    EXPECT_TRUE(controller.Close());
    EXPECT_EQ(runner.stops, 1);
}

TEST_F(JobControllerTest, ClosingWithoutAJobClosesAtOnce) {
    EXPECT_TRUE(controller.Close());
    EXPECT_TRUE(controller.Close());
    EXPECT_EQ(runner.stops, 0);
    // With no job to cancel, the hint stays and "canceled" is not written.
    EXPECT_EQ(view.status, "16 images needed");
}

TEST_F(JobControllerTest, ClosingWhileAResultBoxIsOpenEndsTheJobWithoutWaiting) {
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    // The close arrives while the controller is still inside JobFinished. After the box returns it
    // has to look again whether the window has gone before it opens a page or goes on.
    view.while_information_open = [&](const std::string&) { controller.Close(); };
    // This result is chosen because it would normally do both: open a page after its box and let
    // the batch continue.
    runner.Finish(Outcome(JoinResult::TooLarge, 70000, 1));
    EXPECT_EQ(view.status, "canceled");
    EXPECT_TRUE(pages.empty()) << "no page opens for a window that has gone";
    // The one start belongs to the first folder; going on would have made it 2.
    EXPECT_EQ(view.deferred_starts, 1) << "the batch does not go on";
    EXPECT_FALSE(controller.Calculating());
}

TEST_F(JobControllerTest, BatchButtonSwitchesThePanelAndEmptiesTheListWhenOff) {
    controller.BatchClicked();
    EXPECT_TRUE(view.batch_panel);
    // The caption depends on whether folders are listed, not on the panel being open, so it does
    // not change yet.
    EXPECT_EQ(view.caption, "Select and join");
    view.folder_answers.push_back("/pics");
    controller.AddFoldersClicked();
    EXPECT_THAT(view.batch_items, ElementsAre("/pics/set1", "/pics/set2"));
    EXPECT_EQ(view.caption, "Start batch");

    controller.BatchClicked();
    EXPECT_FALSE(view.batch_panel);
    // The view's items and the controller's own list are separate, so both have to be emptied.
    EXPECT_TRUE(view.batch_items.empty());
    EXPECT_TRUE(controller.BatchFolders().empty());
    EXPECT_EQ(view.caption, "Select and join");

    // On again: an empty list, and the join button asks for a folder.
    controller.BatchClicked();
    EXPECT_TRUE(view.batch_items.empty());
    view.folder_answers.push_back(std::nullopt);
    // With the mode on but nothing listed, the button works as in a single join.
    controller.JoinClicked();
    EXPECT_EQ(view.folder_questions.back().prompt, "Select the folder containing all JPEG or BMP files");
}

TEST_F(JobControllerTest, AddingAndDeletingFolders) {
    controller.BatchClicked();
    // The answers serve the three calls below in turn: a folder, a cancel and the same folder
    // written without its slash, which must lead to the same entries.
    view.folder_answers = {"/pics/", std::nullopt, "/pics"};
    controller.AddFoldersClicked();
    ASSERT_EQ(view.folder_questions.size(), 1u);
    EXPECT_EQ(view.folder_questions[0].prompt, "Select the folder containing all image subfolders");
    // The hidden folder and the file are left out.
    EXPECT_THAT(controller.BatchFolders(), ElementsAre("/pics/set1", "/pics/set2"));
    controller.AddFoldersClicked();  // cancelled
    EXPECT_EQ(view.caption, "Start batch");
    controller.AddFoldersClicked();  // the same folder again
    // Duplicates are kept: the second adding appends two more lines, making four.
    EXPECT_THAT(view.batch_items, ElementsAre("/pics/set1", "/pics/set2", "/pics/set1", "/pics/set2"));
    // The choice is not where the next folder dialog starts.
    EXPECT_EQ(view.folder_questions[2].start, "/");

    controller.DeleteFoldersClicked();  // nothing selected
    EXPECT_EQ(view.batch_items.size(), 4u);
    // Places 0 and 2 are the two lines of "/pics/set1". They must be removed by the places they
    // had before the deletion; taking out 0 first would move the other one to place 1.
    view.selected = {0, 2};
    controller.DeleteFoldersClicked();
    EXPECT_THAT(view.batch_items, ElementsAre("/pics/set2", "/pics/set2"));
    // Both lists have to lose the same places, since a selected line is linked to a folder only by
    // its position.
    EXPECT_EQ(controller.BatchFolders(), view.batch_items);
    EXPECT_EQ(view.caption, "Start batch");
    view.selected = {0, 1};
    controller.DeleteFoldersClicked();
    EXPECT_TRUE(view.batch_items.empty());
    EXPECT_EQ(view.caption, "Select and join");

    // A folder that cannot be read is reported and adds nothing.
    view.folder_answers.push_back("/gone");
    controller.AddFoldersClicked();
    EXPECT_TRUE(view.batch_items.empty());
    // The folder is named with the slash that the controller added before trying to read it.
    EXPECT_THAT(view.errors, ElementsAre("/gone/: no such folder"));
    EXPECT_EQ(view.caption, "Select and join");
}

// A name holds what a list line or a message box must not show as such: the
// list and the error box show it escaped, the job takes it as it is.
TEST_F(JobControllerTest, NamesWithControlCharactersAreShownEscapedAndJoinedAsTheyAre) {
    // The folder name holds a real line break, which a list line would show as two entries.
    fs.folders["/odd/"] = {{"two\nlines", true}};
    ListBatch("/odd");
    EXPECT_THAT(view.batch_items, ElementsAre("/odd/two\\nlines"));
    // The two lists now differ in text but still match place by place: the shown one is escaped,
    // while the controller keeps the real path for the job.
    EXPECT_THAT(controller.BatchFolders(), ElementsAre("/odd/two\nlines"));
    // Batch mode is already on, so this adds to the list and does not switch it off. The folder is
    // not listed and cannot be read, which brings its name into an error box.
    ListBatch("/gone\r\nFORGED");
    EXPECT_THAT(view.errors, ElementsAre("/gone\\r\\nFORGED/: no such folder"));

    controller.JoinClicked();
    DeliverStarts();
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_EQ(runner.started[0].input_folder, "/odd/two\nlines/");
}

TEST_F(JobControllerTest, BatchGoesOnAfterAFolderWithTooFewPictures) {
    fs.folders["/batch/"] = {{"f1", true}, {"f2", true}, {"f3", true}};
    view.texts[MainControl::ColumnsEdit] = "2";
    view.texts[MainControl::RowsEdit] = "2";
    ListBatch("/batch");
    controller.JoinClicked();
    // The one question came from filling the list.
    EXPECT_EQ(view.folder_questions.size(), 1u) << "the batch asks for no folder";
    EXPECT_FALSE(view.Enabled(MainControl::BatchButton));
    // The first folder leaves the list at the click, before its job has started.
    EXPECT_THAT(view.batch_items, ElementsAre("/batch/f2", "/batch/f3"));
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 6, 4));
    EXPECT_EQ(view.status, "Completed\r\n\r\nfinal size\r\n6x4");
    // Between two folders the job controls stay locked.
    EXPECT_EQ(DisabledJobControls(), kJobControls);

    DeliverStarts();
    std::vector<std::string> list_while_box_open;
    view.while_information_open = [&](const std::string&) {
        list_while_box_open = view.batch_items;
        EXPECT_EQ(view.status, "");
        EXPECT_FALSE(view.Enabled(MainControl::BatchButton));
        // Two starts belong to the first and second folders. The third may be asked for only after
        // the user has closed the box, or a job would begin behind it.
        EXPECT_EQ(view.deferred_starts, 2) << "the next folder waits for the box";
    };
    runner.Finish(Outcome(JoinResult::WrongCount));
    // The folder that the box is about has already left the list; only the one still to come is
    // shown.
    EXPECT_THAT(list_while_box_open, ElementsAre("/batch/f3"));
    // In a batch the folder's name stands above the usual text, because the user did not pick that
    // folder just now. The 4 is the 2 by 2 grid.
    EXPECT_THAT(view.information,
                ElementsAre("/batch/f2\r\n\r\nSelected folder does not have exactly 4 images (JPEG or BMP)."));

    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 10, 10));
    ASSERT_EQ(runner.started.size(), 3u);
    EXPECT_EQ(runner.started[0].input_folder, "/batch/f1/");
    EXPECT_EQ(runner.started[1].output_name, "/batch/f2/f2");
    EXPECT_EQ(runner.started[2].input_folder, "/batch/f3/");
    EXPECT_EQ(view.status, "Completed\r\n\r\nfinal size\r\n10x10");
    // The list has run empty, so the caption goes back by itself while the panel stays open.
    EXPECT_EQ(view.caption, "Select and join");
    EXPECT_TRUE(view.Enabled(MainControl::BatchButton));
    EXPECT_TRUE(DisabledJobControls().empty());
    EXPECT_TRUE(view.batch_panel);
}

// Builds the outcome of a join that broke on one file. The kind has to be set along with the
// error, as the bare Error result alone brings no text.
JoinOutcome Failed(const std::string& file, const std::string& cause) {
    JoinOutcome outcome = Outcome(JoinResult::Error);
    outcome.error_kind = JoinErrorKind::Failed;
    outcome.error = JoinError(file, cause);
    return outcome;
}

TEST_F(JobControllerTest, ABatchGoesPastFailedFoldersAndListsThemInOneBoxAtTheEnd) {
    fs.folders["/batch/"] = {{"f1", true}, {"f2", true}, {"f3", true}, {"f4", true}};
    ListBatch("/batch");
    controller.JoinClicked();
    DeliverStarts();
    runner.Finish(Failed("/batch/f1/img02.bmp", "not a BMP file"));
    EXPECT_EQ(view.status, "Error occurred");
    EXPECT_TRUE(view.information.empty()) << "a failure holds the batch";
    // The second start is already queued right after the failure, so no box stood in between.
    EXPECT_EQ(view.deferred_starts, 2);
    EXPECT_EQ(DisabledJobControls(), kJobControls);

    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 8, 6));
    DeliverStarts();
    // A folder gone since it was listed is told with the failures.
    JoinOutcome gone = Outcome(JoinResult::Error);
    // A different kind of error, which nevertheless has to land in the same list as a broken
    // picture.
    gone.error_kind = JoinErrorKind::NoFolder;
    gone.error = JoinError("/batch/f3/", "no such folder");
    runner.Finish(gone);
    DeliverStarts();
    // The fake view runs this hook for the failure box too, so the check happens while that box is
    // open.
    view.while_information_open = [&](const std::string&) {
        EXPECT_TRUE(DisabledJobControls().empty()) << "the window is usable again behind the box";
    };
    // The last folder succeeds, so the box comes from the failures collected earlier and not from
    // this result.
    runner.Finish(Outcome(JoinResult::Done, 4, 3));

    ASSERT_EQ(runner.started.size(), 4u);
    EXPECT_TRUE(view.information.empty());
    ASSERT_EQ(view.failure_boxes.size(), 1u);
    EXPECT_EQ(view.failure_boxes[0].heading, "These folders were not joined:");
    // The entries keep the order of the batch and leave out the two folders that were joined. Each
    // pairs the folder as listed with the text of its error.
    EXPECT_THAT(view.failure_boxes[0].failures,
                ElementsAre(FailedFolder{"/batch/f1", "/batch/f1/img02.bmp: not a BMP file"},
                            FailedFolder{"/batch/f3", "/batch/f3/: no such folder"}));
    // The list of failures does not replace the status, which still tells the last folder's
    // result.
    EXPECT_EQ(view.status, "Completed\r\n\r\nfinal size\r\n4x3");

    // The next batch starts with a clean slate, and one without failures
    // ends without a box.
    ListBatch("/batch");
    controller.JoinClicked();
    // One round for each of the four folders: deliver its start, then let it finish well.
    for (int folder = 0; folder < 4; ++folder) {
        DeliverStarts();
        runner.Finish(Outcome(JoinResult::Done, 1, 1));
    }
    EXPECT_TRUE(view.information.empty());
    // The count is still 1, so the failures of the first batch were forgotten before the second
    // one ended.
    EXPECT_EQ(view.failure_boxes.size(), 1u);
}

// The box lists one folder per line, each read left to right: a name's line
// break, terminal escape or right-to-left override, and those in a cause,
// show as escapes.
TEST_F(JobControllerTest, TheEndOfBatchBoxShowsNamesAndCausesEscaped) {
    // The bytes E2 80 AE are the UTF-8 form of U+202E. The hex escape ends where it should because
    // the next letter, g, is not a hex digit; a name going on with a to f would be read into it.
    fs.folders["/batch/"] = {{"a\nb", true}, {"c\xE2\x80\xAEgpj.exe", true}};
    ListBatch("/batch");
    controller.JoinClicked();
    DeliverStarts();
    runner.Finish(Failed("/batch/a\nb/\x1B[2Jx.bmp", "not a BMP file"));
    DeliverStarts();
    runner.Finish(Failed("/batch/c\xE2\x80\xAEgpj.exe/y.bmp", "bad name \xE2\x81\xA7z\r"));
    ASSERT_EQ(runner.started.size(), 2u);
    ASSERT_EQ(view.failure_boxes.size(), 1u);
    EXPECT_THAT(view.failure_boxes[0].failures,
                ElementsAre(FailedFolder{"/batch/a\\nb", "/batch/a\\nb/\\x1B[2Jx.bmp: not a BMP file"},
                            FailedFolder{"/batch/c\\u202Egpj.exe", "/batch/c\\u202Egpj.exe/y.bmp: bad name \\u2067z\\r"}));
}

TEST_F(JobControllerTest, ASingleJoinThatFailsStillSaysWhyAtOnceInBatchMode) {
    // The mode is on but the list is empty, so the join below is a single one. The failure must be
    // told straight away, since no end of a batch will come to tell it.
    controller.BatchClicked();
    JoinFolder("/pics/set1");
    runner.Finish(Failed("/pics/set1/img01.jpg", "premature end of data"));
    EXPECT_THAT(view.information, ElementsAre("/pics/set1/img01.jpg: premature end of data"));
}

TEST_F(JobControllerTest, ABatchStoppedByAJobThatCannotStartStillListsItsFailures) {
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    // Set once the first folder is running, so that the refusal meets the second one.
    runner.refuse = "The join could not be started: Resource temporarily unavailable";
    runner.Finish(Failed("/pics/set1/img01.jpg", "not a JPEG file"));
    // The failure of the first folder has only been noted so far; the batch still looks as if it
    // will go on.
    EXPECT_TRUE(view.information.empty());
    DeliverStarts();
    EXPECT_THAT(view.errors, ElementsAre("The join could not be started: Resource temporarily unavailable"));
    // The refusal ends the batch early, and the failures collected until then are shown as at a
    // normal end.
    ASSERT_EQ(view.failure_boxes.size(), 1u);
    EXPECT_THAT(view.failure_boxes[0].failures,
                ElementsAre(FailedFolder{"/pics/set1", "/pics/set1/img01.jpg: not a JPEG file"}));
}

TEST_F(JobControllerTest, TheFocusStaysWhereTheUserPutItAndADisabledControlHandsItToTheJoinButton) {
    // What the user does with the focus while the job controls are locked.
    enum class During { Nothing, ToTheBatchList, ToTheBatchButton };
    // The join button gets the focus at the end only when a control lost it to the locking and
    // nothing has taken it since. The row that begins with no focus must also end with none, so
    // the controller has to remember what it found at the start.
    const struct {
        const char* what;
        std::optional<MainControl> focus_at_start;
        During during;
        JoinOutcome outcome;
        std::optional<MainControl> focus_at_end;
        bool elsewhere_at_end;
    } cases[] = {
        {"join button, done", MainControl::JoinButton, During::Nothing, Outcome(JoinResult::Done, 2, 2),
         MainControl::JoinButton, false},
        {"join button, a result box", MainControl::JoinButton, During::Nothing, Outcome(JoinResult::WrongCount),
         MainControl::JoinButton, false},
        {"join button, failed", MainControl::JoinButton, During::Nothing,
         Failed("/pics/set1/img01.jpg", "not a JPEG file"), MainControl::JoinButton, false},
        {"an edit (Enter pressed there) hands it on", MainControl::RowsEdit, During::Nothing,
         Outcome(JoinResult::Done, 2, 2), MainControl::JoinButton, false},
        {"moved to the batch list during the job", MainControl::JoinButton, During::ToTheBatchList,
         Outcome(JoinResult::Done, 2, 2), std::nullopt, true},
        {"moved to a control left enabled", MainControl::JoinButton, During::ToTheBatchButton,
         Outcome(JoinResult::NoFiles), MainControl::BatchButton, false},
        {"no control of the window", std::nullopt, During::Nothing, Outcome(JoinResult::Done, 2, 2), std::nullopt,
         false},
        {"the batch list, kept through the job", std::nullopt, During::ToTheBatchList, Outcome(JoinResult::Done, 2, 2),
         std::nullopt, true},
    };
    for (const auto& c : cases) {
        view.focus = c.focus_at_start;
        view.focus_elsewhere = false;
        JoinFolder("/pics/set1");
        // The controls used as starting points are all job controls, and the fake takes the focus
        // from a control when it is disabled.
        EXPECT_EQ(view.focus, std::nullopt) << c.what << ": a disabled control lost it";
        // The batch list is not a control that the controller can name, so only the general flag
        // tells that something has the focus.
        if (c.during == During::ToTheBatchList) view.focus_elsewhere = true;
        if (c.during == During::ToTheBatchButton) view.focus = MainControl::BatchButton;
        runner.Finish(c.outcome);
        EXPECT_EQ(view.focus, c.focus_at_end) << c.what;
        EXPECT_EQ(view.focus_elsewhere, c.elsewhere_at_end) << c.what;
    }

    // A batch: between its folders no job control can hold the focus; the
    // join button gets it after the last one.
    view.focus = MainControl::ColumnsEdit;
    view.focus_elsewhere = false;
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 2, 2));
    // The next folder is still to come and the join button is still disabled, so giving it the
    // focus now would be too early.
    EXPECT_EQ(view.focus, std::nullopt);
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 2, 2));
    // The focus lost at the start of the first folder is handed on after the second, so it has to
    // be remembered across the folders.
    EXPECT_EQ(view.focus, MainControl::JoinButton);

    // Moved to the batch list between two folders: it stays there.
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 2, 2));
    // The move happens while no job runs and the second start is queued; it must count just like a
    // move during a job.
    view.focus_elsewhere = true;
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 2, 2));
    EXPECT_EQ(view.focus, std::nullopt);
    EXPECT_TRUE(view.focus_elsewhere);
}

TEST_F(JobControllerTest, TheBoxesOfABatchNameTheirFolder) {
    fs.folders["/batch/"] = {{"f1 none", true}, {"f2 few", true}, {"f3 huge", true}};
    view.texts[MainControl::ColumnsEdit] = "2";
    view.texts[MainControl::RowsEdit] = "3";
    ListBatch("/batch");
    controller.JoinClicked();
    // One result for each of the three listed folders, in their order, so each kind of box is met
    // once.
    for (const JoinResult result : {JoinResult::NoFiles, JoinResult::WrongCount, JoinResult::TooLarge}) {
        DeliverStarts();
        runner.Finish(Outcome(result, 70000, 70000));
    }
    EXPECT_THAT(view.information,
                ElementsAre("/batch/f1 none\r\n\r\n" + NoFilesText(), "/batch/f2 few\r\n\r\n" + WrongCountText(6),
                            "/batch/f3 huge\r\n\r\n" + TooLargeText()));
    // Of the three boxes only the one for a picture that is too large leads to a page.
    EXPECT_EQ(pages.size(), 1u);

    // A single join's box stays as it was.
    view.information.clear();
    // This click switches batch mode off, so the next join is a single one.
    controller.BatchClicked();
    JoinFolder("/batch/f2 few");
    runner.Finish(Outcome(JoinResult::WrongCount));
    // No folder line stands above the text here, because the user has just picked the folder. The
    // 6 comes from the 2 by 3 grid.
    EXPECT_THAT(view.information, ElementsAre(WrongCountText(6)));
}

TEST_F(JobControllerTest, FoldersAddedDuringASingleJobFollowItAsABatch) {
    controller.BatchClicked();
    JoinFolder("/pics/set1");
    EXPECT_TRUE(view.Enabled(MainControl::BatchButton));
    view.folder_answers.push_back("/pics");
    // The list is filled while the single job runs, so nothing starts yet.
    controller.AddFoldersClicked();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // The first start was the single join; the second came from the end of that job, which found
    // folders in the list and went on without a click.
    EXPECT_EQ(view.deferred_starts, 2);
    DeliverStarts();
    EXPECT_EQ(runner.started.back().input_folder, "/pics/set1/");

    // Batch mode switched off during a job empties the list: nothing follows.
    controller.BatchClicked();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // "/pics/set2" was still listed until the mode was switched off. With the list emptied the
    // count stays at 2.
    EXPECT_EQ(view.deferred_starts, 2);
    EXPECT_TRUE(DisabledJobControls().empty());
}

// A folder dropped onto the window: the same job, checks, dialogs and
// control states as the join button with that folder picked.
TEST_F(JobControllerTest, ADroppedFolderIsJoinedAsIfTheJoinButtonHadPickedIt) {
    // A dropped path is first tested for being a folder, and the fixture lists only the parent, so
    // the folder needs an entry of its own in the very spelling that is dropped.
    fs.folders["/pics/set1/"] = {};
    // Runs one join from start to end with its own fakes and differs only in how the folder
    // arrives. The two results can then be compared field by field.
    auto run = [this](bool dropped) {
        FakeMainView view;
        ScriptedRunner runner;
        FakeTaskbarView taskbar;
        JobController controller(view, taskbar, runner, fs, [](const std::string&) { return true; }, "/");
        view.texts[MainControl::ColumnsEdit] = "3";
        view.texts[MainControl::RowsEdit] = "2";
        view.checked[MainControl::AskFilenameCheck] = true;
        // The save dialog is cancelled, so the output keeps its proposed name and the dialog's own
        // request can be compared.
        view.save_answers.push_back(std::nullopt);
        // This edit is disabled during the job, which makes the handing over of the focus part of
        // the comparison.
        view.focus = MainControl::RowsEdit;
        if (dropped) {
            controller.FoldersDropped({"/pics/set1/"}, false);
        } else {
            view.folder_answers.push_back("/pics/set1");
            controller.JoinClicked();
        }
        EXPECT_TRUE(runner.started.empty()) << "the job starts once the drop is over";
        // The start is queued but no job runs yet; a second folder must already be turned away, or
        // two joins would wait at once.
        EXPECT_FALSE(controller.TakesDrops()) << "a start is waiting";
        controller.StartJob();
        EXPECT_TRUE(controller.Calculating());
        runner.Finish(Outcome(JoinResult::WrongCount));
        EXPECT_EQ(controller.WorkingDir(), "/pics/set1/") << "where the next folder dialog opens";
        // The local fakes end with the call, so what they saw is copied into this record. The
        // values below it must stay in the order of its fields.
        struct {
            JoinJob job;
            std::vector<SaveFileRequest> save_requests;
            std::vector<std::pair<MainControl, bool>> enable_calls;
            std::vector<std::string> information;
            std::optional<MainControl> focus;
            std::string status;
            bool batch_panel;
        } seen{runner.started.at(0), view.save_requests, view.enable_calls, view.information,
               view.focus, view.status, view.batch_panel};
        return seen;
    };
    const auto picked = run(false);
    const auto dropped = run(true);
    EXPECT_EQ(dropped.job.input_folder, "/pics/set1/");
    EXPECT_EQ(dropped.job.output_name, picked.job.output_name);
    EXPECT_EQ(dropped.job.columns, 3);
    EXPECT_EQ(dropped.job.rows, 2);
    EXPECT_EQ(dropped.job.quality, picked.job.quality);
    EXPECT_EQ(dropped.job.format, picked.job.format);
    EXPECT_EQ(dropped.job.order, picked.job.order);
    EXPECT_EQ(dropped.save_requests, picked.save_requests);
    ASSERT_EQ(dropped.save_requests.size(), 1u);
    // The comparison covers the order as well as the states, so both ways must lock and unlock the
    // controls in the same sequence.
    EXPECT_EQ(dropped.enable_calls, picked.enable_calls);
    // The text is also checked by itself, since comparing the two runs would not notice the same
    // mistake in both. The 6 is 3 by 2.
    EXPECT_THAT(dropped.information, ElementsAre("Selected folder does not have exactly 6 images (JPEG or BMP)."));
    EXPECT_EQ(dropped.information, picked.information);
    EXPECT_EQ(dropped.focus, picked.focus);
    EXPECT_EQ(dropped.focus, MainControl::JoinButton) << "the rows edit was disabled for the job";
    EXPECT_EQ(dropped.status, picked.status);
    EXPECT_FALSE(dropped.batch_panel);
}

TEST_F(JobControllerTest, ADroppedFolderMeetsTheGridChecksOfTheJoinButton) {
    // The path is a folder here, so the drop gets past that test and reaches the grid checks.
    fs.folders["/pics/set1"] = {};
    view.texts[MainControl::ColumnsEdit] = "0";
    controller.FoldersDropped({"/pics/set1"}, false);
    EXPECT_THAT(view.information, ElementsAre("Columns must be greater or equal to 1"));
    EXPECT_EQ(view.focus, MainControl::ColumnsEdit);
    view.texts[MainControl::ColumnsEdit] = "abc";
    controller.FoldersDropped({"/pics/set1"}, false);
    EXPECT_THAT(view.errors, ElementsAre("'abc' is not a valid integer value."));
    EXPECT_EQ(view.deferred_starts, 0);
    // A drop that fails the checks must not move the folder where the next dialog opens.
    EXPECT_EQ(controller.WorkingDir(), "/");
    // No start was queued, so the window must be ready for another drop at once.
    EXPECT_TRUE(controller.TakesDrops());
}

TEST_F(JobControllerTest, SeveralFoldersOrADropOntoTheBatchPanelFillTheBatchList) {
    // "/pics/set1" is listed with and without its slash because the cases drop both spellings and
    // the listing compares letters.
    for (const char* folder : {"/pics/set1", "/pics/set1/", "/pics/set2", "/srv/a", "/"}) fs.folders[folder] = {};
    // A single folder is joined at once only when it misses the panel and no folder is listed;
    // these cases each break one of those conditions. The final slash is taken off in the list,
    // except for the root, which would have nothing left.
    const struct {
        const char* what;
        std::vector<std::string> listed_before;  // dropped onto the panel first
        std::vector<std::string> dropped;
        bool onto_panel;
        std::vector<std::string> items;
    } cases[] = {
        {"two folders", {}, {"/pics/set1/", "/pics/set2"}, false, {"/pics/set1", "/pics/set2"}},
        {"one onto the panel", {}, {"/srv/a"}, true, {"/srv/a"}},
        {"the root onto the panel", {}, {"/"}, true, {"/"}},
        {"one while folders are listed", {"/srv/a"}, {"/pics/set1"}, false, {"/srv/a", "/pics/set1"}},
        {"the same folder twice", {"/srv/a"}, {"/srv/a", "/srv/a"}, true, {"/srv/a", "/srv/a", "/srv/a"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeMainView view;
        ScriptedRunner runner;
        FakeTaskbarView taskbar;
        // The start folder is one that no row drops, so an unchanged working folder cannot be
        // confused with a dropped one.
        JobController controller(view, taskbar, runner, fs, [](const std::string&) { return true; }, "/start/");
        // Dropped onto the panel so that this single folder is listed and not joined.
        if (!c.listed_before.empty()) controller.FoldersDropped(c.listed_before, true);
        controller.FoldersDropped(c.dropped, c.onto_panel);
        EXPECT_TRUE(controller.BatchMode());
        EXPECT_TRUE(view.batch_panel);
        EXPECT_EQ(view.batch_items, c.items);
        EXPECT_EQ(controller.BatchFolders(), c.items);
        EXPECT_EQ(view.caption, "Start batch");
        // Filling the list starts nothing; the batch waits for the join button.
        EXPECT_EQ(view.deferred_starts, 0);
        EXPECT_EQ(controller.WorkingDir(), "/start/");
        EXPECT_TRUE(view.information.empty());
    }

    // Dropped folders are a batch like any other: the join button starts
    // them in their order, and the panel being open already changes nothing.
    controller.BatchClicked();
    // The folders are dropped in reverse order of their names, so a list that sorted them would
    // start with the wrong one.
    controller.FoldersDropped({"/pics/set2", "/pics/set1"}, false);
    controller.JoinClicked();
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    ASSERT_EQ(runner.started.size(), 2u);
    EXPECT_EQ(runner.started[0].input_folder, "/pics/set2/");
    EXPECT_EQ(runner.started[1].output_name, "/pics/set1/set1");
    // The folders came from the drop, so neither filling the list nor starting the batch may open
    // a folder dialog.
    EXPECT_TRUE(view.folder_questions.empty());
}

TEST_F(JobControllerTest, WhatIsNoFolderIsRefusedByName) {
    fs.folders["/pics/set1"] = {};
    // A folder and a file: the file is named, the folder still joined.
    controller.FoldersDropped({"/pics/notes.txt", "/pics/set1"}, false);
    EXPECT_THAT(view.information, ElementsAre("Only folders can be joined. Not a folder:\r\n/pics/notes.txt"));
    // One usable folder is left after the file is taken out, so it is joined as a single folder.
    EXPECT_EQ(view.deferred_starts, 1);
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));

    // Files only: the box and nothing else; a name cannot forge its lines.
    view.information.clear();
    // Dropped onto the panel, yet no folder is among them, so batch mode must not be switched on.
    // A web address is not a folder either and is listed like a file.
    controller.FoldersDropped({"/pics/a.jpg", "/pics/two\nlines.jpg", "https://example.org/x"}, true);
    EXPECT_THAT(view.information, ElementsAre("Only folders can be joined. Not a folder:\r\n/pics/a.jpg\r\n"
                                              "/pics/two\\nlines.jpg\r\nhttps://example.org/x"));
    EXPECT_FALSE(controller.BatchMode());
    // Still the one start from the first drop.
    EXPECT_EQ(view.deferred_starts, 1);

    // Hundreds of files make no box taller than the screen.
    view.information.clear();
    std::vector<std::string> many;
    for (int i = 0; i < 300; ++i) many.push_back("/pics/img" + std::to_string(i) + ".jpg");
    controller.FoldersDropped(many, false);
    ASSERT_EQ(view.information.size(), 1u);
    // Twelve lines have eleven breaks: the heading, the first ten names (img0 to img9) and the
    // line that counts the others, 300 - 10 = 290.
    EXPECT_EQ(std::count(view.information[0].begin(), view.information[0].end(), '\n'), 11);
    EXPECT_THAT(view.information[0], ::testing::EndsWith("/pics/img9.jpg\r\n(and 290 more)"));
}

TEST_F(JobControllerTest, NothingIsTakenWhileAJobRunsOrWaitsToStart) {
    for (const char* folder : {"/pics/set1", "/pics/set2"}) fs.folders[folder] = {};
    const std::string busy = "Folders cannot be dropped while a job runs.";
    // Tries a single folder, which would be joined, and then two onto the panel, which would be
    // listed. Each must give one box and change nothing.
    auto drop_is_refused = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(controller.TakesDrops());
        // The counts are taken anew each time, since the list and the number of starts differ
        // between the moments tested.
        const int starts = view.deferred_starts;
        const auto items = view.batch_items;
        view.information.clear();
        controller.FoldersDropped({"/pics/set2"}, false);
        controller.FoldersDropped({"/pics/set1", "/pics/set2"}, true);
        EXPECT_THAT(view.information, ElementsAre(busy, busy));
        EXPECT_EQ(view.deferred_starts, starts);
        EXPECT_EQ(view.batch_items, items);
    };
    view.folder_answers.push_back("/pics/set1");
    controller.JoinClicked();
    // No job runs yet, so the controller cannot go by Calculating alone.
    drop_is_refused("the join button's start is queued");
    DeliverStarts();
    drop_is_refused("a single job");
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    EXPECT_TRUE(controller.TakesDrops());

    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    drop_is_refused("the first folder of a batch");
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // The runner is idle here, but the start for the second folder is queued, and the batch must
    // not be disturbed.
    drop_is_refused("between two folders of a batch");
    DeliverStarts();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    EXPECT_TRUE(controller.TakesDrops());

    // A start that found the window closing leaves nothing waiting, and a
    // closed window takes nothing.
    view.folder_answers.push_back("/pics/set1");
    controller.JoinClicked();
    // The start asked for by the click is still queued when the window closes.
    controller.Close();
    DeliverStarts();
    EXPECT_FALSE(controller.TakesDrops());
    view.information.clear();
    controller.FoldersDropped({"/pics/set1"}, false);
    // A closed window does not even show the box about a running job, unlike the refusals above.
    EXPECT_TRUE(view.information.empty());
    // One single join and the two folders of the batch; the start that came after the close added
    // none.
    EXPECT_EQ(runner.started.size(), 3u);
}

TEST_F(JobControllerTest, FoldersNamedAtStartAreTakenAsIfDropped) {
    for (const char* folder : {"/pics/set1", "/pics/set2"}) fs.folders[folder] = {};
    // With one folder the join begins without a click, using the settings that the window shows.
    controller.StartWithFolders({"/pics/set1"});
    DeliverStarts();
    ASSERT_EQ(runner.started.size(), 1u);
    EXPECT_EQ(runner.started[0].input_folder, "/pics/set1/");
    EXPECT_EQ(runner.started[0].output_name, "/pics/set1/set1");
    // The values below are those of an untouched window: the grid from the fake view's edits, the
    // others from the controller's start.
    EXPECT_EQ(runner.started[0].columns, 4);
    EXPECT_EQ(runner.started[0].quality, 95);
    EXPECT_EQ(runner.started[0].format, ImageFormat::Jpeg);
    EXPECT_EQ(runner.started[0].order, TileOrder::ByRows);
    runner.Finish(Outcome(JoinResult::Done, 1, 1));

    // A second window is needed because the first has already run a job and no longer shows its
    // starting state.
    FakeMainView other_view;
    ScriptedRunner other_runner;
    FakeTaskbarView other_taskbar;
    JobController other(other_view, other_taskbar, other_runner, fs, [](const std::string&) { return true; }, "/");
    other.Show();
    // The middle path is not in the listing, so it is named in a box; the two that remain are more
    // than one folder and become a batch.
    other.StartWithFolders({"/pics/set1", "/pics/missing", "/pics/set2"});
    EXPECT_THAT(other_view.information, ElementsAre("Only folders can be joined. Not a folder:\r\n/pics/missing"));
    EXPECT_TRUE(other_view.batch_panel);
    EXPECT_THAT(other_view.batch_items, ElementsAre("/pics/set1", "/pics/set2"));
    EXPECT_EQ(other_view.caption, "Start batch");
    EXPECT_EQ(other_view.status, "16 images needed") << "waiting for Start batch";
    EXPECT_EQ(other_view.deferred_starts, 0);
    EXPECT_TRUE(other_runner.started.empty());
    other.StartWithFolders({});
    // The earlier box is still the only one: starting without folders says nothing.
    EXPECT_EQ(other_view.information.size(), 1u);
}

TEST_F(JobControllerTest, TheTaskbarButtonFollowsTheJobAndCallsAUserAwayAtTheEnd) {
    const std::vector<std::string> progress = {"progress 0", "progress 50", "progress 100"};
    // The list is taken by value and the progress is put before it, so a row states only how its
    // log ends.
    auto with_progress = [&progress](std::vector<std::string> end) {
        end.insert(end.begin(), progress.begin(), progress.end());
        return end;
    };
    // The user is called only when the window is not active. A failure look and a call come before
    // the box opens, so they show while it waits, and the button is cleared after the box is
    // closed. A good end shows no box and just clears it.
    const struct {
        const char* what;
        bool active;
        bool notices;
        JoinOutcome outcome;
        std::vector<std::string> calls;
        // What the button showed when the result box opened; none when no box.
        std::vector<std::string> at_box;
    } cases[] = {
        {"done, at the window", true, true, Outcome(JoinResult::Done, 4, 4), with_progress({"clear"}), {}},
        {"done, away", false, true, Outcome(JoinResult::Done, 4, 4), with_progress({"attention", "clear"}), {}},
        {"failed inside, away", false, true, Failed("/pics/set1/img03.jpg", "not a JPEG file"),
         with_progress({"failure", "attention", "clear"}), with_progress({"failure", "attention"})},
        {"failed inside, at the window", true, true, Failed("/pics/set1/img03.jpg", "not a JPEG file"),
         with_progress({"failure", "clear"}), with_progress({"failure"})},
        // Refused before the first notice: no progress was ever shown.
        {"wrong count, away", false, false, Outcome(JoinResult::WrongCount), {"failure", "attention", "clear"},
         {"failure", "attention"}},
        {"too large, at the window", true, false, Outcome(JoinResult::TooLarge, 70000, 1), {"failure", "clear"},
         {"failure"}},
        {"no folder, away", false, false, Outcome(JoinResult::Error), {"failure", "attention", "clear"}, {}},
    };
    for (const auto& c : cases) {
        taskbar.calls.clear();
        taskbar.active = c.active;
        JoinFolder("/pics/set1");
        // Starting the job does not touch the button yet, so a folder refused at once shows no
        // progress at all.
        EXPECT_TRUE(taskbar.calls.empty()) << c.what << ": nothing before the first notice";
        if (c.notices) {
            controller.TileStarted(0);
            controller.TileStarted(50);
            controller.TileStarted(50);  // many tiles, one percentage: the button hears it once
            // Saving is the last step and puts the button at 100, which is where the third
            // progress entry comes from.
            controller.Saving();
        }
        // A fresh list for each row, so a row without a box is seen as empty and not with the
        // content of the one before.
        std::vector<std::string> at_box;
        view.while_information_open = [&](const std::string&) { at_box = taskbar.calls; };
        runner.Finish(c.outcome);
        EXPECT_EQ(taskbar.calls, c.calls) << c.what;
        EXPECT_EQ(at_box, c.at_box) << c.what;
    }
}

TEST_F(JobControllerTest, InABatchTheButtonShowsEachFolderAndCallsOnlyWhenTheUserIsNeeded) {
    fs.folders["/batch/"] = {{"f1", true}, {"f2", true}, {"f3", true}, {"f4", true}};
    taskbar.active = false;
    ListBatch("/batch");
    controller.JoinClicked();
    DeliverStarts();
    controller.TileStarted(0);
    controller.Saving();
    // The user is away, but three more folders wait, so this end neither calls nor clears.
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    EXPECT_THAT(taskbar.calls, ElementsAre("progress 0", "progress 100")) << "a folder done is no end";

    // A failure holds nothing up: the button shows it until the next
    // folder's progress, and nobody is called.
    DeliverStarts();
    runner.Finish(Failed("/batch/f2/img01.jpg", "not a JPEG file"));
    EXPECT_EQ(taskbar.calls.back(), "failure");
    EXPECT_EQ(std::count(taskbar.calls.begin(), taskbar.calls.end(), "attention"), 0);

    // A box holds the batch until the user closes it: they are called to it.
    DeliverStarts();
    std::vector<std::string> at_box;
    view.while_information_open = [&](const std::string&) { at_box = taskbar.calls; };
    runner.Finish(Outcome(JoinResult::WrongCount));
    // The first "failure" is from the second folder, the next one from this third folder. The call
    // follows because the box stops the batch.
    EXPECT_THAT(at_box, ElementsAre("progress 0", "progress 100", "failure", "failure", "attention"));

    DeliverStarts();
    // The new folder's progress replaces the failure look that the box left behind.
    controller.TileStarted(0);
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // The end: the user is called, and the button keeps the failure look
    // while the box lists the failed folder.
    EXPECT_THAT(at_box, ElementsAre("progress 0", "progress 100", "failure", "failure", "attention", "progress 0",
                                    "attention", "failure"));
    // Once the box is closed the button is cleared, so a finished batch leaves nothing on it.
    EXPECT_THAT(taskbar.calls, ElementsAre("progress 0", "progress 100", "failure", "failure", "attention",
                                           "progress 0", "attention", "failure", "clear"));
}

TEST_F(JobControllerTest, ClosingDuringAJobClearsTheButtonAfterItsLastNotices) {
    // The notices that come while the window waits for the job still show.
    JoinFolder("/pics/set1");
    controller.TileStarted(30);
    // Sent from inside Stop, so the notice arrives after the close was asked for but before the
    // job has ended.
    runner.while_stopping = [&] { controller.Saving(); };
    controller.Close();
    // This notice comes after the window let go of the job; showing 60 would put progress back on
    // a cleared button.
    controller.TileStarted(60);
    EXPECT_THAT(taskbar.calls, ElementsAre("progress 30", "progress 100", "clear"));
}

TEST_F(JobControllerTest, TheButtonIsClearedWhenTheWindowClosesBetweenTwoFoldersOfABatch) {
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    controller.Saving();
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    // No job runs at this moment, so Close has nothing to stop, yet the button still shows the
    // first folder's 100.
    ASSERT_FALSE(controller.Calculating()) << "the next folder's start is still queued";
    controller.Close();
    // The clearing therefore cannot depend on a job being stopped.
    EXPECT_THAT(taskbar.calls, ElementsAre("progress 100", "clear"));
}

TEST_F(JobControllerTest, ABatchWhoseNextFolderCannotStartCallsTheUserAndClearsTheButton) {
    taskbar.active = false;
    ListBatch("/pics/");
    controller.JoinClicked();
    DeliverStarts();
    controller.Saving();
    // Set before the first folder ends, so the start that follows it is the one refused.
    runner.refuse = "The join could not be started: Resource temporarily unavailable";
    runner.Finish(Outcome(JoinResult::Done, 1, 1));
    DeliverStarts();
    // The first folder's good end calls nobody. The single call comes with the refusal, where the
    // batch stops and the user is needed.
    EXPECT_THAT(taskbar.calls, ElementsAre("progress 100", "attention", "clear"));
}

TEST_F(JobControllerTest, HelpAndAbout) {
    controller.HelpClicked();
    ASSERT_EQ(view.information.size(), 1u);
    const std::string& help = view.information[0];
    // A search from the end that may begin only at place 0 succeeds just when the text starts with
    // these words.
    EXPECT_EQ(help.rfind("Press <Select and join> and select the folder containing\r\n", 0), 0u);
    EXPECT_NE(help.find("\r\nAll files must be named as \"_somename__num_.jpg\" where\r\n"), std::string::npos);
    EXPECT_NE(help.find("\r\n   Filenames: img01.jpg, img02.jpg ... img12.jpg\r\n\r\n"), std::string::npos);
    // Thirteen line breaks make a text of fourteen lines, so an added or lost line is noticed even
    // where the words are not checked.
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 13);
    // The closing words are 23 characters long, so this compares the very end of the text and
    // fails if anything, even a line break, follows.
    EXPECT_EQ(help.substr(help.size() - 23), "at right-bottom corner.");

    controller.AboutClicked();
    EXPECT_EQ(view.about_shown, 1);
}

}  // namespace
}  // namespace tavlora
