#include "qt/main_window/failed_folders_box.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QTreeWidget>

#include "qt/shared/screen_centring.h"

namespace tavlora {
namespace {

// Wide enough for a folder and its cause side by side on a small screen.
constexpr int kPreferredWidth = 640;

QScreen* ScreenOf(const QWidget* owner) {
    return owner != nullptr && owner->screen() != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
}

}  // namespace

FailedFoldersBox::FailedFoldersBox(QWidget* owner, const QString& heading, const std::vector<FailedFolder>& failures)
    : QDialog(owner), list_(new QTreeWidget(this)) {
    setWindowTitle(QStringLiteral("Information"));
    auto* icon = new QLabel(this);
    const int icon_size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxInformation, nullptr, this).pixmap(icon_size));
    auto* text = new QLabel(heading, this);
    text->setTextFormat(Qt::PlainText);

    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Folder"), QStringLiteral("Cause")});
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    // A long folder keeps its start and its own name; a cause keeps the
    // words at its end. Each whole text is the row's tooltip.
    list_->setTextElideMode(Qt::ElideMiddle);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->header()->setStretchLastSection(true);
    list_->header()->setSectionsMovable(false);
    for (const FailedFolder& failure : failures) {
        const QString folder = QString::fromStdString(failure.folder);
        const QString cause = QString::fromStdString(failure.cause);
        auto* row = new QTreeWidgetItem(list_, {folder, cause});
        row->setToolTip(0, folder);
        row->setToolTip(1, cause);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QGridLayout(this);
    layout->addWidget(icon, 0, 0, Qt::AlignTop);
    layout->addWidget(text, 0, 1);
    layout->addWidget(list_, 1, 1);
    layout->addWidget(buttons, 2, 0, 1, 2);

    // Every row when there is room, else as many as half the screen holds;
    // the list scrolls through the rest.
    const QRect screen = ScreenOf(owner)->availableGeometry();
    const int width = std::min(kPreferredWidth, screen.width() * 9 / 10);
    list_->setColumnWidth(0, width * 2 / 5);
    const int row_height = std::max(list_->fontMetrics().height() + 4, 1);
    const int rows_shown = std::clamp(static_cast<int>(failures.size()), 1, std::max(1, screen.height() / 2 / row_height));
    list_->setMinimumHeight(rows_shown * row_height + list_->header()->sizeHint().height() + 2 * list_->frameWidth());
    list_->setMinimumWidth(width - icon_size - 3 * std::max(0, layout->horizontalSpacing()));
    setMaximumSize(screen.size());
}

void FailedFoldersBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // In the middle of the screen, like the other boxes, once it has taken
    // its size.
    if (centring_ == nullptr) {
        centring_ = new ScreenCentring(this, ScreenOf(parentWidget()), parentWidget());
    } else {
        centring_->Centre();
    }
}

}  // namespace tavlora
