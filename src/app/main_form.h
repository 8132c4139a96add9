// The main window: grid and output settings, the join button, job status,
// batch mode and the product list.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <QWidget>

#include "app/dialogs.h"
#include "app/window_message.h"
#include "join/file_system.h"
#include "join/worker.h"
#include "support/extensioninfo.h"

namespace tavlora {

class TProdList;

// A label drawn as a link: reacts to a click while enabled.
class TLinkLabel : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool pressed_ = false;
};

// The batch list: several items selectable, no jumping by typed letters,
// rows of a fixed height.
class TBatchBox : public QListWidget {
    Q_OBJECT
public:
    TBatchBox(QWidget* parent, int itemHeight);
    void keyboardSearch(const QString&) override {}
};

class TMainForm : public QWidget {
    Q_OBJECT
public:
    // `dialogs`, `openPage` and `fs` serve the window and its jobs; all must
    // outlive it.
    TMainForm(Dialogs& dialogs, PageOpener openPage, FileSystem& fs, QWidget* parent = nullptr);
    ~TMainForm() override;

    // Shows the result of the job: run on the main thread while the worker
    // waits in its hand-over.
    void ApplyResults();

    // Components, in the order the layout declares them.
    QPushButton* ProcBt;
    QLineEdit* ColsEdit;
    QLineEdit* RowsEdit;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* SizeLabel;
    QGroupBox* OutputGroup;
    QRadioButton* JpegRadio;
    QRadioButton* BmpRadio;
    QCheckBox* FilenameCheck;
    QCheckBox* OutFolCheck;
    TLinkLabel* JpegQLabel;
    QToolButton* AboutBt;
    QToolButton* HelpBt;
    QToolButton* BatchBt;
    TBatchBox* BatchBox;
    QToolButton* AddBatchBt;
    QToolButton* DelBatchBt;
    QCheckBox* InvOrderCheck;
    TProdList* ProdList;

protected:
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void CreateComponents();
    void ConnectHandlers();
    // Runs a handler; a failure it raises ends it and reaches the error box.
    void Guarded(const std::function<void()>& handler);

    void FormCreate();
    void FormShow();
    void FormClose();
    void EditChange();
    void JpegQLabelClick();
    void JpegRadioClick();
    void BmpRadioClick();
    void OutFolCheckClick();
    void HelpBtClick();
    void AboutBtClick();
    void ProcBtClick();
    void BatchBtClick();
    void AddBatchBtClick();
    void DelBatchBtClick();
    void WMStartJob();
    void WMProgress(std::uintptr_t wparam, std::intptr_t lparam);
    void WorkerDone();
    void StopWorker();

    void PostStartJob();
    // Takes the first folder off the batch list and queues its job.
    void StartNextBatchFolder();
    void SetJobControlsEnabled(bool enabled);
    void FocusForRetyping(QLineEdit* edit);
    void UpdateProcBtCaption();

    // Workers not yet destroyed. A worker that releases itself still runs
    // for a moment after its end notification, using the main queue; the
    // window waits for it before the queue goes away.
    class LiveWorkers {
    public:
        void Add();
        void Remove();
        void WaitNone();

    private:
        std::mutex mutex_;
        std::condition_variable none_;
        int count_ = 0;
    };

    Dialogs& dialogs_;
    PageOpener openPage_;
    FileSystem& fs_;
    WindowMessagePoster poster_;
    MainThreadQueue mainQueue_;
    LiveWorkers liveWorkers_;

    // The running job's worker; nullptr while no job runs.
    CThread* ThWork = nullptr;
    // A job is running exactly while there is a worker.
    bool Calculating() const { return ThWork != nullptr; }
    QString WorkingDir;
    QString OutputDir;
    std::int32_t JpegQ = 95;
    // The tag of BatchBt: 1 while batch mode is on.
    int batchTag_ = 0;
    // Set once the window closes: a job start still queued then is dropped.
    bool closing_ = false;
};

}  // namespace tavlora
