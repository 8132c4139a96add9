/*
 * Builds and runs a fixed-size about box that shows the desktop's glass along its edges where the
 * platform grants it, and a plain window elsewhere. The constructor creates the child widgets at
 * set pixel places, then FormCreate fills in their texts. A show caused by the program goes
 * through showEvent to FormShow, which asks for blur, then for the extended frame, and so settles
 * glassExtended_. paintEvent reads that flag to leave the glass pixels clear, and the two glow
 * labels are told its value. Clicks on the link label and the buttons end in openPage, which hands
 * an address to the caller's opener.
 */
#include "about/about.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <memory>
#include <utility>

#include "window_logic/gradient.h"
#include "about/pictures.h"
#include "app/layout_font.h"
#include "support/cc.h"
#include "support/stored_texts.h"
#include "tavlora_version.h"

namespace tavlora {

namespace {

// The children are placed by hand in pixels of this client area, so a change of size means moving
// them too.
constexpr int kClientWidth = 400;
constexpr int kClientHeight = 170;
// Glass frame reaching into the client area, and the blurred strip along the
// top edge between its side margins.
constexpr FrameMargins kGlassMargins{50, 50, 0, 25};
constexpr int kBlurStripHeight = 50;

// Remains the window colour unless the blur call returns -1; FormShow then puts kFallbackColour in
// its place.
const QColor kLoadedColour(73, 50, 35);
const QColor kFallbackColour(240, 240, 240);
const QColor kLabelInk(1, 1, 1);  // not pure black, which glass shows as a hole

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// Arial where it is installed, else the face with Arial's metrics.
QFont ArialFont(int pixelSize) {
    const QString arial = QStringLiteral("Arial");
    QFont font(QFontDatabase::hasFamily(arial) ? arial : QStringLiteral("Liberation Sans"));
    // Sized in pixels because the widgets' places are in pixels too; a point size would change
    // with the screen's resolution and could outgrow them.
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Serves any palette role, backgrounds as well as text. The widget's palette is read-only, so a
// copy is changed and set again, which keeps the other roles as they were.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(role, colour);
    widget->setPalette(colours);
}

void SetBackground(QWidget* widget, const QColor& colour) {
    SetTextColour(widget, QPalette::Window, colour);
    // A plain child widget does not paint its Window colour unless this is on.
    widget->setAutoFillBackground(true);
}

QLabel* MakePicture(QWidget* parent, QRect place, const QString& picture) {
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    // With an empty name the label starts without a pixmap; BakImage is made this way and gets its
    // gradient in FormShow.
    if (!picture.isEmpty()) {
        label->setPixmap(RenderPicture(picture, place.size()));
    }
    return label;
}

TGlowLabel* MakeGlowLabel(QWidget* parent, QRect place, const QFont& font) {
    auto* label = new TGlowLabel(parent);
    label->setGeometry(place);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // The size alone draws nothing: the glow also needs setOnGlass(true), which FormShow passes on
    // once it knows whether the frame was extended.
    label->setGlowSize(1);
    SetTextColour(label, QPalette::WindowText, kLabelInk);
    return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, QRect place, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setText(caption);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setFont(ArialFont(10));
    SetTextColour(button, QPalette::ButtonText, QColor(75, 75, 75));
    // A button without a caption, such as ContactBt, shows its icon alone; the others show the
    // text beside it.
    button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return button;
}

}  // namespace

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
    QLabel::mouseReleaseEvent(event);
    // A release outside the label is no click, so the user can still back out by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked();
    }
}

void TGlowLabel::setOnGlass(bool onGlass) {
    onGlass_ = onGlass;
    update();
}

void TGlowLabel::paintEvent(QPaintEvent* event) {
    // Draws the text in translucent white at each offset around its place except the centre: size
    // 1 gives 3 x 3 - 1 = 8 copies. They overlap into a light halo that keeps dark text readable
    // on glass.
    if (onGlass_ && glowSize_ > 0) {
        QPainter painter(this);
        painter.setFont(font());
        painter.setPen(QColor(255, 255, 255, 170));
        const QRect area = contentsRect();
        for (int dx = -glowSize_; dx <= glowSize_; ++dx) {
            for (int dy = -glowSize_; dy <= glowSize_; ++dy) {
                if (dx != 0 || dy != 0) {
                    painter.drawText(area.translated(dx, dy), static_cast<int>(alignment()), text());
                }
            }
        }
    }
    // Comes after the halo, so that the real text lies on top of it.
    QLabel::paintEvent(event);
}

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // QRect's right() and bottom() are the last pixel column and row inside.
    const QRect outer = rect();
    // One pixel further in on each side: for the 250 x 110 panel, outer ends at column 249 and row
    // 109, inner at 248 and 108. Together the bevels take two pixels, which is why BakImage starts
    // at (2, 2).
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const QColor light(255, 255, 255);
    const QColor shadow(160, 160, 160);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Raised outside: light top-left, shadow bottom-right; lowered inside: the reverse.
    auto bevel = [&painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        // Drawn second, so the top-right and bottom-left corner pixels, which both colours touch,
        // end up in this one.
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(outer, light, shadow);
    bevel(inner, shadow, light);
}

