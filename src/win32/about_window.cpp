#include "win32/about_window.h"

#include <exception>

#include "win32/resource_ids.h"
#include "win32/text_win.h"
#include "window_logic/about_layout.h"

namespace tavlora::win {
namespace {

constexpr DWORD kWindowStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kWindowExStyle = WS_EX_DLGMODALFRAME;

PictureButton::Settings SpeedButton(HBITMAP picture, HFONT font) {
    PictureButton::Settings settings;
    settings.look = PictureButton::Look::Raised;
    settings.picture = picture;
    settings.font = font;
    settings.textColour = kSpeedButtonInk;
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
    const bool composed = entry != nullptr && SUCCEEDED(entry(&enabled)) && enabled;
    glass.CloseLibrary(library);
    return composed;
}

}  // namespace

AboutWindow::AboutWindow(HWND owner, PageOpener openPage, GlassPlatform& glass)
    : owner_(owner),
      glass_(glass),
      background_(std::make_unique<SolidBrush>(kAboutLoadedColour)),
      font_(MakeFont(kLayoutFace, kLayoutPixelHeight)),
      nameFont_(MakeFont(L"Arial", kAboutProductNamePixels, FontStyle{.bold = true, .italic = true})),
      buttonFont_(MakeFont(L"Arial", kAboutButtonPixels)),
      homePicture_(LoadBitmapResource(IDB_HOME)),
      contactPicture_(LoadBitmapResource(IDB_CONTACT)),
      donatePicture_(LoadBitmapResource(IDB_DONATE)),
      logo_(LoadAlphaBitmapResource(IDB_LOGO)),
      icon_(static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_TAVLORA), IMAGE_ICON,
                                          kAboutIconPlace.width, kAboutIconPlace.height, LR_SHARED))),
      controller_(*this, glass, std::move(openPage)) {
    RECT frame{0, 0, kAboutClientWidth, kAboutClientHeight};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, kWindowExStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    // Centred on the screen, whatever the owner's place.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& area = monitor.rcWork;
    CreateArgs args;
    args.className = L"TavloraAboutWindow";
    const std::wstring title = Wide(kAboutTitle);
    args.title = title.c_str();
    args.style = kWindowStyle;
    args.exStyle = kWindowExStyle;
    args.parent = owner;
    args.place = Bounds{area.left + (area.right - area.left - width) / 2,
                        area.top + (area.bottom - area.top - height) / 2, width, height};
    Create(args);
    CreateControls();
    controller_.Create();
}

void AboutWindow::CreateControls() {
    HWND self = hwnd();
    // Made in drawing order: a later one lies over an earlier one.
    TextLabel::Settings address;
    address.align = TextLabel::Align::Centre;
    address.centreVertically = true;
    address.font = font_.get();
    address.textColour = kAboutLabelInk;
    address.link = true;
    addressLabel.Create(self, kAboutAddressPlace, L"", address);
    addressLabel.onClick = [this] { controller_.AddressClicked(); };

    TextLabel::Settings name = address;
    name.font = nameFont_.get();
    name.link = false;
    productNameLabel.Create(self, kAboutProductNamePlace, L"", name);

    infoPanel.Create(self, kAboutInfoPanelPlace, kInfoPanelColour, true);
    HWND panel = infoPanel.hwnd();
    contactButton.Create(panel, kAboutContactPlace, L"", SpeedButton(contactPicture_.get(), buttonFont_.get()));
    contactButton.onClick = [this] { controller_.ContactClicked(); };
    homeButton.Create(panel, kAboutHomePlace, Wide(kAboutHomeCaption),
                      SpeedButton(homePicture_.get(), buttonFont_.get()));
    homeButton.onClick = [this] { controller_.HomeClicked(); };
    TextLabel::Settings info;
    info.align = TextLabel::Align::Centre;
    info.wordWrap = true;
    info.font = font_.get();
    info.textColour = RGB(0, 0, 0);
    infoLabel.Create(panel, kAboutInfoPlace, L"", info);
    // One strip of two pictures: the normal one and its greyed twin.
    PictureButton::Settings donate = SpeedButton(donatePicture_.get(), buttonFont_.get());
    const SIZE strip = BitmapSize(donatePicture_.get());
    donate.pictureArea = RECT{0, 0, strip.cx / 2, strip.cy};
    donate.disabledPicture = donatePicture_.get();
    donate.disabledPictureArea = RECT{strip.cx / 2, 0, strip.cx, strip.cy};
    donateButton.Create(panel, kAboutDonatePlace, Wide(kAboutDonateCaption), donate);
    donateButton.onClick = [this] { controller_.DonateClicked(); };

    goldPanel.Create(self, kAboutGoldPanelPlace, kGoldPanelColour, false);
    tooltips.Create(self);
}

