/*
 * Builds the main window and connects its controls with two controllers. The constructor creates
 * the window first, then the taskbar button, job runner and JobController that need its handle,
 * and last the controls, whose handlers refer to that controller. User actions reach the
 * controllers through callbacks; the controllers act back through this class, which names controls
 * by MainControl and converts between UTF-8 and wide text. Places and sizes are kept in layout
 * units and go through scale_ when applied, so a resolution change runs ApplyScale again.
 */
#include "win32/main_window.h"

#include <algorithm>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "join/join.h"
#include "product_icon_ids.h"
#include "win32/about_window.h"
#include "win32/failed_folders_box.h"
#include "win32/resource_ids.h"
#include "win32/system_dialogs.h"
#include "win32/text_win.h"
#include "window_logic/main_layout.h"

namespace tavlora::win {
namespace {

// The resource number of a product's icon; 0, which no icon has, for a
// name without one.
WORD ProductIconNumber(std::string_view name) {
    // The names are compared one by one, and the first match gives the number.
    for (const ProductIconId& entry : kProductIconIds) {
        if (name == entry.name) return static_cast<WORD>(entry.id);
    }
    return 0;
}

// The product list's icons at the layout's size.
constexpr int kProductIconPixels = 16;

// Not WS_CLIPCHILDREN: the group box leaves its inside to the window's own
// background.
constexpr DWORD kWindowStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

// Takes a client size in layout units and returns the outer window size in real pixels, with
// caption and borders for the same resolution.
SIZE WindowSizeFor(int client_width, int client_height, const DpiScale& scale) {
    RECT frame{0, 0, scale.Scale(client_width), scale.Scale(client_height)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, 0, static_cast<UINT>(scale.dpi()));
    // The adjusted rectangle starts at negative coordinates, so the size is a difference. With 8
    // pixel borders, a client width of 400 becomes -8 to 408, which is 416.
    return SIZE{frame.right - frame.left, frame.bottom - frame.top};
}

// A place inside the output group, in the window's client area.
Bounds InGroup(const PixelRect& place) {
    // Both places are in layout units and the sum is too, so ApplyScale can scale the result once,
    // like a place outside the group.
    return Bounds{kOutputGroupPlace.left + place.left, kOutputGroupPlace.top + place.top, place.width, place.height};
}

// The settings hold plain handles and do not own the bitmaps. The callers that pass real pictures
// keep them in the window's members for as long as the buttons show them.
PictureButton::Settings IconButtonSettings(HBITMAP picture, HBITMAP disabled) {
    PictureButton::Settings settings;
    settings.look = PictureButton::Look::Flat;
    settings.picture = picture;
    settings.disabled_picture = disabled;
    settings.hand_cursor = true;
    return settings;
}

}  // namespace

std::string ProgramRoot() {
    std::wstring program(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, program.data(), static_cast<DWORD>(program.size()));
        // A path that does not fit is cut and reported with the full buffer size, so only a
        // smaller length means a whole path. Otherwise the buffer doubles, from 260 to 520
        // characters and so on, and the call is repeated.
        if (length < program.size()) {
            program.resize(length);
            break;
        }
        program.resize(program.size() * 2);
    }
    // The two extra characters leave room for a closing backslash and the terminating null, even
    // if the root is as long as the path itself.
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

// The order of the steps matters: messages already arrive during Create, before taskbar_button_
// and controller_ exist, and WndProc tests taskbar_button_ for that reason.
MainWindow::MainWindow(FileSystem& fs, const Collator& collator, PageOpener open_page,
                       TaskbarListMaker make_taskbar_list)
    : open_page_(std::move(open_page)),
      window_brush_(kMainWindowColour),
      edit_brush_(kEditColour),
      product_controller_(*this, open_page_) {
    // Made at the layout's size; the monitor it lands on tells the scale.
    const SIZE size = WindowSizeFor(kMainClientWidth, kMainClientHeight, scale_);
    CreateArgs args;
    args.class_name = L"TavloraMainWindow";
    args.title = L"Tavlora";
    args.style = kWindowStyle;
    args.place = Bounds{CW_USEDEFAULT, CW_USEDEFAULT, size.cx, size.cy};
    args.icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TAVLORA));
    Create(args);

    // The poster needs the window before the runner gets hold of it, because posted routines
    // travel as messages to this window.
    routine_poster_.SetWindow(hwnd());
    taskbar_button_ = std::make_unique<TaskbarButton>(hwnd(), std::move(make_taskbar_list));
    runner_ = std::make_unique<ThreadedJobRunner>(fs, collator, routine_poster_);
    controller_ = std::make_unique<JobController>(*this, *taskbar_button_, *runner_, fs, open_page_, ProgramRoot());

    scale_ = DpiScale::Of(hwnd());
    CreateControls();
    ConnectHandlers();
    // The window was first sized before its monitor was known; it is sized again now that scale_
    // holds the real resolution.
    SetClientWidth(layout_client_width_);
    // Folders dragged from Explorer arrive as WM_DROPFILES.
    DragAcceptFiles(hwnd(), TRUE);
}