// Fills the label at its present size, so its geometry must be set before the call.
void PaintGradient(std::uint32_t corner, std::uint32_t edge, QLabel* image) {
    QImage picture(image->size(), QImage::Format_BGR888);
    // The line length is passed apart from the width because QImage pads each line to a multiple
    // of 4 bytes: 200 pixels take 600 bytes, but 201 would take 603 and be stored as 604.
    FillGradient(corner, edge, picture.width(), picture.height(), picture.bits(), picture.bytesPerLine());
    image->setPixmap(QPixmap::fromImage(std::move(picture)));
}

TAboutForm::TAboutForm(QWidget* owner, PageOpener openPage)
    : TAboutForm(owner, std::move(openPage), SystemGlassPlatform()) {}

TAboutForm::TAboutForm(QWidget* owner, PageOpener openPage, GlassPlatform& glass)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      openPage_(std::move(openPage)),
      glass_(glass) {
    setWindowTitle("About...");
    setFixedSize(kClientWidth, kClientHeight);
    setModal(true);
    setFont(LayoutFont());
    SetBackground(this, kLoadedColour);
#ifdef _WIN32
    // Glass shows only through pixels the window leaves transparent; the
    // window paints its own background everywhere else.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
#endif

    // Created in drawing order: a later sibling lies over an earlier one.
    IconImage = MakePicture(this, {13, 15, 128, 128}, ":/icons/tavlora.svg");
    KvImage = MakePicture(this, {354, 6, 48, 30}, ":/about/logo.svg");

    KvLabel = MakeGlowLabel(this, {14, 151, 130, 20}, LayoutFont());
    KvLabel->setCursor(Qt::PointingHandCursor);
    connect(KvLabel, &TClickLabel::clicked, this, &TAboutForm::KvLabelClick);

    QFont nameFont = ArialFont(17);
    nameFont.setBold(true);
    nameFont.setItalic(true);
    ProdNameLabel = MakeGlowLabel(this, {131, 6, 225, 45}, nameFont);

    BakPanel = new TBevelPanel(this);
    BakPanel->setGeometry(150, 60, 250, 110);
    SetTextColour(BakPanel, QPalette::Window, QColor(172, 167, 162));

    BakImage = MakePicture(BakPanel, {2, 2, 200, 100}, QString());

    ContactBt = MakeSpeedButton(BakPanel, {201, 79, 40, 25}, QString());
    ContactBt->setIcon(QIcon(RenderPicture(":/about/contact.svg", {16, 16})));
    ContactBt->setIconSize({16, 16});
    connect(ContactBt, &QToolButton::clicked, this, &TAboutForm::ContactBtClick);

    HomeBt = MakeSpeedButton(BakPanel, {9, 79, 90, 25}, "Home");
    HomeBt->setIcon(QIcon(RenderPicture(":/about/home.svg", {16, 16})));
    HomeBt->setIconSize({16, 16});
    connect(HomeBt, &QToolButton::clicked, this, &TAboutForm::HomeBtClick);

    InfoLabel = new QLabel(BakPanel);
    InfoLabel->setGeometry(15, 13, 220, 60);
    InfoLabel->setFont(LayoutFont());
    InfoLabel->setTextFormat(Qt::PlainText);
    InfoLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    InfoLabel->setWordWrap(true);
    SetTextColour(InfoLabel, QPalette::WindowText, Qt::black);

    // One strip of two pictures: the normal one and its greyed twin.
    DonateBt = MakeSpeedButton(BakPanel, {105, 79, 90, 25}, "Donate");
    // The strip is 74 pixels wide, so each half is 37: the normal picture starts at x = 0, the
    // disabled one at x = 37.
    const QPixmap donateStrip = RenderPicture(":/about/donate.svg", {74, 16});
    QIcon donateIcon;
    donateIcon.addPixmap(donateStrip.copy(0, 0, 37, 16), QIcon::Normal);
    donateIcon.addPixmap(donateStrip.copy(37, 0, 37, 16), QIcon::Disabled);
    DonateBt->setIcon(donateIcon);
    DonateBt->setIconSize({37, 16});
    connect(DonateBt, &QToolButton::clicked, this, &TAboutForm::DonateBtClick);

    GoldPanel = new QWidget(this);
    GoldPanel->setGeometry(0, 0, 12, kClientHeight);
    SetBackground(GoldPanel, QColor(45, 22, 0));

    // Centred on the screen of the owner, whatever the owner's place.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        // On a free area of 1920 x 1080 at (0, 0) the centre is (959, 539), which puts the window
        // at (759, 454).
        move(screen->availableGeometry().center() - QPoint(kClientWidth / 2, kClientHeight / 2));
    }

    // Must stay after the creation of the labels and buttons, since it writes to them.
    FormCreate();
}

