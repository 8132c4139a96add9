#include "win32/main_window.h"

#include <algorithm>
#include <exception>
#include <string_view>

#include "join/join.h"
#include "product_icon_ids.h"
#include "win32/about_window.h"
#include "win32/resource_ids.h"
#include "win32/system_dialogs.h"
#include "win32/text_win.h"
#include "window_logic/main_layout.h"

namespace tavlora::win {
namespace {

// The resource number of a product's icon; 0, which no icon has, for a
// name without one.
WORD ProductIconNumber(std::string_view name) {
    for (const ProductIconId& entry : kProductIconIds) {
        if (name == entry.name) return static_cast<WORD>(entry.id);
    }
    return 0;
}

// Not WS_CLIPCHILDREN: the group box leaves its inside to the window's own
// background.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

SIZE WindowSizeFor(int clientWidth, int clientHeight) {
    RECT frame{0, 0, clientWidth, clientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

PictureButton::Settings IconButtonSettings(HBITMAP picture, HBITMAP disabled) {
    PictureButton::Settings settings;
    settings.look = PictureButton::Look::Flat;
    settings.picture = picture;
    settings.disabledPicture = disabled;
    settings.handCursor = true;
    return settings;
}

}  // namespace

std::string ProgramRoot() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    std::wstring root(program.size() + 2, L'\0');
    if (!GetVolumePathNameW(program.c_str(), root.data(), static_cast<DWORD>(root.size()))) {
        return "C:\\";
    }
    root.resize(wcslen(root.c_str()));
    if (root.empty() || root.back() != L'\\') {
        root.push_back(L'\\');
    }
    return Utf8(root);
}

MainWindow::MainWindow(FileSystem& fs, const Collator& collator, PageOpener openPage)
    : openPage_(std::move(openPage)),
      windowBrush_(kMainWindowColour),
      editBrush_(kEditColour),
      font_(MakeFont(kLayoutFace, kLayoutFontPixels)),
      linkFont_(MakeFont(kLayoutFace, kLayoutFontPixels, FontStyle{.underline = true})),
      helpPicture_(LoadBitmapResource(IDB_HELP)),
      helpDisabledPicture_(LoadBitmapResource(IDB_HELP_DISABLED)),
      batchPicture_(LoadBitmapResource(IDB_BATCH)),
      batchDisabledPicture_(LoadBitmapResource(IDB_BATCH_DISABLED)),
      aboutPicture_(LoadBitmapResource(IDB_ABOUT)),
      aboutDisabledPicture_(LoadBitmapResource(IDB_ABOUT_DISABLED)),
      productController_(*this, openPage_) {
    const SIZE size = WindowSizeFor(kMainClientWidth, kMainClientHeight);
    CreateArgs args;
    args.className = L"TavloraMainWindow";
    args.title = L"Tavlora";
    args.style = kWindowStyle;
    args.place = Bounds{CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy};
    args.icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TAVLORA));
    Create(args);

    routinePoster_.SetWindow(hwnd());
    runner_ = std::make_unique<ThreadedJobRunner>(fs, collator, routinePoster_);
    controller_ = std::make_unique<JobController>(*this, *runner_, fs, openPage_, ProgramRoot());

    CreateControls();
    ConnectHandlers();
}

MainWindow::~MainWindow() {
    // A job still running uses the controller and the window's handle.
    controller_->Close();
    if (hwnd() != nullptr) {
        RoutinePoster::DropPending(hwnd());
    }
}

