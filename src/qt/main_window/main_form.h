// The main window: grid and output settings, the join button, job status,
// batch mode and the product list. It draws what the job controller asks
// and forwards every user action to it; the job's notices and outcome reach
// the controller as routines posted to the window.
#pragma once

#include <QCheckBox>
#include <QDBusConnection>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include "platform/file_system.h"
#include "qt/main_window/batch_list.h"
#include "qt/main_window/dialogs.h"
#include "qt/main_window/launcher_entry.h"
#include "qt/main_window/qt_ui_thread_poster.h"
#include "qt/shared/click_label.h"
#include "support/extensioninfo.h"
#include "window_logic/job_controller.h"
#include "window_logic/threaded_job_runner.h"

namespace tavlora {

class ProductList;

class MainForm : public QWidget, private MainView {
    Q_OBJECT
public:
    // `dialogs`, `open_page` and `fs` serve the window and its jobs; all must
    // outlive it. The taskbar button's progress is told on `session_bus`
    // (the program's session bus; a connection that is not connected takes
    // nothing).
    MainForm(Dialogs& dialogs, PageOpener open_page, FileSystem& fs, const QDBusConnection& session_bus,
             QWidget* parent = nullptr);
    // Stops a running job and waits for it.
    ~MainForm() override;

    // The folders the program was started with, once the window is shown.
    void OpenFolders(const std::vector<std::string>& folders) { controller_.StartWithFolders(folders); }

    // Components, in the order the layout declares them.
    QPushButton* join_button_;
    QLineEdit* columns_edit_;
    QLineEdit* rows_edit_;
    QLabel* columns_label_;
    QLabel* rows_label_;
    QLabel* status_label_;
    QGroupBox* output_group_;
    QRadioButton* jpeg_radio_;
    QRadioButton* bmp_radio_;
    QCheckBox* ask_filename_check_;
    QCheckBox* destination_check_;
    ClickLabel* quality_link_;
    QToolButton* about_button_;
    QToolButton* help_button_;
    QToolButton* batch_button_;
    BatchList* batch_list_;
    QToolButton* add_folders_button_;
    QToolButton* delete_folders_button_;
    QCheckBox* by_columns_check_;
    ProductList* product_list_;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void ConnectHandlers();
    void AcceptFolderDrops();
    QWidget* Control(MainControl control) const;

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

    Dialogs& dialogs_;
    PageOpener open_page_;
    QtUiThreadPoster ui_;
    ThreadedJobRunner runner_;
    LauncherEntry launcher_entry_;
    JobController controller_;
};

}  // namespace tavlora