void TAboutForm::FormCreate() {
    ProdNameLabel->setText("  " + FromText(stored::ProductName.Decode()) + "  ");

    const std::string home = stored::MakerHomePage.Decode();
    // The address without its "http://".
    KvLabel->setText("  " + FromText(home.size() > 7 ? home.substr(7) : std::string()) + "  ");

    InfoLabel->setText("version " TAVLORA_VERSION_SHORT " (build " TAVLORA_BUILD ")\r\n\r\n" + FromText(stored::InfoLine1.Decode()) + "\r\n" +
                       FromText(stored::InfoLine2.Decode()));

    HomeBt->setToolTip("Visit our home page");
    DonateBt->setToolTip("Support " + FromText(stored::DonateName.Decode()) + " today!");
    ContactBt->setToolTip("Send us your comments or suggestions");
}

void TAboutForm::FormShow() {
    const WindowHandle window = reinterpret_cast<WindowHandle>(winId());
    const auto deleteRegion = [this](RegionHandle region) { glass_.DeleteRegion(region); };
    // Covers x from 50 to 350 and y from 0 to 50, the same strip that paintEvent veils. The
    // pointer keeps the region alive through the blur call and deletes it when FormShow ends, on
    // either branch.
    const std::unique_ptr<void, decltype(deleteRegion)> region(
        glass_.CreateRectRegion(kGlassMargins.left, 0, width() - kGlassMargins.right, kBlurStripHeight),
        deleteRegion);
    const std::int32_t blur =
        EnableBlurBehind(glass_, window, true, region.get(), false, kBlurFlagEnable | kBlurFlagRegion);
    if (blur == -1) {
        SetBackground(this, kFallbackColour);
        glassFrameEnabled_ = false;
        glassExtended_ = false;
        GoldPanel->hide();
    } else {
        // A failing blur call still means the window manager is there.
        glassFrameEnabled_ = true;
        extendGlassFrame();
    }
    // Only now is glassExtended_ settled, so the labels must be told after both branches.
    KvLabel->setOnGlass(glassExtended_);
    ProdNameLabel->setOnGlass(glassExtended_);
    PaintGradient(ColorValue(241, 240, 239), ColorValue(172, 167, 162), BakImage);
}

// A result of 0 means success. On any other, paintEvent leaves the window opaque.
void TAboutForm::extendGlassFrame() {
    // The frame reaches into the client area only while the desktop composes
    // windows; otherwise the call fails and the window stays as it is.
    glassExtended_ = ExtendFrameIntoClientArea(glass_, reinterpret_cast<WindowHandle>(winId()), kGlassMargins) == 0;
    update();
}

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, such as a restore after minimizing, and
    // needs no new glass setup.
    if (!event->spontaneous()) {
        FormShow();
    }
}

void TAboutForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces pixels together with their alpha. In the default mode, filling with a
    // transparent colour would change nothing and the glass would stay covered.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor colour = palette().color(QPalette::Window);
    painter.fillRect(rect(), colour);
    if (glassExtended_) {
        const QRect client = rect();
        painter.fillRect(QRect(0, 0, kGlassMargins.left, client.height()), Qt::transparent);
        painter.fillRect(QRect(client.width() - kGlassMargins.right, 0, kGlassMargins.right, client.height()),
                         Qt::transparent);
        painter.fillRect(QRect(0, client.height() - kGlassMargins.bottom, client.width(), kGlassMargins.bottom),
                         Qt::transparent);
        // The blurred strip lets the blur show through the window's colour.
        QColor veil = colour;
        // The alpha of 160 out of 255 is written as it is, leaving the strip about 63 percent
        // window colour.
        veil.setAlpha(160);
        painter.fillRect(QRect(kGlassMargins.left, 0, client.width() - kGlassMargins.left - kGlassMargins.right,
                               kBlurStripHeight),
                         veil);
    }
}

void TAboutForm::openPage(const std::string& address) {
    // Let the pressed control repaint before the browser takes a while to start.
    QCoreApplication::processEvents();
    openPage_(address);
}

void TAboutForm::KvLabelClick() { openPage(stored::MakerHomePage.Decode()); }

void TAboutForm::HomeBtClick() { openPage(stored::ProductPage.Decode()); }

void TAboutForm::DonateBtClick() { openPage(stored::DonationPage.Decode()); }

void TAboutForm::ContactBtClick() { openPage(ContactLink()); }

}  // namespace tavlora