void AboutWindow::ShowTexts(const AboutTexts& texts) {
    productNameLabel.SetText(Wide(texts.product_name));
    addressLabel.SetText(Wide(texts.address));
    infoLabel.SetText(Wide(texts.information));
    tooltips.Add(homeButton.hwnd(), Wide(texts.home_hint));
    tooltips.Add(donateButton.hwnd(), Wide(texts.donate_hint));
    tooltips.Add(contactButton.hwnd(), Wide(texts.contact_hint));
}

void AboutWindow::UseGlassFrame() {
    // The frame reaches into the client area only while the desktop
    // composes windows; otherwise the window stays as it is.
    glassExtended_ =
        ExtendFrameIntoClientArea(glass_, hwnd(), kAboutGlassMargins) == 0 && CompositionEnabled(glass_);
    if (glassExtended_) {
        addressLabel.SetGlow(kAboutGlowSize);
        productNameLabel.SetGlow(kAboutGlowSize);
    }
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void AboutWindow::UseFallbackLook() {
    background_ = std::make_unique<SolidBrush>(kAboutFallbackColour);
    glassExtended_ = false;
    goldPanel.SetVisible(false);
    InvalidateRect(hwnd(), nullptr, TRUE);
}

void AboutWindow::PaintGradient(std::uint32_t corner, std::uint32_t edge) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = kAboutGradientPlace.width;
    info.bmiHeader.biHeight = -kAboutGradientPlace.height;  // rows from the top
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    BitmapOwner picture(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (picture == nullptr) {
        ThrowLastError("CreateDIBSection (gradient)");
    }
    // Rows of 24-bit pixels are padded to whole 32-bit words.
    const std::ptrdiff_t stride = (kAboutGradientPlace.width * 3 + 3) / 4 * 4;
    FillGradient(corner, edge, kAboutGradientPlace.width, kAboutGradientPlace.height, static_cast<std::uint8_t*>(bits),
                 stride);
    infoPanel.SetPicture(std::move(picture), kAboutGradientPlace.left, kAboutGradientPlace.top);
}

void AboutWindow::ProcessPendingEvents() { HandlePendingMessages(); }

void AboutWindow::ShowModal() {
    EnableWindow(owner_, FALSE);
    ShowWindow(hwnd(), SW_SHOW);
    controller_.Show();
    UpdateWindow(hwnd());
    MSG msg;
    while (!closed_) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0) {
            // The program is ending: the main loop must see the request too.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        if (got == -1) {
            break;
        }
        if (!IsDialogMessageW(hwnd(), &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    EnableWindow(owner_, TRUE);
    SetActiveWindow(owner_);
    ShowWindow(hwnd(), SW_HIDE);
}

void AboutWindow::Close() {
    closed_ = true;
    // Wakes the modal loop, which may be waiting for a message.
    PostMessageW(hwnd(), WM_NULL, 0, 0);
}

void AboutWindow::Paint(HDC dc) {
    RECT client;
    GetClientRect(hwnd(), &client);
    FillRect(dc, &client, background_->get());
    if (glassExtended_) {
        // Black is what the composed frame shows as glass.
        const RECT margins[] = {
            {0, 0, kAboutGlassMargins.left, client.bottom},
            {client.right - kAboutGlassMargins.right, 0, client.right, client.bottom},
            {0, client.bottom - kAboutGlassMargins.bottom, client.right, client.bottom},
        };
        for (const RECT& margin : margins) {
            FillRect(dc, &margin, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        }
    }
    if (icon_ != nullptr) {
        DrawIconEx(dc, kAboutIconPlace.left, kAboutIconPlace.top, icon_, kAboutIconPlace.width,
                   kAboutIconPlace.height, 0, nullptr, DI_NORMAL);
    }
    DrawAlphaBitmap(dc, logo_.get(), kAboutLogoPlace.left, kAboutLogoPlace.top);
}

LRESULT AboutWindow::WndProc(UINT msg, WPARAM wparam, LPARAM lparam) {
    if (LRESULT result = 0; HandlePainting(msg, wparam, [this](HDC dc) { Paint(dc); }, result)) {
        return result;
    }
    switch (msg) {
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
