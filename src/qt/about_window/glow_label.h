// The about window's address and product name.
#pragma once

#include "qt/shared/click_label.h"

namespace tavlora {

// A label that draws a light glow of `glow_size` pixels behind its text while
// it lies on glass, where the dark text would otherwise sink into the blur.
class GlowLabel : public ClickLabel {
    Q_OBJECT
public:
    explicit GlowLabel(QWidget* parent) : ClickLabel(parent) {}
    void SetGlowSize(int size) { glow_size_ = size; }
    void SetOnGlass(bool on_glass);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int glow_size_ = 0;
    bool on_glass_ = false;
};

}  // namespace tavlora
