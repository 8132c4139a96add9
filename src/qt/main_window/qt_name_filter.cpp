#include "qt/main_window/qt_name_filter.h"

#include <QStringList>

namespace tavlora {

QString QtNameFilter(const QString& filter) {
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString description = parts[i].trimmed();
        // Qt reads the patterns from the last parenthesised group of the
        // description, so the description's own copy is replaced.
        if (description.endsWith(u')')) {
            const qsizetype open = description.lastIndexOf(u'(');
            if (open >= 0) {
                description = description.left(open).trimmed();
            }
        }
        QStringList patterns = parts[i + 1].split(u';', Qt::SkipEmptyParts);
        for (QString& pattern : patterns) {
            pattern = pattern.trimmed();
        }
        patterns.removeAll(QString());
        filters.push_back(QStringLiteral("%1 (%2)").arg(description, patterns.join(u' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

}  // namespace tavlora
