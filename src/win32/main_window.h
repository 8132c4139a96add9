// The main window: the grid and output settings, the join button and its
// status, the three icon buttons, the product list and, to the right of the
// normal width, the batch panel. It draws what the job controller asks and
// forwards every user action to it; the job's notices and outcome reach the
// controller as routines posted to the window.
#pragma once

#include "win32/wnd.h"

#include <commctrl.h>

#include <memory>

#include "platform/file_system.h"
#include "support/extensioninfo.h"
#include "win32/check_box.h"
#include "win32/dpi_scale.h"
#include "win32/dropped_files.h"
#include "win32/edit_box.h"
#include "win32/gdi.h"
#include "win32/group_box.h"
#include "win32/list_box.h"
#include "win32/picture_button.h"
#include "win32/push_button.h"
#include "win32/report_list.h"
#include "win32/routine_poster.h"
#include "win32/taskbar_button.h"
#include "win32/text_label.h"
#include "win32/tooltip.h"
#include "window_logic/job_controller.h"
#include "window_logic/main_view.h"
#include "window_logic/product_list.h"
#include "window_logic/threaded_job_runner.h"

namespace tavlora::win {

class MainWindow : public Wnd, public MainView, public ProductListView {
public:
    // `fs`, `collator` and `open_page` serve the jobs and links; all must
    // outlive the window. The window exists but is hidden until Show. The
    // taskbar button's progress goes through the taskbar list that
    // `make_taskbar_list` makes once the shell has made the button.
    MainWindow(FileSystem& fs, const Collator& collator, PageOpener open_page,
               TaskbarListMaker make_taskbar_list = MakeSystemTaskbarList);
    ~MainWindow() override;

    // Shows the window the first time, with the hint in the status label.
    void Show(int show_command);
    // The folders the program was started with, once the window is shown.
    void OpenFolders(const std::vector<std::string>& folders) { controller_->StartWithFolders(folders); }

    const JobController& controller() const { return *controller_; }
    // Runs when the window has been closed and destroyed: the program's
    // entry ends its message loop here.
    std::function<void()> on_destroyed;

    // MainView
    std::string Text(MainControl edit) const override;
    bool IsChecked(MainControl choice) const override;
    void SetChecked(MainControl choice, bool checked) override;
    bool HasFocus(MainControl control) const override;
    void SetFocus(MainControl control) override;
    bool ControlHasFocus() const override;
    void SetEnabled(MainControl control, bool enabled) override;
    void SetStatus(const std::string& text) override;
    void SetJoinCaption(const std::string& caption) override;
    void SetBatchPanel(bool shown) override;
    void AppendBatchItems(const std::vector<std::string>& folders) override;
    void RemoveBatchItems(const std::vector<std::size_t>& indices) override;
    std::vector<std::size_t> SelectedBatchItems() const override;
    std::optional<std::string> BrowseForFolder(const std::string& prompt, const std::string& start) override;
    void ShowInformation(const std::string& text) override;
    void ShowFailedFolders(const std::string& heading, const std::vector<FailedFolder>& failures) override;
    std::string InputBox(const std::string& caption, const std::string& prompt,
                         const std::string& proposed) override;
    std::optional<std::string> SaveFile(const SaveFileRequest& request) override;
    void ShowError(const std::string& text) override;
    void ShowAbout() override;
    void DeferStartJob() override;
    void RedrawNow() override;

    // ProductListView
    int SelectedIndex() const override;
    void ClearFocusedEntry() override;
    void ProcessPendingEvents() override;

    // The controls, for the tests that drive the window through their messages.
    EditBox columns_edit;
    EditBox rows_edit;
    TextLabel columns_label;
    TextLabel rows_label;
    TextLabel status_label;
    GroupBox output_group;
    RadioButton jpeg_radio;
    RadioButton bmp_radio;
    CheckBox by_columns_check;
    CheckBox ask_filename_check;
    CheckBox destination_check;
    TextLabel quality_link;
    PushButton join_button;
    PictureButton help_button;
    PictureButton batch_button;
    PictureButton about_button;
    ReportList product_list;
    ListBox batch_list;
    PictureButton add_folders_button;
    PictureButton delete_folders_button;
    Tooltip tooltips;

protected:
    LRESULT WndProc(UINT msg, WPARAM wparam, LPARAM lparam) override;

private:
    void CreateControls();
    void ConnectHandlers();
    void LoadProductIcons();
    // Fonts, pictures and places of every control at scale_.
    void ApplyScale();
    void SetClientWidth(int width);
    void FilesDropped(HDROP drop);
    Control* ControlFor(MainControl control) const;

    PageOpener open_page_;
    DpiScale scale_;
    // The client width the layout states for the current mode.
    int layout_client_width_ = kMainClientWidth;
    SolidBrush window_brush_;
    SolidBrush edit_brush_;
    FontOwner font_;
    FontOwner link_font_;
    BitmapOwner help_picture_, help_disabled_picture_;
    BitmapOwner batch_picture_, batch_disabled_picture_;
    BitmapOwner about_picture_, about_disabled_picture_;
    struct ImageListDeleter {
        void operator()(HIMAGELIST images) const { ImageList_Destroy(images); }
    };
    std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, ImageListDeleter> product_icons_;

    RoutinePoster routine_poster_;
    // Made once the window exists, like the runner and the controller.
    std::unique_ptr<TaskbarButton> taskbar_button_;
    std::unique_ptr<ThreadedJobRunner> runner_;
    // Made once the window exists: the job's routines go to its queue.
    std::unique_ptr<JobController> controller_;
    ProductListController product_controller_;
    // The control that had the focus when the window was last deactivated
    // (a box, a dialog or the about window opened): it gets it back when the
    // window is activated again, as a dialog's control does.
    HWND focus_when_deactivated_ = nullptr;
    bool shown_ = false;
};

// The root folder of the drive (or share) that holds the program file,
// with its delimiter.
std::string ProgramRoot();

}  // namespace tavlora::win
