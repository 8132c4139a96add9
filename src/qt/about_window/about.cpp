/*
 * Builds the about dialog from widgets at fixed places and leaves the decisions to controller_.
 * Clicks are passed on to the controller, while the form's own methods set the texts, switch
 * between the glass and the fallback look and paint the gradient. The widgets are created first,
 * then controller_.Create() runs, and controller_.Show() follows whenever the program shows the
 * window. Both looks share glass_extended_, which paintEvent reads to decide what stays
 * transparent.
 */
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
#include "qt/shared/screen_centring.h"
#include "window_logic/about_layout.h"

namespace tavlora {

namespace {

QString FromText(const std::string& text) { return QString::fromStdString(text); }

// Arial where it is installed, else the face with Arial's metrics.
QFont ArialFont(int pixel_size) {
    const QString arial = QStringLiteral("Arial");
    QFont font(QFontDatabase::hasFamily(arial) ? arial : QStringLiteral("Liberation Sans"));
    font.setPixelSize(pixel_size);
    // The hint steers Qt to another sans-serif face when the named family is missing.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

// Changes one role in a copy of the palette and sets it back, so the other roles keep their
// colours. SetBackground uses it for the Window role too.
void SetTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour) {
    QPalette colours = widget->palette();
    colours.setColor(role, colour);
    widget->setPalette(colours);
}

void SetBackground(QWidget* widget, const QColor& colour) {
    SetTextColour(widget, QPalette::Window, colour);
    // Without this a child widget would not fill itself with its Window colour, and its parent
    // would show through.
    widget->setAutoFillBackground(true);
}

QLabel* MakePicture(QWidget* parent, QRect place, const QString& picture) {
    auto* label = new QLabel(parent);
    label->setGeometry(place);
    // An empty name leaves the label blank but sized; the gradient label starts this way and is
    // filled by PaintGradient.
    if (!picture.isEmpty()) {
        label->setPixmap(RenderPicture(picture, place.size()));
    }
    return label;
}

GlowLabel* MakeGlowLabel(QWidget* parent, QRect place, const QFont& font) {
    auto* label = new GlowLabel(parent);
    label->setGeometry(place);
    label->setFont(font);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignCenter);
    // The label is told separately, through SetOnGlass, whether it lies on glass.
    label->SetGlowSize(kAboutGlowSize);
    SetTextColour(label, QPalette::WindowText, Colour(kAboutLabelInk));
    return label;
}

QToolButton* MakeSpeedButton(QWidget* parent, QRect place, const QString& caption) {
    auto* button = new QToolButton(parent);
    button->setGeometry(place);
    button->setText(caption);
    button->setAutoRaise(false);
    // Clicking or tabbing never moves the keyboard focus to these buttons.
    button->setFocusPolicy(Qt::NoFocus);
    button->setCursor(Qt::ArrowCursor);
    button->setFont(ArialFont(kAboutButtonPixels));
    SetTextColour(button, QPalette::ButtonText, Colour(kSpeedButtonInk));
    // The caption given here settles the style: the contact button has none and shows its icon
    // alone, the others show text beside it.
    button->setToolButtonStyle(caption.isEmpty() ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextBesideIcon);
    return button;
}

}  // namespace

// Fills an image of the label's present size, so the label must have its geometry first. Rows are
// padded to four bytes, which is why bytesPerLine is passed along with the width: 37 pixels take
// 111 bytes, but the next row starts at 112.
void PaintGradient(std::uint32_t corner, std::uint32_t edge, QLabel* image) {
    QImage picture(image->size(), QImage::Format_BGR888);
    FillGradient(corner, edge, picture.width(), picture.height(), picture.bits(), picture.bytesPerLine());
    image->setPixmap(QPixmap::fromImage(std::move(picture)));
}

AboutForm::AboutForm(QWidget* owner, PageOpener open_page)
    : AboutForm(owner, std::move(open_page), SystemGlassPlatform()) {}

