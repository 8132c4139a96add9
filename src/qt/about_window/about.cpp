#include "qt/about_window/about.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QShowEvent>

#include <memory>
#include <utility>

#include "qt/shared/colour.h"
#include "qt/shared/layout_font.h"
#include "qt/shared/pictures.h"
#include "qt/shared/place.h"
#include "window_logic/about_layout.h"

namespace tavlora {

namespace {

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// Arial where it is installed, else the face with Arial's metrics.
QFont ArialFont(int pixelSize) {
    const QString arial = QStringLiteral("Arial");
    QFont font(QFontDatabase::hasFamily(arial) ? arial : QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(role, colour);
    widget->setPalette(colours);
}

void SetBackground(QWidget* widget, const QColor& colour) {
    SetTextColour(widget, QPalette::Window, colour);
    widget->setAutoFillBackground(true);
}

QLabel* MakePicture(QWidget* parent, QRect place, const QString& picture) {
    auto* label = new QLabel(parent);
    label->setGeometry(place);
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
    label->setGlowSize(kAboutGlowSize);
    SetTextColour(label, QPalette::WindowText, Colour(kAboutLabelInk));
    return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, QRect place, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setText(caption);
    button->setAutoRaise(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setFont(ArialFont(kAboutButtonPixels));
    SetTextColour(button, QPalette::ButtonText, Colour(kSpeedButtonInk));
    button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return button;
}

}  // namespace

void TGlowLabel::setOnGlass(bool onGlass) {
    onGlass_ = onGlass;
    update();
}

void TGlowLabel::paintEvent(QPaintEvent* event) {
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
    QLabel::paintEvent(event);
}

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // QRect's right() and bottom() are the last pixel column and row inside.
    const QRect outer = rect();
    const QRect inner = outer.adjusted(1, 1, -1, -1);
    const QColor light(255, 255, 255);
    const QColor shadow(160, 160, 160);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    // Raised outside: light top-left, shadow bottom-right; lowered inside: the reverse.
    auto bevel = [&painter](const QRect& r, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
    };
    bevel(outer, light, shadow);
    bevel(inner, shadow, light);
}

void PaintGradient(std::uint32_t corner, std::uint32_t edge, QLabel* image) {
    QImage picture(image->size(), QImage::Format_BGR888);
    FillGradient(corner, edge, picture.width(), picture.height(), picture.bits(), picture.bytesPerLine());
    image->setPixmap(QPixmap::fromImage(std::move(picture)));
}

TAboutForm::TAboutForm(QWidget* owner, PageOpener openPage)
    : TAboutForm(owner, std::move(openPage), SystemGlassPlatform()) {}

TAboutForm::TAboutForm(QWidget* owner, PageOpener openPage, GlassPlatform& glass)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      glass_(glass),
      controller_(*this, glass, std::move(openPage)) {
    setWindowTitle(kAboutTitle);
    setFixedSize(kAboutClientWidth, kAboutClientHeight);
    setModal(true);
    setFont(LayoutFont());
    SetBackground(this, Colour(kAboutLoadedColour));
#ifdef _WIN32
    // Glass shows only through pixels the window leaves transparent; the
    // window paints its own background everywhere else.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
#endif

    // Created in drawing order: a later sibling lies over an earlier one.
    IconImage = MakePicture(this, Place(kAboutIconPlace), ":/icons/tavlora.svg");
    KvImage = MakePicture(this, Place(kAboutLogoPlace), ":/about/logo.svg");

    KvLabel = MakeGlowLabel(this, Place(kAboutAddressPlace), LayoutFont());
    KvLabel->setCursor(Qt::PointingHandCursor);
    connect(KvLabel, &TClickLabel::clicked, this, [this] { controller_.AddressClicked(); });

    QFont nameFont = ArialFont(kAboutProductNamePixels);
    nameFont.setBold(true);
    nameFont.setItalic(true);
    ProdNameLabel = MakeGlowLabel(this, Place(kAboutProductNamePlace), nameFont);

    BakPanel = new TBevelPanel(this);
    BakPanel->setGeometry(Place(kAboutInfoPanelPlace));
    SetTextColour(BakPanel, QPalette::Window, Colour(kInfoPanelColour));

    BakImage = MakePicture(BakPanel, Place(kAboutGradientPlace), QString());

    ContactBt = MakeSpeedButton(BakPanel, Place(kAboutContactPlace), QString());
    ContactBt->setIcon(QIcon(RenderPicture(":/about/contact.svg", {16, 16})));
    ContactBt->setIconSize({16, 16});
    connect(ContactBt, &QToolButton::clicked, this, [this] { controller_.ContactClicked(); });

    HomeBt = MakeSpeedButton(BakPanel, Place(kAboutHomePlace), kAboutHomeCaption);
    HomeBt->setIcon(QIcon(RenderPicture(":/about/home.svg", {16, 16})));
    HomeBt->setIconSize({16, 16});
    connect(HomeBt, &QToolButton::clicked, this, [this] { controller_.HomeClicked(); });

    InfoLabel = new QLabel(BakPanel);
    InfoLabel->setGeometry(Place(kAboutInfoPlace));
    InfoLabel->setFont(LayoutFont());
    InfoLabel->setTextFormat(Qt::PlainText);
    InfoLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    InfoLabel->setWordWrap(true);
    SetTextColour(InfoLabel, QPalette::WindowText, Qt::black);

    // One strip of two pictures: the normal one and its greyed twin.
    DonateBt = MakeSpeedButton(BakPanel, Place(kAboutDonatePlace), kAboutDonateCaption);
    const QPixmap donateStrip = RenderPicture(":/about/donate.svg", {74, 16});
    QIcon donateIcon;
    donateIcon.addPixmap(donateStrip.copy(0, 0, 37, 16), QIcon::Normal);
    donateIcon.addPixmap(donateStrip.copy(37, 0, 37, 16), QIcon::Disabled);
    DonateBt->setIcon(donateIcon);
    DonateBt->setIconSize({37, 16});
    connect(DonateBt, &QToolButton::clicked, this, [this] { controller_.DonateClicked(); });

    GoldPanel = new QWidget(this);
    GoldPanel->setGeometry(Place(kAboutGoldPanelPlace));
    SetBackground(GoldPanel, Colour(kGoldPanelColour));

    // Centred on the screen of the owner, whatever the owner's place.
    const QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
    if (screen != nullptr) {
        move(screen->availableGeometry().center() - QPoint(kAboutClientWidth / 2, kAboutClientHeight / 2));
    }

    controller_.Create();
}

WindowHandle TAboutForm::Handle() const { return reinterpret_cast<WindowHandle>(winId()); }

void TAboutForm::ShowTexts(const AboutTexts& texts) {
    ProdNameLabel->setText(FromText(texts.product_name));
    KvLabel->setText(FromText(texts.address));
    InfoLabel->setText(FromText(texts.information));
    HomeBt->setToolTip(FromText(texts.home_hint));
    DonateBt->setToolTip(FromText(texts.donate_hint));
    ContactBt->setToolTip(FromText(texts.contact_hint));
}

void TAboutForm::UseGlassFrame() {
    // The frame reaches into the client area only while the desktop composes
    // windows; otherwise the call fails and the window stays as it is.
    glassExtended_ = ExtendFrameIntoClientArea(glass_, Handle(), kAboutGlassMargins) == 0;
    KvLabel->setOnGlass(glassExtended_);
    ProdNameLabel->setOnGlass(glassExtended_);
    update();
}

void TAboutForm::UseFallbackLook() {
    SetBackground(this, Colour(kAboutFallbackColour));
    glassExtended_ = false;
    KvLabel->setOnGlass(false);
    ProdNameLabel->setOnGlass(false);
    GoldPanel->hide();
}

void TAboutForm::PaintGradient(std::uint32_t corner, std::uint32_t edge) { tavlora::PaintGradient(corner, edge, BakImage); }

void TAboutForm::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void TAboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    if (!event->spontaneous()) {
        controller_.Show();
    }
}

void TAboutForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor colour = palette().color(QPalette::Window);
    painter.fillRect(rect(), colour);
    if (glassExtended_) {
        const QRect client = rect();
        painter.fillRect(QRect(0, 0, kAboutGlassMargins.left, client.height()), Qt::transparent);
        painter.fillRect(QRect(client.width() - kAboutGlassMargins.right, 0, kAboutGlassMargins.right, client.height()),
                         Qt::transparent);
        painter.fillRect(QRect(0, client.height() - kAboutGlassMargins.bottom, client.width(), kAboutGlassMargins.bottom),
                         Qt::transparent);
        // The blurred strip lets the blur show through the window's colour.
        QColor veil = colour;
        veil.setAlpha(160);
        painter.fillRect(QRect(kAboutGlassMargins.left, 0, client.width() - kAboutGlassMargins.left - kAboutGlassMargins.right,
                               kAboutBlurStripHeight),
                         veil);
    }
}

}  // namespace tavlora