MainWindow::~MainWindow() {
    // A job still running uses the controller and the window's handle.
    controller_->Close();
    // WM_DESTROY drops queued routines as well. This covers an object that ends while its window
    // still exists, as when an exception leaves the message loop.
    if (hwnd() != nullptr) {
        RoutinePoster::DropPending(hwnd());
    }
}

void MainWindow::CreateControls() {
    HWND self = hwnd();
    // Made at the layout's places with no fonts or pictures; ApplyScale
    // gives them those of the window's resolution.

    // Created in tab order: the product list, the edits, the output
    // options, the join button, the batch list.
    product_list.Create(self, kProductListPlace, Wide(kProductListHeader), kProductListColumnWidth);
    product_list.SetBackgroundColour(kProductListColour);

    columns_edit.Create(self, kColumnsEditPlace, Wide(kDefaultGrid));
    rows_edit.Create(self, kRowsEditPlace, Wide(kDefaultGrid));
    for (EditBox* edit : {&columns_edit, &rows_edit}) {
        edit->SetBackground(&edit_brush_);
    }

    jpeg_radio.Create(self, InGroup(kJpegRadioPlace), Wide(kJpegCaption), true);
    bmp_radio.Create(self, InGroup(kBmpRadioPlace), Wide(kBmpCaption), false);
    by_columns_check.Create(self, InGroup(kByColumnsCheckPlace), Wide(kByColumnsCaption));
    ask_filename_check.Create(self, InGroup(kAskFilenameCheckPlace), Wide(kAskFilenameCaption));
    destination_check.Create(self, InGroup(kDestinationCheckPlace), Wide(kDestinationCaption));
    for (CheckBox* choice : {static_cast<CheckBox*>(&jpeg_radio), static_cast<CheckBox*>(&bmp_radio), &by_columns_check,
                             &ask_filename_check, &destination_check}) {
        choice->SetBackground(&window_brush_);
    }
    jpeg_radio.SetChecked(true);
    TextLabel::Settings link;
    link.align = TextLabel::Align::Centre;
    link.text_colour = kLinkColour;
    link.background = &window_brush_;
    link.link = true;
    quality_link.Create(self, InGroup(kQualityLinkPlace), Wide(kQualityLinkCaption), link);

    join_button.Create(self, kJoinButtonPlace, Wide(kSelectAndJoin));

    batch_list.Create(self, kBatchListPlace, kBatchItemHeight);
    batch_list.SetBackground(&edit_brush_);
    // The batch panel starts out of sight; SetBatchPanel enables its list when it widens the
    // window.
    batch_list.SetEnabled(false);

    // Neither takes the focus: they are not in the tab order.
    help_button.Create(self, kHelpButtonPlace, L"", IconButtonSettings(nullptr, nullptr));
    batch_button.Create(self, kBatchButtonPlace, L"", IconButtonSettings(nullptr, nullptr));
    about_button.Create(self, kAboutButtonPlace, L"", IconButtonSettings(nullptr, nullptr));
    PictureButton::Settings flat;
    add_folders_button.Create(self, kAddFoldersPlace, Wide(kAddFoldersCaption), flat);
    delete_folders_button.Create(self, kDeleteFoldersPlace, Wide(kDeleteFoldersCaption), flat);
    for (PictureButton* button : {&help_button, &batch_button, &about_button, &add_folders_button, &delete_folders_button}) {
        button->SetBackground(&window_brush_);
    }

    TextLabel::Settings caption;
    caption.align = TextLabel::Align::Right;
    caption.background = &window_brush_;
    columns_label.Create(self, kColumnsLabelPlace, Wide(kColumnsCaption), caption);
    rows_label.Create(self, kRowsLabelPlace, Wide(kRowsCaption), caption);
    TextLabel::Settings status;
    status.align = TextLabel::Align::Centre;
    status.centre_vertically = true;
    status.word_wrap = true;
    status.background = &window_brush_;
    status_label.Create(self, kStatusPlace, L"", status);

    // Last, so that it lies below the options it frames.
    output_group.Create(self, kOutputGroupPlace, Wide(kOutputGroupCaption));
    output_group.SetBackground(&window_brush_);
    ApplyScale();
    // Each entry names its icon by position. LoadProductIcons, run by ApplyScale just above, fills
    // the image list in the same kProducts order, so index i fits both.
    for (std::size_t i = 0; i < kProducts.size(); ++i) {
        product_list.AddEntry(Wide(kProducts[i].caption), static_cast<int>(i));
    }

    tooltips.Create(self);
    tooltips.Add(help_button.hwnd(), Wide(kHelpTip));
    tooltips.Add(batch_button.hwnd(), Wide(kBatchTip));
    tooltips.Add(about_button.hwnd(), Wide(kAboutTip));
    tooltips.Add(product_list.hwnd(), Wide(kProductListHint));
}

