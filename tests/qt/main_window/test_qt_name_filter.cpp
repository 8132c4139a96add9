// The save dialog's filters in Qt's form.
#include <gtest/gtest.h>

#include "qt/main_window/qt_name_filter.h"
#include "qt_printers.h"

namespace tavlora {
namespace {

TEST(NameFilter, ProgramFiltersBecomeQtFilters) {
    EXPECT_EQ(QtNameFilter("Jpeg images (*.jpg; *.jpeg)|*.jpg; *.jpeg"), "Jpeg images (*.jpg *.jpeg)");
    EXPECT_EQ(QtNameFilter("Bmp images (*.bmp)|*.bmp"), "Bmp images (*.bmp)");
    EXPECT_EQ(QtNameFilter("All|*.*|Bmp|*.bmp"), "All (*.*);;Bmp (*.bmp)");
}

}  // namespace
}  // namespace tavlora