void MainWindow::CreateControls() {
    HWND self = hwnd();
    HFONT font = font_.get();

    // Created in tab order: the product list, the edits, the output
    // options, the join button, the batch list.
    productList.Create(self, kProductListPlace, Wide(kProductListHeader), kProductListColumnWidth);
    productList.SetFont(font);
    productList.SetBackgroundColour(kProductListColour);
    FillProductList();

    columnsEdit.Create(self, kColumnsEditPlace, Wide(kDefaultGrid));
    rowsEdit.Create(self, kRowsEditPlace, Wide(kDefaultGrid));
    for (EditBox* edit : {&columnsEdit, &rowsEdit}) {
        edit->SetFont(font);
        edit->SetBackground(&editBrush_);
    }

    const PixelRect group = kOutputGroupPlace;
    auto inGroup = [&group](const PixelRect& place) {
        return Bounds{group.left + place.left, group.top + place.top, place.width, place.height};
    };
    jpegRadio.Create(self, inGroup(kJpegRadioPlace), Wide(kJpegCaption), true);
    bmpRadio.Create(self, inGroup(kBmpRadioPlace), Wide(kBmpCaption), false);
    byColumnsCheck.Create(self, inGroup(kByColumnsCheckPlace), Wide(kByColumnsCaption));
    askFilenameCheck.Create(self, inGroup(kAskFilenameCheckPlace), Wide(kAskFilenameCaption));
    destinationCheck.Create(self, inGroup(kDestinationCheckPlace), Wide(kDestinationCaption));
    for (CheckBox* choice : {static_cast<CheckBox*>(&jpegRadio), static_cast<CheckBox*>(&bmpRadio), &byColumnsCheck,
                             &askFilenameCheck, &destinationCheck}) {
        choice->SetFont(font);
        choice->SetBackground(&windowBrush_);
    }
    jpegRadio.SetChecked(true);
    TextLabel::Settings link;
    link.align = TextLabel::Align::Centre;
    link.font = linkFont_.get();
    link.textColour = kLinkColour;
    link.background = &windowBrush_;
    link.link = true;
    qualityLink.Create(self, inGroup(kQualityLinkPlace), Wide(kQualityLinkCaption), link);

    joinButton.Create(self, kJoinButtonPlace, Wide(kSelectAndJoin));
    joinButton.SetFont(font);

    batchList.Create(self, kBatchListPlace, kBatchItemHeight);
    batchList.SetFont(font);
    batchList.SetBackground(&editBrush_);
    batchList.SetEnabled(false);

    // Neither takes the focus: they are not in the tab order.
    helpButton.Create(self, kHelpButtonPlace, L"", IconButtonSettings(helpPicture_.get(), helpDisabledPicture_.get()));
    batchButton.Create(self, kBatchButtonPlace, L"",
                       IconButtonSettings(batchPicture_.get(), batchDisabledPicture_.get()));
    aboutButton.Create(self, kAboutButtonPlace, L"",
                       IconButtonSettings(aboutPicture_.get(), aboutDisabledPicture_.get()));
    PictureButton::Settings flat;
    flat.font = font;
    addFoldersButton.Create(self, kAddFoldersPlace, Wide(kAddFoldersCaption), flat);
    deleteFoldersButton.Create(self, kDeleteFoldersPlace, Wide(kDeleteFoldersCaption), flat);
    for (PictureButton* button : {&helpButton, &batchButton, &aboutButton, &addFoldersButton, &deleteFoldersButton}) {
        button->SetBackground(&windowBrush_);
    }

    TextLabel::Settings caption;
    caption.align = TextLabel::Align::Right;
    caption.font = font;
    caption.background = &windowBrush_;
    columnsLabel.Create(self, kColumnsLabelPlace, Wide(kColumnsCaption), caption);
    rowsLabel.Create(self, kRowsLabelPlace, Wide(kRowsCaption), caption);
    columnsLabel.FitToTheLeft();
    rowsLabel.FitToTheLeft();
    TextLabel::Settings status;
    status.align = TextLabel::Align::Centre;
    status.centreVertically = true;
    status.wordWrap = true;
    status.font = font;
    status.background = &windowBrush_;
    statusLabel.Create(self, kStatusPlace, L"", status);

    // Last, so that it lies below the options it frames.
    outputGroup.Create(self, kOutputGroupPlace, Wide(kOutputGroupCaption));
    outputGroup.SetFont(font);
    outputGroup.SetBackground(&windowBrush_);

    tooltips.Create(self);
    tooltips.Add(helpButton.hwnd(), Wide(kHelpTip));
    tooltips.Add(batchButton.hwnd(), Wide(kBatchTip));
    tooltips.Add(aboutButton.hwnd(), Wide(kAboutTip));
    tooltips.Add(productList.hwnd(), Wide(kProductListHint));
}