void MainWindow::LoadProductIcons() {
    // The icon files hold 16, 24 and 32 pixels; another size is drawn from
    // the nearest of them.
    const int size = scale_.Scale(kProductIconPixels);
    decltype(product_icons_) icons(
        ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, static_cast<int>(kProducts.size()), 0));
    for (const ProductEntry& product : kProducts) {
        auto* icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(ProductIconNumber(product.icon)),
                                                   IMAGE_ICON, size, size, 0));
        // A product whose icon name is unknown has number 0, for which LoadImageW finds nothing,
        // so it ends here too. The list still uses its old icons at this point.
        if (icon == nullptr) {
            ThrowLastError((std::string("LoadImageW (product icon ") + product.icon + ")").c_str());
        }
        // The image list keeps its own copy of the icon, so the loaded one can be destroyed at
        // once.
        ImageList_AddIcon(icons.get(), icon);
        DestroyIcon(icon);
    }
    product_list.SetImageList(icons.get());
    // The list lets go of the old one above, before it is destroyed here.
    product_icons_ = std::move(icons);
}

// Runs once at creation and again on each WM_DPICHANGED. It makes fonts and pictures for scale_,
// hands them to the controls, and then places every control afresh from the layout constants, so
// rounding does not build up over repeated changes.
void MainWindow::ApplyScale() {
    // The new fonts and pictures reach every control before the old ones
    // are deleted.
    FontOwner font = MakeFont(kLayoutFace, scale_.Scale(kLayoutFontPixels));
    FontOwner link_font = MakeFont(kLayoutFace, scale_.Scale(kLayoutFontPixels), FontStyle{.underline = true});
    // The offset is added to each picture's base resource number, so the variants of a picture
    // must be numbered in the same sequence for all six.
    const int pictures = scale_.PictureOffset();
    // LoadBitmapResource throws when a picture is missing. All six are loaded before the first
    // control is touched, so such a failure leaves the controls with the fonts and pictures they
    // had.
    BitmapOwner help = LoadBitmapResource(IDB_HELP + pictures);
    BitmapOwner help_disabled = LoadBitmapResource(IDB_HELP_DISABLED + pictures);
    BitmapOwner batch = LoadBitmapResource(IDB_BATCH + pictures);
    BitmapOwner batch_disabled = LoadBitmapResource(IDB_BATCH_DISABLED + pictures);
    BitmapOwner about = LoadBitmapResource(IDB_ABOUT + pictures);
    BitmapOwner about_disabled = LoadBitmapResource(IDB_ABOUT_DISABLED + pictures);

    for (Control* control : std::initializer_list<Control*>{&product_list, &columns_edit, &rows_edit, &jpeg_radio,
                                                            &bmp_radio, &by_columns_check, &ask_filename_check,
                                                            &destination_check, &join_button, &output_group}) {
        control->SetFont(font.get());
    }
    // Called on the ListBox itself so that its own SetFont runs, which sets the row height again
    // after the font. That is still the height stored before, so the height for the new scale
    // follows on the next line.
    batch_list.SetFont(font.get());
    batch_list.SetItemHeight(scale_.Scale(kBatchItemHeight));
    for (TextLabel* label : {&columns_label, &rows_label, &status_label}) {
        label->SetFont(font.get());
    }
    quality_link.SetFont(link_font.get());
    help_button.ChangeSettings(IconButtonSettings(help.get(), help_disabled.get()));
    batch_button.ChangeSettings(IconButtonSettings(batch.get(), batch_disabled.get()));
    about_button.ChangeSettings(IconButtonSettings(about.get(), about_disabled.get()));
    PictureButton::Settings flat;
    flat.font = font.get();
    add_folders_button.ChangeSettings(flat);
    delete_folders_button.ChangeSettings(flat);
    product_list.SetColumnWidth(scale_.Scale(kProductListColumnWidth));
    LoadProductIcons();

    // Each assignment deletes the object the member held before, which no control uses any more
    // now that the new ones have been handed out.
    font_ = std::move(font);
    link_font_ = std::move(link_font);
    help_picture_ = std::move(help);
    help_disabled_picture_ = std::move(help_disabled);
    batch_picture_ = std::move(batch);
    batch_disabled_picture_ = std::move(batch_disabled);
    about_picture_ = std::move(about);
    about_disabled_picture_ = std::move(about_disabled);

    // The labels are not Controls, so they are listed by their Wnd base; only the handle is needed
    // to place either kind.
    const std::pair<Wnd*, PixelRect> windows[] = {
        {&columns_label, kColumnsLabelPlace},
        {&rows_label, kRowsLabelPlace},
        {&status_label, kStatusPlace},
        {&quality_link, InGroup(kQualityLinkPlace)},
    };
    const std::pair<Control*, PixelRect> controls[] = {
        {&product_list, kProductListPlace},
        {&columns_edit, kColumnsEditPlace},
        {&rows_edit, kRowsEditPlace},
        {&output_group, kOutputGroupPlace},
        {&jpeg_radio, InGroup(kJpegRadioPlace)},
        {&bmp_radio, InGroup(kBmpRadioPlace)},
        {&by_columns_check, InGroup(kByColumnsCheckPlace)},
        {&ask_filename_check, InGroup(kAskFilenameCheckPlace)},
        {&destination_check, InGroup(kDestinationCheckPlace)},
        {&join_button, kJoinButtonPlace},
        {&batch_list, kBatchListPlace},
        {&help_button, kHelpButtonPlace},
        {&batch_button, kBatchButtonPlace},
        {&about_button, kAboutButtonPlace},
        {&add_folders_button, kAddFoldersPlace},
        {&delete_folders_button, kDeleteFoldersPlace},
    };
    auto place = [this](HWND window, const PixelRect& layout) {
        const Bounds at = scale_.Scale(layout);
        // SWP_NOZORDER keeps the stacking from CreateControls, where the group box was made last
        // to lie below its options.
        SetWindowPos(window, nullptr, at.left, at.top, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    for (const auto& [window, layout] : windows) place(window->hwnd(), layout);
    for (const auto& [control, layout] : controls) place(control->hwnd(), layout);
    // After the font: the captions' width decides how far they reach left.
    columns_label.FitToTheLeft();
    rows_label.FitToTheLeft();
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void MainWindow::ConnectHandlers() {
    // A failure inside a handler reaches the error box through Wnd.
    JobController& c = *controller_;
    columns_edit.on_change = [&c] { c.EditsChanged(); };
    rows_edit.on_change = [&c] { c.EditsChanged(); };
    quality_link.on_click = [&c] { c.QualityLinkClicked(); };
    jpeg_radio.on_click = [&c] { c.JpegChosen(); };
    bmp_radio.on_click = [&c] { c.BmpChosen(); };
    destination_check.on_click = [&c] { c.DestinationFolderClicked(); };
    help_button.on_click = [&c] { c.HelpClicked(); };
    about_button.on_click = [&c] { c.AboutClicked(); };
    join_button.on_click = [&c] { c.JoinClicked(); };
    batch_button.on_click = [&c] { c.BatchClicked(); };
    add_folders_button.on_click = [&c] { c.AddFoldersClicked(); };
    delete_folders_button.on_click = [&c] { c.DeleteFoldersClicked(); };
    // The Delete key in the list takes the same path as the delete button.
    batch_list.on_delete_key = [&c] { c.DeleteFoldersClicked(); };
    // The entry's index is not passed on; a controller that needs it can ask through
    // SelectedIndex.
    product_list.on_select_item = [this](int, bool selected) { product_controller_.SelectionChanged(selected); };
    product_list.on_double_click = [this] { product_controller_.DoubleClicked(); };
}

void MainWindow::Show(int show_command) {
    ShowWindow(hwnd(), show_command);
    // The focus and the controller's start belong to the first showing only; a later call just
    // changes the window's show state.
    if (!shown_) {
        shown_ = true;
        // The first control of the tab order, as a dialog starts; activation
        // alone leaves the focus on the window itself.
        product_list.Focus();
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
        // Both messages carry the device context in wparam. Child controls that ask their parent
        // for its background through WM_PRINTCLIENT thus get the same colour as the window.
        FillRect(reinterpret_cast<HDC>(wparam), &client, window_brush_.get());
        return 1;
    }
    case WM_ACTIVATE:
        if (LOWORD(wparam) == WA_INACTIVE) {
            const HWND focus = GetFocus();
            // Only a child's focus is remembered; if the focus lies elsewhere, the stored handle
            // is cleared and the next activation takes the default path.
            focus_when_deactivated_ = focus != nullptr && IsChild(hwnd(), focus) ? focus : nullptr;
        } else if (HIWORD(wparam) == 0 && focus_when_deactivated_ != nullptr && IsWindowEnabled(focus_when_deactivated_) &&
                   IsWindowVisible(focus_when_deactivated_)) {
            // Instead of DefWindowProc, which gives the focus to the window itself.
            ::SetFocus(focus_when_deactivated_);
            return 0;
        }
        return Default(msg, wparam, lparam);
    case WM_DPICHANGED:
        // scale_ has to hold the new resolution before ApplyScale reads it, so these two calls
        // cannot change places.
        FollowDpiChange(hwnd(), wparam, lparam, scale_);
        ApplyScale();
        return 0;
    case WM_DROPFILES:
        FilesDropped(reinterpret_cast<HDROP>(wparam));
        return 0;
    case WM_RUN_ROUTINE:
        RoutinePoster::RunPosted(lparam);
        return 0;
    case WM_CLOSE:
        // Waits for a running job; the rest of a batch is dropped. A close
        // that comes while the first one waits waits with it.
        if (controller_->Close()) {
            DestroyWindow(hwnd());
        }
        return 0;
    case WM_DESTROY:
        // Routines still queued for this window could not run once it is gone, so they are dropped
        // before on_destroyed, which in wWinMain posts the quit message.
        RoutinePoster::DropPending(hwnd());
        if (on_destroyed) {
            on_destroyed();
        }
        return 0;
    default:
        // Registered at run time, so not a case of its own. The shell sends
        // it once the shown window has its button, long after it was made.
        if (msg == TaskbarButton::CreatedMessage() && taskbar_button_) {
            taskbar_button_->ButtonCreated();
            return 0;
        }
        return Default(msg, wparam, lparam);
    }
}

void MainWindow::FilesDropped(HDROP drop) {
    const DroppedFiles dropped = TakeDroppedFiles(drop);
    // The panel's list and buttons, and what lies between them; out of
    // sight, outside the client area, while batch mode is off.
    RECT panel{};
    for (const HWND control : {batch_list.hwnd(), add_folders_button.hwnd(), delete_folders_button.hwnd()}) {
        RECT place;
        GetWindowRect(control, &place);
        // The rectangle is mapped from the screen to the client area as two points, its upper left
        // and lower right corners, since the drop point is compared in client coordinates.
        MapWindowPoints(nullptr, hwnd(), reinterpret_cast<POINT*>(&place), 2);
        // UnionRect ignores an empty rectangle, so the zeroed start value does not stretch the
        // panel to the client area's corner.
        UnionRect(&panel, &panel, &place);
    }
    controller_->FoldersDropped(dropped.paths, PtInRect(&panel, dropped.at) != FALSE);
}

Control* MainWindow::ControlFor(MainControl control) const {
    // The cast lets const readers such as Text and IsChecked share one table with the methods that
    // change controls.
    auto* self = const_cast<MainWindow*>(this);
    switch (control) {
    case MainControl::ColumnsEdit: return &self->columns_edit;
    case MainControl::RowsEdit: return &self->rows_edit;
    case MainControl::JpegRadio: return &self->jpeg_radio;
    case MainControl::BmpRadio: return &self->bmp_radio;
    case MainControl::ByColumnsCheck: return &self->by_columns_check;
    case MainControl::AskFilenameCheck: return &self->ask_filename_check;
    case MainControl::DestinationFolderCheck: return &self->destination_check;
    case MainControl::JoinButton: return &self->join_button;
    case MainControl::BatchButton: return &self->batch_button;
    case MainControl::QualityLink: return nullptr;  // a label of our own, not a system control
    }
    // Callers must expect null, as for the quality link. HasFocus and SetEnabled treat the link
    // before asking here; Text then gives an empty string, IsChecked gives false, and SetChecked
    // and SetFocus do nothing.
    return nullptr;
}

std::string MainWindow::Text(MainControl edit) const {
    const Control* control = ControlFor(edit);
    return control != nullptr ? Utf8(control->Text()) : std::string();
}

bool MainWindow::IsChecked(MainControl choice) const {
    // The radio buttons are CheckBoxes as well, so this serves both kinds. For an edit or a push
    // button the cast gives null, and the answer is false.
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
        return focus == quality_link.hwnd();
    }
    const Control* wrapper = ControlFor(control);
    return wrapper != nullptr && focus == wrapper->hwnd();
}

void MainWindow::SetFocus(MainControl control) {
    if (Control* wrapper = ControlFor(control)) {
        wrapper->Focus();
    }
}

bool MainWindow::ControlHasFocus() const {
    HWND focus = GetFocus();
    // While a box or another program is active, the control that gets the
    // focus back when the window is active again.
    if (GetActiveWindow() != hwnd() && focus_when_deactivated_ != nullptr && IsWindowEnabled(focus_when_deactivated_)) {
        focus = focus_when_deactivated_;
    }
    // IsChild is false for the window itself, so a focus on the bare window does not count as one
    // on a control.
    return focus != nullptr && IsChild(hwnd(), focus);
}

void MainWindow::SetEnabled(MainControl control, bool enabled) {
    if (control == MainControl::QualityLink) {
        quality_link.SetEnabled(enabled);
    } else if (Control* wrapper = ControlFor(control)) {
        wrapper->SetEnabled(enabled);
    }
}

void MainWindow::SetStatus(const std::string& text) { status_label.SetText(Wide(text)); }

void MainWindow::SetJoinCaption(const std::string& caption) { join_button.SetText(Wide(caption)); }

// The width is given in layout units, and the height is always kMainClientHeight.
void MainWindow::SetClientWidth(int width) {
    layout_client_width_ = width;
    const SIZE size = WindowSizeFor(width, kMainClientHeight, scale_);
    // A window widened near the screen's right edge moves left to keep the
    // batch panel on the work area (its left edge stays on it first).
    RECT place;
    GetWindowRect(hwnd(), &place);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd(), MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& area = monitor.rcWork;
    // On a work area from 0 to 1920, a window at 1500 that becomes 700 wide moves to 1220. One
    // 2000 wide would give -80, and the outer max puts it at 0, so its left edge stays visible.
    const LONG left = std::max(area.left, std::min(place.left, area.right - size.cx));
    SetWindowPos(hwnd(), nullptr, left, place.top, size.cx, size.cy, SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::SetBatchPanel(bool shown) {
    // The panel's controls exist all the time and lie to the right of the narrow client area, so
    // showing the panel only means widening the window. Disabling the list when it is out of sight
    // keeps Tab from reaching it.
    SetClientWidth(shown ? kBatchClientWidth : kMainClientWidth);
    batch_list.SetEnabled(shown);
}

void MainWindow::AppendBatchItems(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        // The list box is created without a sort style, so rows stay in the order they are
        // appended and their positions can serve as indices.
        batch_list.Append(Wide(folder));
    }
}

void MainWindow::RemoveBatchItems(const std::vector<std::size_t>& indices) {
    // From the last, so that the earlier positions stay valid.
    for (auto it = indices.rbegin(); it != indices.rend(); ++it) {
        // The indices must be in ascending order, as SelectedBatchItems returns them. For 1 and 3,
        // row 3 goes first and row 1 has not moved; the other way round, the old row 3 would
        // already be row 2.
        batch_list.Remove(static_cast<int>(*it));
    }
}

std::vector<std::size_t> MainWindow::SelectedBatchItems() const {
    std::vector<std::size_t> selected;
    for (const int index : batch_list.SelectedIndices()) {
        selected.push_back(static_cast<std::size_t>(index));
    }
    std::sort(selected.begin(), selected.end());
    return selected;
}

std::optional<std::string> MainWindow::BrowseForFolder(const std::string& prompt, const std::string& start) {
    // The win:: prefix is needed because the plain name would find this member function instead of
    // the free one. An empty result is passed on as nullopt.
    const auto chosen = win::BrowseForFolder(hwnd(), Wide(prompt), Wide(start));
    return chosen ? std::optional<std::string>(Utf8(*chosen)) : std::nullopt;
}

void MainWindow::ShowInformation(const std::string& text) {
    ShowMessageBox(hwnd(), L"Information", Wide(text), MB_ICONINFORMATION);
}

void MainWindow::ShowFailedFolders(const std::string& heading, const std::vector<FailedFolder>& failures) {
    std::vector<FailedFolderText> shown;
    // The folder names and causes are converted into a list of their own, which lives until the
    // box returns.
    for (const FailedFolder& failure : failures) shown.push_back({Wide(failure.folder), Wide(failure.cause)});
    ShowFailedFoldersBox(hwnd(), Wide(heading), shown);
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
    AboutWindow about(hwnd(), open_page_);
    about.ShowModal();
}

// Behind the routines posted before, as the job's own.
void MainWindow::DeferStartJob() {
    // The routine runs when WM_RUN_ROUTINE reaches WndProc, not inside this call. It captures
    // this, which is why pending routines are dropped when the window or the object ends.
    routine_poster_.Post([this] { controller_->StartJob(); });
}

// Without RDW_INVALIDATE, only areas already marked as out of date are painted, in the window and
// its children, before the call returns.
void MainWindow::RedrawNow() { RedrawWindow(hwnd(), nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN); }

int MainWindow::SelectedIndex() const { return product_list.SelectedIndex(); }

void MainWindow::ClearFocusedEntry() {
    const int focused = product_list.FocusedIndex();
    if (focused >= 0) {
        // The mask limits the change to the focus mark, so a selected entry stays selected.
        ListView_SetItemState(product_list.hwnd(), focused, 0, LVIS_FOCUSED);
    }
}

void MainWindow::ProcessPendingEvents() { HandlePendingMessages(); }

}  // namespace tavlora::win
