// Collecting a folder's tiles and putting them in name order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "join/join.h"
#include "platform/file_system.h"

namespace tavlora {

enum class TileKind { Jpeg, Bmp };

struct TileList {
    TileKind kind = TileKind::Jpeg;
    std::vector<std::string> paths;  // folder followed by the file name
};

// Whether `name` ends with `ending` (".jpg"), ASCII letters compared without
// case.
bool HasEnding(std::string_view name, std::string_view ending);

// The folder's files ending in ".jpg" or ".jpeg"; when there is none, its
// files ending in ".bmp". Hidden files count, folders do not. Sorted.
TileList CollectTiles(const FileSystem& fs, const Collator& collator, const std::string& dir);

// Name order by the collator. Paths that it finds equal are ordered by
// their bytes, so the result never depends on the listing order.
void SortTiles(std::vector<std::string>& paths, const Collator& collator);

}  // namespace tavlora
