/*
 * Turns folder paths into the names and lists a job works with. The path helpers work on a copy of
 * the text and look only at its delimiters, so they never touch the disk; only the subfolder
 * listing reads it, through the FileSystem passed in. That listing is sorted by the name
 * comparison, which first decodes both UTF-8 names to UTF-16 units.
 */
#include "window_logic/job_paths.h"

#include <algorithm>

#include "platform/path_syntax.h"
#include "platform/upper_case_unit.h"

namespace tavlora {
namespace {

// UTF-8 to UTF-16 units; a byte that starts no valid sequence becomes U+FFFD.
std::u16string Utf16(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        // The length is checked before the continuation bytes are read, so a sequence cut off at
        // the end of the text is never read past it.
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Only one byte is skipped, so the bytes after it are tried afresh: E2 41 gives U+FFFD,
        // then "A".
        if (!valid || code > 0x10FFFF) {
            units.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        // Beyond 16 bits a surrogate pair is needed: U+1F600 leaves 0xF600, which gives D83D and
        // DE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            units.push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
            units.push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(code));
        }
        i += static_cast<std::size_t>(length);
    }
    return units;
}

// Windows takes '/' as well as its own delimiter.
bool IsDelimiter(char c) { return c == kPathDelimiter || c == '/'; }

bool EndsWithDelimiter(const std::string& path) { return !path.empty() && IsDelimiter(path.back()); }

}  // namespace

std::string DefaultOutputName(const std::string& working_dir) {
    std::string folder = working_dir;
    while (EndsWithDelimiter(folder)) folder.pop_back();
    // The reverse iterator's base is the position just after the last delimiter, or the start of
    // the text when there is none.
    const auto last = std::find_if(folder.rbegin(), folder.rend(), IsDelimiter);
    const std::string name(last.base(), folder.end());
    // "C:" is what is left of a Windows drive root.
    if (name.empty() || name.back() == ':') return "out";
    return name;
}

std::string WithoutTrailingDelimiter(const std::string& folder) {
    std::string path = folder;
    while (path.size() > 1 && EndsWithDelimiter(path) && path[path.size() - 2] != ':') path.pop_back();
    return path;
}

bool NtfsNameLess(const std::string& a, const std::string& b) {
    const std::u16string x = Utf16(a);
    const std::u16string y = Utf16(b);
    return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(), [](char16_t p, char16_t q) {
        return UpperCaseUnit(p) < UpperCaseUnit(q);
    });
}

std::vector<std::string> VisibleSubfolders(const FileSystem& fs, const std::string& folder) {
    std::vector<std::string> names;
    for (const DirEntry& entry : fs.ListDirectory(folder)) {
        if (entry.is_directory && !entry.hidden) names.push_back(entry.name);
    }
    // Names that compare equal stay in the order the directory listing gave them.
    std::stable_sort(names.begin(), names.end(), NtfsNameLess);
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(folder + name);
    return paths;
}

}  // namespace tavlora
