/*
 * Picks a folder's tiles by the ending of their names and sorts them. The folder is listed once,
 * and that one listing is filtered for each ending, so the fallback from JPEG to BMP works on the
 * same entries.
 */
#include "join/tile_list.h"

#include <algorithm>

#include "platform/path_syntax.h"

namespace tavlora {

namespace {

// Bytes outside A to Z, such as those of UTF-8 letters, pass unchanged whatever the locale.
char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

void AppendMatches(const std::vector<DirEntry>& entries, const std::string& dir, std::string_view ending,
                   std::vector<std::string>& out) {
    for (const DirEntry& entry : entries)
        if (!entry.is_directory && HasEnding(entry.name, ending)) out.push_back(dir + entry.name);
}

}  // namespace

bool HasEnding(std::string_view name, std::string_view ending) {
    // Sizes are unsigned: for a shorter name the subtraction below would wrap round and substr
    // would throw.
    if (name.size() < ending.size()) return false;
    const std::string_view tail = name.substr(name.size() - ending.size());
    return std::equal(tail.begin(), tail.end(), ending.begin(), ending.end(),
                      [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
}

void SortTiles(std::vector<std::string>& paths, const Collator& collator) {
    std::sort(paths.begin(), paths.end(), [&](const std::string& a, const std::string& b) {
        const int order = collator.Compare(a, b);
        return order != 0 ? order < 0 : a < b;
    });
}

TileList CollectTiles(const FileSystem& fs, const Collator& collator, const std::string& dir) {
    const std::string prefix = WithTrailingDelimiter(dir);
    const std::vector<DirEntry> entries = fs.ListDirectory(prefix);

    TileList tiles;
    AppendMatches(entries, prefix, ".jpg", tiles.paths);
    AppendMatches(entries, prefix, ".jpeg", tiles.paths);
    // A single JPEG is enough to leave all BMP files out. A folder with neither gives an empty
    // list of kind Bmp.
    if (tiles.paths.empty()) {
        AppendMatches(entries, prefix, ".bmp", tiles.paths);
        tiles.kind = TileKind::Bmp;
    }
    SortTiles(tiles.paths, collator);
    return tiles;
}

}  // namespace tavlora
