// Readable Qt values in test failure messages.
#pragma once

#include <ostream>

#include <QColor>
#include <QRect>
#include <QSize>
#include <QString>

// GoogleTest finds these overloads by argument-dependent lookup, so they stand in the global
// namespace beside the Qt types. Moved into another namespace, they would no longer be picked up.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }
inline void PrintTo(const QSize& size, std::ostream* os) { *os << size.width() << 'x' << size.height(); }
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
inline void PrintTo(const QColor& c, std::ostream* os) { *os << "rgb(" << c.red() << ',' << c.green() << ',' << c.blue() << ')'; }
