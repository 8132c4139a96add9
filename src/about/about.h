// The about window, shown modally by the main window's about button.
#pragma once

#include <QDialog>

#include "support/extensioninfo.h"

namespace tavlora {

class TAboutForm : public QDialog {
    Q_OBJECT
public:
    TAboutForm(QWidget* owner, PageOpener openPage);

private:
    PageOpener openPage_;
};

}  // namespace tavlora
