#include "window_logic/product_list.h"

namespace tavlora {

ProductListController::ProductListController(ProductListView& view, PageOpener open_page)
    : view_(view), open_page_(std::move(open_page)) {}

void ProductListController::SelectionChanged(bool selected) {
    if (!selected) view_.ClearFocusedEntry();
}

void ProductListController::DoubleClicked() {
    const int index = view_.SelectedIndex();
    if (index < 0 || index >= static_cast<int>(kProducts.size())) return;
    // Let the list repaint before the browser takes a while to start.
    view_.ProcessPendingEvents();
    open_page_(kProducts[static_cast<std::size_t>(index)].address);
}

}  // namespace tavlora