void MainWindow::FillProductList() {
    productIcons_.reset(ImageList_Create(16, 16, ILC_COLOR32 | ILC_MASK, static_cast<int>(kProducts.size()), 0));
    for (const ProductEntry& product : kProducts) {
        auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ProductIconNumber(product.icon)),
                                                   IMAGE_ICON, 16, 16, 0));
        if (icon == nullptr) {
            ThrowLastError((std::string("LoadImageW (product icon ") + product.icon + ")").c_str());
        }
        ImageList_AddIcon(productIcons_.get(), icon);
        DestroyIcon(icon);
    }
    productList.SetImageList(productIcons_.get());
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        productList.AddEntry(Wide(kProducts[i].caption), static_cast<int>(i));
    }
}

void MainWindow::ConnectHandlers() {
    // A failure inside a handler reaches the error box through Wnd.
    JobController& c = *controller_;
    columnsEdit.onChange = [&c] { c.EditsChanged(); };
    rowsEdit.onChange = [&c] { c.EditsChanged(); };
    qualityLink.onClick = [&c] { c.QualityLinkClicked(); };
    jpegRadio.onClick = [&c] { c.JpegChosen(); };
    bmpRadio.onClick = [&c] { c.BmpChosen(); };
    destinationCheck.onClick = [&c] { c.DestinationFolderClicked(); };
    helpButton.onClick = [&c] { c.HelpClicked(); };
    aboutButton.onClick = [&c] { c.AboutClicked(); };
    joinButton.onClick = [&c] { c.JoinClicked(); };
    batchButton.onClick = [&c] { c.BatchClicked(); };
    addFoldersButton.onClick = [&c] { c.AddFoldersClicked(); };
    deleteFoldersButton.onClick = [&c] { c.DeleteFoldersClicked(); };
    productList.onSelectItem = [this](int, bool selected) { productController_.SelectionChanged(selected); };
    productList.onDoubleClick = [this] { productController_.DoubleClicked(); };
}

void MainWindow::Show(int showCommand) {
    ShowWindow(hwnd(), showCommand);
    if (!shown_) {
        shown_ = true;
        controller_->Show();
    }
    UpdateWindow(hwnd());
}

LRESULT MainWindow::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
    case WM_ERASEBKGND:
    case WM_PRINTCLIENT: {
        RECT client;
        GetClientRect(hwnd(), &client);
        FillRect(reinterpret_cast<HDC>(wparam), &client, windowBrush_.get());
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            focusWhenDeactivated_ = focus != nullptr && IsChild(hwnd(), focus) ? focus : nullptr;
        } else if (HIWORD(wparam) == 0 && focusWhenDeactivated_ != nullptr && IsWindowEnabled(focusWhenDeactivated_) &&
                   IsWindowVisible(focusWhenDeactivated_)) {
            // Instead of DefWindowProc, which gives the focus to the window itself.
            ::SetFocus(focusWhenDeactivated_);
            return 0;
        }
        return Default(msg, wparam, lparam);
    case WM_RUN_ROUTINE:
        RoutinePoster::RunPosted(lparam);
        return 0;
    case WM_CLOSE:
        // Waits for a running job; the rest of a batch is dropped.
        controller_->Close();
        DestroyWindow(hwnd());
        return 0;
    case WM_DESTROY:
        RoutinePoster::DropPending(hwnd());
        if (onDestroyed) {
            onDestroyed();
        }
        return 0;
    default:
        return Default(msg, wparam, lparam);
    }
}

Control* MainWindow::ControlFor(MainControl control) const {
    auto* self = const_cast<MainWindow*>(this);
    switch (control) {
    case MainControl::ColumnsEdit: return &self->columnsEdit;
    case MainControl::RowsEdit: return &self->rowsEdit;
    case MainControl::JpegRadio: return &self->jpegRadio;
    case MainControl::BmpRadio: return &self->bmpRadio;
    case MainControl::ByColumnsCheck: return &self->byColumnsCheck;
    case MainControl::AskFilenameCheck: return &self->askFilenameCheck;
    case MainControl::DestinationFolderCheck: return &self->destinationCheck;
    case MainControl::JoinButton: return &self->joinButton;
    case MainControl::BatchButton: return &self->batchButton;
    case MainControl::QualityLink: return nullptr;  // a label of our own, not a system control
    }
    return nullptr;
}

std::string MainWindow::Text(MainControl edit) const {
    const Control* control = ControlFor(edit);
    return control != nullptr ? Utf8(control->Text()) : std::string();
}

