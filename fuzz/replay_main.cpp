// Runs a fuzz target once on every file of the folders (or files) given, as
// the fuzzer would, without the fuzzer: the corpus replay of the normal test
// build. Exits non-zero when a folder holds no file, so that a wrong path
// does not pass silently.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"

namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s CORPUS-FOLDER-OR-FILE...\n", argv[0]);
        return 2;
    }
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        std::error_code error;
        if (fs::is_directory(argv[i], error)) {
            for (const auto& entry : fs::recursive_directory_iterator(argv[i]))
                if (entry.is_regular_file()) files.push_back(entry.path());
        } else if (fs::is_regular_file(argv[i], error)) {
            files.emplace_back(argv[i]);
        }
        if (files.empty()) {
            std::fprintf(stderr, "%s: no input files\n", argv[i]);
            return 1;
        }
        std::sort(files.begin(), files.end());
        for (const fs::path& file : files) {
            // Named first, so that a crash shows which input caused it.
            std::fprintf(stderr, "%s\n", file.string().c_str());
            const std::vector<std::uint8_t> data = ReadAll(file);
            LLVMFuzzerTestOneInput(data.data(), data.size());
        }
        std::fprintf(stderr, "%zu inputs from %s passed\n", files.size(), argv[i]);
    }
    return 0;
}
