#include "read_whole_file.h"

#include <memory>

namespace tavlora::testing {

std::vector<std::uint8_t> ReadWholeFile(const FileSystem& fs, const std::string& path) {
    const std::unique_ptr<InputFile> file = fs.OpenFile(path);
    std::vector<std::uint8_t> data;
    data.reserve(static_cast<std::size_t>(file->Size()));
    std::uint8_t buffer[1 << 16];
    // Up to where the file ends, also when it grew since it was opened.
    while (const std::size_t n = file->ReadAt(data.size(), buffer, sizeof buffer))
        data.insert(data.end(), buffer, buffer + n);
    return data;
}

}  // namespace tavlora::testing
