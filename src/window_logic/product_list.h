// The main window's fixed list of the maker's other free products: the
// entries, and what a double-click and a lost selection do.
#pragma once

#include <array>

#include "support/extensioninfo.h"

namespace tavlora {

struct ProductEntry {
    const char* caption;
    const char* address;
    // The picture's name: resources/products/<icon>.svg.
    const char* icon;
};

// The maker's other free products, and last the page of further free
// applications. The pages live on the maker's site, except the note pad,
// which has a site of its own.
inline constexpr std::array<ProductEntry, 14> kProducts{{
    {"Picture Resizer", "http://www.tavlora.example/picture-resizer.htm", "resizer"},
    {"Folder Tidy", "http://www.tavlora.example/folder-tidy.htm", "tidy"},
    {"Screen Ruler", "http://www.tavlora.example/screen-ruler.htm", "ruler"},
    {"Colour Dropper", "http://www.tavlora.example/colour-dropper.htm", "dropper"},
    {"Batch Renamer", "http://www.tavlora.example/batch-renamer.htm", "renamer"},
    {"Clipboard Keeper", "http://www.tavlora.example/clipboard-keeper.htm", "clipboard"},
    {"Quick Timer", "http://www.tavlora.example/quick-timer.htm", "timer"},
    {"Pocket Notes", "http://notes.tavlora.example/", "notes"},
    {"Disk Space Map", "http://www.tavlora.example/disk-space-map.htm", "diskmap"},
    {"Checksum Verifier", "http://www.tavlora.example/checksum-verifier.htm", "checksum"},
    {"Sound Cutter", "http://www.tavlora.example/sound-cutter.htm", "soundcut"},
    {"Password Maker", "http://www.tavlora.example/password-maker.htm", "password"},
    {"Window Pinner", "http://www.tavlora.example/window-pinner.htm", "pinner"},
    {"More free applications...", "http://www.tavlora.example/free-applications.htm", "more"},
}};

inline constexpr char kProductListHeader[] = "More free products";
inline constexpr int kProductListColumnWidth = 285;
inline constexpr char kProductListHint[] = "Double-click on the desired product to enter the web page";

class ProductListView {
public:
    virtual ~ProductListView() = default;
    // Position of the selected entry, or -1 when none is selected.
    virtual int SelectedIndex() const = 0;
    // No entry keeps the focus rectangle.
    virtual void ClearFocusedEntry() = 0;
    virtual void ProcessPendingEvents() = 0;
};

class ProductListController {
public:
    ProductListController(ProductListView& view, PageOpener open_page);
    // An entry gained or lost the selection; when it has gone, so does the focus.
    void SelectionChanged(bool selected);
    // A double-click anywhere in the list: opens the selected entry's page.
    void DoubleClicked();

private:
    ProductListView& view_;
    PageOpener open_page_;
};

}  // namespace tavlora
