// The main window's list of the maker's other free products.
#pragma once

#include <QTreeWidget>

#include "support/extensioninfo.h"

namespace tavlora {

class TProdList : public QTreeWidget {
    Q_OBJECT
public:
    TProdList(QWidget* parent, PageOpener openPage);

private:
    PageOpener openPage_;
};

}  // namespace tavlora