bool MainWindow::IsChecked(MainControl choice) const {
    const auto* box = dynamic_cast<const CheckBox*>(ControlFor(choice));
    return box != nullptr && box->IsChecked();
}

void MainWindow::SetChecked(MainControl choice, bool checked) {
    if (auto* box = dynamic_cast<CheckBox*>(ControlFor(choice))) {
        box->SetChecked(checked);
    }
}

bool MainWindow::HasFocus(MainControl control) const {
    const HWND focus = GetFocus();
    if (control == MainControl::QualityLink) {
        return focus == qualityLink.hwnd();
    }
    const Control* wrapper = ControlFor(control);
    return wrapper != nullptr && focus == wrapper->hwnd();
}

void MainWindow::SetFocus(MainControl control) {
    if (Control* wrapper = ControlFor(control)) {
        wrapper->Focus();
    }
}

void MainWindow::SetEnabled(MainControl control, bool enabled) {
    if (control == MainControl::QualityLink) {
        qualityLink.SetEnabled(enabled);
    } else if (Control* wrapper = ControlFor(control)) {
        wrapper->SetEnabled(enabled);
    }
}

void MainWindow::SetStatus(const std::string& text) { statusLabel.SetText(Wide(text)); }

void MainWindow::SetJoinCaption(const std::string& caption) { joinButton.SetText(Wide(caption)); }

void MainWindow::SetClientWidth(int width) {
    const SIZE size = WindowSizeFor(width, kMainClientHeight);
    SetWindowPos(hwnd(), nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetBatchPanel(bool shown) {
    SetClientWidth(shown ? kBatchClientWidth : kMainClientWidth);
    batchList.SetEnabled(shown);
}

void MainWindow::AppendBatchItems(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        batchList.Append(Wide(folder));
    }
}

void MainWindow::RemoveBatchItems(const std::vector<std::size_t>& indices) {
    // From the last, so that the earlier positions stay valid.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        batchList.Remove(static_cast<int>(*it));
    }
}

std::vector<std::size_t> MainWindow::SelectedBatchItems() const {
    std::vector<std::size_t> selected;
    for (const int index : batchList.SelectedIndices()) {
        selected.push_back(static_cast<std::size_t>(index));
    }
    std::sort(selected.begin(), selected.end());
    return selected;
}

std::optional<std::string> MainWindow::BrowseForFolder(const std::string& prompt, const std::string& start) {
    const auto chosen = win::BrowseForFolder(hwnd(), Wide(prompt), Wide(start));
    return chosen ? std::optional<std::string>(Utf8(*chosen)) : std::nullopt;
}

void MainWindow::ShowInformation(const std::string& text) {
    ShowMessageBox(hwnd(), L"Information", Wide(text), MB_ICONINFORMATION);
}

std::string MainWindow::InputBox(const std::string& caption, const std::string& prompt, const std::string& proposed) {
    return Utf8(win::InputBox(hwnd(), Wide(caption), Wide(prompt), Wide(proposed)));
}

std::optional<std::string> MainWindow::SaveFile(const SaveFileRequest& request) {
    const auto chosen = AskSaveFile(hwnd(), Wide(request.filter), Wide(request.folder), Wide(request.file_name));
    return chosen ? std::optional<std::string>(Utf8(*chosen)) : std::nullopt;
}

void MainWindow::ShowError(const std::string& text) { ShowMessageBox(hwnd(), L"Tavlora", Wide(text), MB_ICONERROR); }

void MainWindow::ShowAbout() {
    // The pressed button is drawn up again before the new window appears.
    HandlePendingMessages();
    AboutWindow about(hwnd(), openPage_);
    about.ShowModal();
}

// Behind the routines posted before, as the job's own.
void MainWindow::DeferStartJob() {
    routinePoster_.Post([this] { controller_->StartJob(); });
}

void MainWindow::RedrawNow() { RedrawWindow(hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

int MainWindow::SelectedIndex() const { return productList.SelectedIndex(); }

void MainWindow::ClearFocusedEntry() {
    const int focused = productList.FocusedIndex();
    if (focused >= 0) {
        ListView_SetItemState(productList.hwnd(), focused, 0, LVIS_FOCUSED);
    }
}

void MainWindow::ProcessPendingEvents() { HandlePendingMessages(); }

}  // namespace tavlora::win
