#include "qt/shared/layout_font.h"

#include <QFile>
#include <QFontDatabase>
#include <QStringList>

namespace tavlora {
namespace {

constexpr int kLayoutPixelSize = 11;

QString ChooseFamily() {
    const QString tahoma = QStringLiteral("Tahoma");
    if (QFontDatabase::hasFamily(tahoma)) {
        return tahoma;
    }
    const QString wine_copy = QStringLiteral("/usr/share/wine/fonts/tahoma.ttf");
    if (QFile::exists(wine_copy) && QFontDatabase::addApplicationFont(wine_copy) >= 0 &&
        QFontDatabase::hasFamily(tahoma)) {
        return tahoma;
    }
    // Both are about as wide as Tahoma at this size; Liberation Sans a little
    // narrower, DejaVu Sans a little wider.
    for (const QString& family : {QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")}) {
        if (QFontDatabase::hasFamily(family)) {
            return family;
        }
    }
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

}  // namespace

QFont LayoutFont() {
    static const QString family = ChooseFamily();
    QFont font(family);
    font.setPixelSize(kLayoutPixelSize);
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace tavlora