AboutForm::AboutForm(QWidget* owner, PageOpener open_page, GlassPlatform& glass)
    : QDialog(owner,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      glass_(glass),
      controller_(*this, glass, std::move(open_page)) {
    setWindowTitle(kAboutTitle);
    // The child places are fixed rectangles and no layout moves them, so the window must not be
    // resized.
    setFixedSize(kAboutClientWidth, kAboutClientHeight);
    setModal(true);
    setFont(LayoutFont());
    SetBackground(this, Colour(kAboutLoadedColour));
    if (glass.BlursBehindGlass()) {
        // Glass shows only through pixels the window leaves transparent; the
        // window paints its own background everywhere else.
        setAttribute(Qt::WA_TranslucentBackground);
        // Both attributes are set before Handle() can create the native window, because its
        // surface gets an alpha channel only if translucency is asked for by then.
        setAttribute(Qt::WA_NoSystemBackground);
    }

    // Created in drawing order: a later sibling lies over an earlier one.
    icon_image_ = MakePicture(this, Place(kAboutIconPlace), ":/icons/tavlora.svg");
    logo_image_ = MakePicture(this, Place(kAboutLogoPlace), ":/about/logo.svg");

    address_label_ = MakeGlowLabel(this, Place(kAboutAddressPlace), LayoutFont());
    address_label_->setCursor(Qt::PointingHandCursor);
    // With the form as context object, the connection ends when the form is destroyed, so the
    // lambda cannot outlive controller_'s owner.
    connect(address_label_, &ClickLabel::clicked, this, [this] { controller_.AddressClicked(); });

    QFont name_font = ArialFont(kAboutProductNamePixels);
    name_font.setBold(true);
    name_font.setItalic(true);
    product_name_label_ = MakeGlowLabel(this, Place(kAboutProductNamePlace), name_font);

    info_panel_ = new BevelPanel(this);
    info_panel_->setGeometry(Place(kAboutInfoPanelPlace));
    SetTextColour(info_panel_, QPalette::Window, Colour(kInfoPanelColour));

    // A child of the panel, so its place counts from the panel's corner. It is created before the
    // buttons and the text, which therefore lie over the gradient.
    gradient_image_ = MakePicture(info_panel_, Place(kAboutGradientPlace), QString());

    contact_button_ = MakeSpeedButton(info_panel_, Place(kAboutContactPlace), QString());
    contact_button_->setIcon(QIcon(RenderPicture(":/about/contact.svg", {16, 16})));
    contact_button_->setIconSize({16, 16});
    connect(contact_button_, &QToolButton::clicked, this, [this] { controller_.ContactClicked(); });

    home_button_ = MakeSpeedButton(info_panel_, Place(kAboutHomePlace), kAboutHomeCaption);
    home_button_->setIcon(QIcon(RenderPicture(":/about/home.svg", {16, 16})));
    home_button_->setIconSize({16, 16});
    connect(home_button_, &QToolButton::clicked, this, [this] { controller_.HomeClicked(); });

    info_label_ = new QLabel(info_panel_);
    info_label_->setGeometry(Place(kAboutInfoPlace));
    info_label_->setFont(LayoutFont());
    // Plain text keeps Qt from reading any markup-like characters in the information as rich text.
    info_label_->setTextFormat(Qt::PlainText);
    info_label_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    info_label_->setWordWrap(true);
    SetTextColour(info_label_, QPalette::WindowText, Qt::black);

    // One strip of two pictures: the normal one and its greyed twin.
    donate_button_ = MakeSpeedButton(info_panel_, Place(kAboutDonatePlace), kAboutDonateCaption);
    const QPixmap donate_strip = RenderPicture(":/about/donate.svg", {74, 16});
    QIcon donate_icon;
    // The 74 pixel strip is cut in half: x 0 to 36 is the normal picture, x 37 to 73 the one Qt
    // shows while the button is disabled.
    donate_icon.addPixmap(donate_strip.copy(0, 0, 37, 16), QIcon::Normal);
    donate_icon.addPixmap(donate_strip.copy(37, 0, 37, 16), QIcon::Disabled);
    donate_button_->setIcon(donate_icon);
    donate_button_->setIconSize({37, 16});
    connect(donate_button_, &QToolButton::clicked, this, [this] { controller_.DonateClicked(); });

    gold_panel_ = new QWidget(this);
    gold_panel_->setGeometry(Place(kAboutGoldPanelPlace));
    SetBackground(gold_panel_, Colour(kGoldPanelColour));

    // Centred on the screen of the owner, whatever the owner's place; the
    // centring belongs to the window.
    new ScreenCentring(this, owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen(), owner);

    // Must come last: the controller was given this form, and the form's methods use the widget
    // pointers set above.
    controller_.Create();
}

// winId() creates the native window if there is none yet, so calling this has a side effect.
WindowHandle AboutForm::Handle() const { return reinterpret_cast<WindowHandle>(winId()); }

// Only the changing texts are set here; the home and donate captions are fixed in the constructor,
// and the contact button has just its hint.
void AboutForm::ShowTexts(const AboutTexts& texts) {
    product_name_label_->setText(FromText(texts.product_name));
    address_label_->setText(FromText(texts.address));
    info_label_->setText(FromText(texts.information));
    home_button_->setToolTip(FromText(texts.home_hint));
    donate_button_->setToolTip(FromText(texts.donate_hint));
    contact_button_->setToolTip(FromText(texts.contact_hint));
}

bool AboutForm::UseGlassFrame() {
    // The frame reaches into the client area only while the desktop composes
    // windows; otherwise the call fails and the window stays as it is.
    glass_extended_ = ExtendFrameIntoClientArea(glass_, Handle(), kAboutGlassMargins) == 0;
    // The labels and paintEvent must agree on the glass state, so all of them follow this one
    // result; update() then repaints the window with it.
    address_label_->SetOnGlass(glass_extended_);
    product_name_label_->SetOnGlass(glass_extended_);
    update();
    return glass_extended_;
}

// Undoes the glass state as well as changing the colour, so paintEvent fills the whole client area
// with the new Window colour. The gold panel is hidden and nothing here shows it again.
void AboutForm::UseFallbackLook() {
    SetBackground(this, Colour(kAboutFallbackColour));
    glass_extended_ = false;
    address_label_->SetOnGlass(false);
    product_name_label_->SetOnGlass(false);
    gold_panel_->hide();
}

// The member hides the free function of the same name, so the call needs the namespace to reach
// it.
void AboutForm::PaintGradient(std::uint32_t corner, std::uint32_t edge) { tavlora::PaintGradient(corner, edge, gradient_image_); }

// Queued events are handled inside this call, so a click or a close can run the form's handlers
// before it returns.
void AboutForm::ProcessPendingEvents() { QCoreApplication::processEvents(); }

void AboutForm::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // they must not run the controller's show step again.
    if (!event->spontaneous()) {
        controller_.Show();
    }
}

void AboutForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Source mode replaces pixels, alpha included. Under the default mode a transparent fill would
    // change nothing, and the bands below would keep the opaque colour painted first.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QColor colour = palette().color(QPalette::Window);
    painter.fillRect(rect(), colour);
    // The left, right and bottom margins are cleared to full transparency. The right band starts
    // at the width less its margin: a margin of 10 in a client 300 wide would start at x 290.
    // Bands that overlap in the lower corners do no harm, as both write the same value.
    if (glass_extended_) {
        const QRect client = rect();
        painter.fillRect(QRect(0, 0, kAboutGlassMargins.left, client.height()), Qt::transparent);
        painter.fillRect(QRect(client.width() - kAboutGlassMargins.right, 0, kAboutGlassMargins.right, client.height()),
                         Qt::transparent);
        painter.fillRect(QRect(0, client.height() - kAboutGlassMargins.bottom, client.width(), kAboutGlassMargins.bottom),
                         Qt::transparent);
        // The blurred strip lets the blur show through the window's colour.
        QColor veil = colour;
        // 160 of 255 keeps about 63 percent of the window's colour. The strip runs along the top
        // between the side margins and comes after the opaque fill, which it replaces.
        veil.setAlpha(160);
        painter.fillRect(QRect(kAboutGlassMargins.left, 0, client.width() - kAboutGlassMargins.left - kAboutGlassMargins.right,
                               kAboutBlurStripHeight),
                         veil);
    }
}

}  // namespace tavlora
