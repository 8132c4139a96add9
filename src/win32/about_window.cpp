/*
 * Builds a modal window of labels, buttons and panels, fits it to the screen's resolution and runs
 * it until it is closed. Clicks go to the controller, which is given this window and the page
 * opener; the public methods set texts, frame, fallback look and gradient. ApplyScale redoes what
 * depends on the resolution, at creation and after WM_DPICHANGED, and restores glass and gradient
 * from glass_extended_ and gradient_colours_. ShowModal disables the owner and runs its own
 * message loop until Close sets closed_.
 */
#include "win32/about_window.h"

#include <exception>
#include <utility>

#include "win32/resource_ids.h"
#include "win32/text_win.h"
#include "window_logic/about_layout.h"

namespace tavlora::win {
namespace {

// Creation and the frame calculation in the constructor must use the same styles, or the client
// area gets the wrong size. WS_CLIPCHILDREN keeps Paint's background fill from drawing over the
// controls.
constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME;

// The gap is scaled from the default of a fresh Settings object, so repeated calls do not scale it
// twice. Picture and font may be null at creation; ApplyScale supplies them.
PictureButton::Settings SpeedButton(HBITMAP picture, HFONT font, const DpiScale& scale) {
    PictureButton::Settings settings;
    settings.look = PictureButton::Look::Raised;
    settings.picture = picture;
    settings.font = font;
    settings.text_colour = kSpeedButtonInk;
    settings.caption_gap = scale.Scale(settings.caption_gap);
    return settings;
}

// Whether the desktop composes windows now, asked through the same loaded
// library as the glass calls. Where it does not, an extended frame stays an
// ordinary opaque client area and must not be painted as glass.
bool CompositionEnabled(GlassPlatform& glass) {
    void* library = glass.OpenLibrary(kWindowManagerLibrary);
    if (library == nullptr) {
        return false;
    }
    using Entry = HRESULT(WINAPI*)(BOOL*);
    BOOL enabled = FALSE;
    const auto entry = reinterpret_cast<Entry>(glass.FindEntry(library, "DwmIsCompositionEnabled"));
    // A missing entry point or a failed call counts as not composed. The call has to come before
    // CloseLibrary, after which the entry pointer may no longer be valid.
    const bool composed = entry != nullptr && SUCCEEDED(entry(&enabled)) && enabled;
    glass.CloseLibrary(library);
    return composed;
}

}  // namespace

// The controller receives this object before the window exists, so its own Create is called last,
// when the window and its controls are there to be used.
AboutWindow::AboutWindow(HWND owner, PageOpener open_page, GlassPlatform& glass)
    : owner_(owner),
      glass_(glass),
      background_(std::make_unique<SolidBrush>(kAboutLoadedColour)),
      controller_(*this, glass, std::move(open_page)) {
    // Centred on the screen, whatever the owner's place; the window's size
    // at the resolution of that screen.
    MONITORINFO monitor{};
    // GetMonitorInfoW fails unless the size is set beforehand.
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    CreateArgs args;
    args.class_name = L"TavloraAboutWindow";
    const std::wstring title = Wide(kAboutTitle);
    args.title = title.c_str();
    args.style = kWindowStyle;
    args.ex_style = kWindowExStyle;
    args.parent = owner;
    // A provisional place: it puts the window on the chosen monitor, so that its resolution can be
    // read from the window before the final size is worked out.
    args.place = Bounds{area.left, area.top, kAboutClientWidth, kAboutClientHeight};
    Create(args);
    scale_ = DpiScale::Of(hwnd());
    // Grows the wanted client area to the outer window size. Borders make left and top negative,
    // hence the differences below: a client of 400 by 300 that becomes {-8, -31, 408, 308} gives a
    // window of 416 by 339.
    RECT frame{0, 0, scale_.Scale(kAboutClientWidth), scale_.Scale(kAboutClientHeight)};
    AdjustWindowRectExForDpi(&frame, kWindowStyle, FALSE, kWindowExStyle, static_cast<UINT>(scale_.dpi()));
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    SetWindowPos(hwnd(), nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    CreateControls();
    controller_.Create();
}

void AboutWindow::CreateControls() {
    HWND self = hwnd();
    // Made in drawing order: a later one lies over an earlier one.
    TextLabel::Settings address;
    address.align = TextLabel::Align::Centre;
    address.centre_vertically = true;
    address.text_colour = kAboutLabelInk;
    address.link = true;
    address_label.Create(self, kAboutAddressPlace, L"", address);
    address_label.on_click = [this] { controller_.AddressClicked(); };

    // Copied from the address label, so the link look has to be switched off again.
    TextLabel::Settings name = address;
    name.link = false;
    product_name_label.Create(self, kAboutProductNamePlace, L"", name);

    info_panel.Create(self, kAboutInfoPanelPlace, kInfoPanelColour, true);
    // The two buttons, the info label and the donate button are children of the panel, so their
    // places count from the panel's corner, not the window's.
    HWND panel = info_panel.hwnd();
    contact_button.Create(panel, kAboutContactPlace, L"", SpeedButton(nullptr, nullptr, scale_));
    contact_button.on_click = [this] { controller_.ContactClicked(); };
    home_button.Create(panel, kAboutHomePlace, Wide(kAboutHomeCaption), SpeedButton(nullptr, nullptr, scale_));
    home_button.on_click = [this] { controller_.HomeClicked(); };
    TextLabel::Settings info;
    info.align = TextLabel::Align::Centre;
    info.word_wrap = true;
    info.text_colour = RGB(0, 0, 0);
    info_label.Create(panel, kAboutInfoPlace, L"", info);
    donate_button.Create(panel, kAboutDonatePlace, Wide(kAboutDonateCaption), SpeedButton(nullptr, nullptr, scale_));
    donate_button.on_click = [this] { controller_.DonateClicked(); };

    gold_panel.Create(self, kAboutGoldPanelPlace, kGoldPanelColour, false);
    tooltips.Create(self);
    // Needs the handles of the controls made above; it gives them their fonts, pictures and scaled
    // places.
    ApplyScale();
}

void AboutWindow::ApplyScale() {
    // The new fonts and pictures reach every control before the old ones
    // are deleted.
    FontOwner font = MakeFont(kLayoutFace, scale_.Scale(kLayoutPixelHeight));
    FontOwner name_font =
        MakeFont(L"Arial", scale_.Scale(kAboutProductNamePixels), FontStyle{.bold = true, .italic = true});
    FontOwner button_font = MakeFont(L"Arial", scale_.Scale(kAboutButtonPixels));
    const int pictures = scale_.PictureOffset();
    BitmapOwner home = LoadBitmapResource(IDB_HOME + pictures);
    BitmapOwner contact = LoadBitmapResource(IDB_CONTACT + pictures);
    BitmapOwner donate = LoadBitmapResource(IDB_DONATE + pictures);
    // Can be replaced at once, unlike the pictures above: Paint draws the logo itself and no
    // control holds its handle.
    logo_ = LoadAlphaBitmapResource(IDB_LOGO + pictures);
    // The icon file holds 128 and 192 pixels; another size is drawn from
    // the nearest larger one.
    const int icon_size = scale_.Scale(kAboutIconPlace.width);
    icon_.reset(static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TAVLORA), IMAGE_ICON, icon_size, icon_size, 0)));

    address_label.SetFont(font.get());
    info_label.SetFont(font.get());
    product_name_label.SetFont(name_font.get());
    contact_button.ChangeSettings(SpeedButton(contact.get(), button_font.get(), scale_));
    home_button.ChangeSettings(SpeedButton(home.get(), button_font.get(), scale_));
    // One strip of two pictures: the normal one and its greyed twin.
    PictureButton::Settings donate_settings = SpeedButton(donate.get(), button_font.get(), scale_);
    const SIZE strip = BitmapSize(donate.get());
    // The left half is the normal picture, the right half the disabled one: a strip of 96 by 48
    // splits at x = 48.
    donate_settings.picture_area = RECT{0, 0, strip.cx / 2, strip.cy};
    donate_settings.disabled_picture = donate.get();
    donate_settings.disabled_picture_area = RECT{strip.cx / 2, 0, strip.cx, strip.cy};
    donate_button.ChangeSettings(donate_settings);
    font_ = std::move(font);
    name_font_ = std::move(name_font);
    button_font_ = std::move(button_font);
    home_picture_ = std::move(home);
    contact_picture_ = std::move(contact);
    donate_picture_ = std::move(donate);

    const std::pair<HWND, PixelRect> places[] = {
        {address_label.hwnd(), kAboutAddressPlace},     {product_name_label.hwnd(), kAboutProductNamePlace},
        {info_panel.hwnd(), kAboutInfoPanelPlace},      {contact_button.hwnd(), kAboutContactPlace},
        {home_button.hwnd(), kAboutHomePlace},          {info_label.hwnd(), kAboutInfoPlace},
        {donate_button.hwnd(), kAboutDonatePlace},      {gold_panel.hwnd(), kAboutGoldPanelPlace},
    };
    // The layout is kept in unscaled units and scaled afresh here, so rounding does not build up
    // over several resolution changes. SWP_NOZORDER preserves the drawing order set at creation.
    for (const auto& [window, layout] : places) {
        const Bounds at = scale_.Scale(layout);
        SetWindowPos(window, nullptr, at.left, at.top, at.width, at.height, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (glass_extended_) {
        // The frame's margins and the glow at the new scale.
        UseGlassFrame();
    }
    if (gradient_colours_) {
        // Passing the stored colours back is sound because PaintGradient takes them by value: they
        // are copied before it replaces the stored pair.
        PaintGradient(gradient_colours_->first, gradient_colours_->second);
    }
    InvalidateRect(hwnd(), nullptr, TRUE);
}

// The order is left, right, top, bottom, unlike that of a RECT. UseGlassFrame and Paint both take
// the margins from here, so the painted strips match the extended frame.
FrameMargins AboutWindow::GlassMargins() const {
    return FrameMargins{scale_.Scale(kAboutGlassMargins.left), scale_.Scale(kAboutGlassMargins.right),
                        scale_.Scale(kAboutGlassMargins.top), scale_.Scale(kAboutGlassMargins.bottom)};
}

void AboutWindow::ShowTexts(const AboutTexts& texts) {
    product_name_label.SetText(Wide(texts.product_name));
    address_label.SetText(Wide(texts.address));
    info_label.SetText(Wide(texts.information));
    tooltips.Add(home_button.hwnd(), Wide(texts.home_hint));
    tooltips.Add(donate_button.hwnd(), Wide(texts.donate_hint));
    tooltips.Add(contact_button.hwnd(), Wide(texts.contact_hint));
}

// Composition is asked about after the frame call has returned 0. The result is kept for Paint and
// ApplyScale and also returned, so the caller can choose another look.
bool AboutWindow::UseGlassFrame() {
    // The frame reaches into the client area only while the desktop
    // composes windows; otherwise the window stays as it is.
    glass_extended_ =
        ExtendFrameIntoClientArea(glass_, hwnd(), GlassMargins()) == 0 && CompositionEnabled(glass_);
    if (glass_extended_) {
        address_label.SetGlow(scale_.Scale(kAboutGlowSize));
        product_name_label.SetGlow(scale_.Scale(kAboutGlowSize));
    }
    InvalidateRect(hwnd(), nullptr, TRUE);
    return glass_extended_;
}

void AboutWindow::UseFallbackLook() {
    background_ = std::make_unique<SolidBrush>(kAboutFallbackColour);
    // Stops Paint from drawing the black margins and ApplyScale from extending the frame again.
    glass_extended_ = false;
    gold_panel.SetVisible(false);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void AboutWindow::PaintGradient(std::uint32_t corner, std::uint32_t edge) {
    // Remembered so that ApplyScale can draw the gradient again at a new size.
    gradient_colours_.emplace(corner, edge);
    const Bounds place = scale_.Scale(kAboutGradientPlace);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = place.width;
    info.bmiHeader.biHeight = -place.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    BitmapOwner picture(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (picture == nullptr) {
        ThrowLastError("CreateDIBSection (gradient)");
    }
    // Rows of 24-bit pixels are padded to whole 32-bit words.
    const std::ptrdiff_t stride = (place.width * 3 + 3) / 4 * 4;
    // The pixel memory belongs to the bitmap, so it is filled before the panel takes the bitmap
    // over.
    FillGradient(corner, edge, place.width, place.height, static_cast<std::uint8_t*>(bits), stride);
    info_panel.SetPicture(std::move(picture), place.left, place.top);
}

void AboutWindow::ProcessPendingEvents() { HandlePendingMessages(); }

// Returns after Close, when the program is ending or when GetMessageW fails; each of these paths
// enables the owner again. The window is hidden at the end, not destroyed.
void AboutWindow::ShowModal() {
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd(), SW_SHOW);
    controller_.Show();
    UpdateWindow(hwnd());
    MSG msg;
    while (!closed_) {
        // The null window handle fetches messages for every window of this thread, so the disabled
        // owner still repaints while this loop runs.
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: the main loop must see the request too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) {
            break;
        }
        // Handles keys such as Tab and Escape. A message it has processed must not be dispatched a
        // second time.
        if (!IsDialogMessageW(hwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    // The owner is enabled before this window is hidden; while it is still disabled, Windows could
    // activate another program's window instead.
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
    ShowWindow(hwnd(), SW_HIDE);
}

void AboutWindow::Close() {
    closed_ = true;
    // Wakes the modal loop, which may be waiting for a message.
    PostMessageW(hwnd(), WM_NULL, 0, 0);
}

// Draws from back to front: background, glass margins, icon, logo. The margins must follow the
// background fill, which would otherwise cover them.
void AboutWindow::Paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd(), &client);
    FillRect(dc, &client, background_->get());
    if (glass_extended_) {
        // Black is what the composed frame shows as glass.
        const FrameMargins glass = GlassMargins();
        // Strips along the left, right and bottom edges: with a client height of 300 and a bottom
        // margin of 40, the last one covers rows 260 to 299. They overlap in the corners, which
        // does no harm as all are black.
        const RECT margins[] = {
            {0, 0, glass.left, client.bottom},
            {client.right - glass.right, 0, client.right, client.bottom},
            {0, client.bottom - glass.bottom, client.right, client.bottom},
        };
        for (const RECT& margin : margins) {
            FillRect(dc, &margin, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    // Loading the icon may have failed; the rest is still drawn.
    if (icon_ != nullptr) {
        const Bounds icon = scale_.Scale(kAboutIconPlace);
        DrawIconEx(dc, icon.left, icon.top, icon_.get(), icon.width, icon.height, 0, nullptr, DI_NORMAL);
    }
    const Bounds logo = scale_.Scale(kAboutLogoPlace);
    DrawAlphaBitmap(dc, logo_.get(), logo.left, logo.top);
}

LRESULT AboutWindow::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (LRESULT result = 0; HandlePainting(msg, wparam, [this](HDC dc) { Paint(dc); }, result)) {
        return result;
    }
    switch (msg) {
    case WM_DPICHANGED:
        // Has to come before ApplyScale, which reads scale_ for every size it sets.
        FollowDpiChange(hwnd(), wparam, lparam, scale_);
        ApplyScale();
        return 0;
    // Returning here keeps the default handling from destroying the window, which ShowModal still
    // uses after its loop ends.
    case WM_CLOSE:
        Close();
        return 0;
    case WM_COMMAND:
        // Escape, through the dialog handling of the message loop.
        if (LOWORD(wparam) == IDCANCEL) {
            Close();
            return 0;
        }
        break;
    default:
        break;
    }
    return Default(msg, wparam, lparam);
}

}  // namespace tavlora::win
