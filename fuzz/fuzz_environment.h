// A small Windows-like environment for the fuzz targets of the handler-call
// and icon-location splitters. Its behaviour is picked by one flags byte of
// the input, so the fuzzer also explores failed expansions, unknown system
// folders and programs that are or are not found there.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/extensioninfo.h"

namespace tavlora::fuzzing {

class FuzzEnvironment final : public Environment {
public:
    explicit FuzzEnvironment(std::uint8_t flags) : flags_(flags) {}

    // %NAME% references of a few known variables are replaced (case ignored,
    // as on Windows); unknown ones stay as they are. Like the system call, a
    // result that does not fit kExpandRoom characters with its null fails.
    std::optional<std::string> ExpandStrings(const std::string& text) const override {
        if (flags_ & kExpansionFails) return std::nullopt;
        std::string out;
        std::size_t at = 0;
        while (at < text.size()) {
            const std::size_t open = text.find('%', at);
            const std::size_t close = open == std::string::npos ? open : text.find('%', open + 1);
            if (close == std::string::npos) break;
            out.append(text, at, open - at);
            const std::optional<std::string_view> value = Variable(text.substr(open + 1, close - open - 1));
            if (value) {
                out += *value;
                at = close + 1;
            } else {
                out.append(text, open, close - open);
                at = close;
            }
        }
        out.append(text, at, std::string::npos);
        if (out.size() + 1 > kExpandRoom) return std::nullopt;
        return out;
    }

    std::string SystemFolder() const override { return flags_ & kNoSystemFolder ? "" : "C:\\Windows\\System32"; }
    std::string WindowsFolder() const override { return flags_ & kNoWindowsFolder ? "" : "C:\\Windows\\"; }

    // Programs are found in the system folders only when the flags say so.
    bool IsFile(const std::string& path) const override {
        if (!(flags_ & kProgramsFound)) return false;
        return path.size() >= 4 && (path.ends_with(".exe") || path.ends_with(".EXE") || path.ends_with(".dll"));
    }

private:
    static constexpr std::uint8_t kExpansionFails = 1;
    static constexpr std::uint8_t kNoSystemFolder = 2;
    static constexpr std::uint8_t kNoWindowsFolder = 4;
    static constexpr std::uint8_t kProgramsFound = 8;

    static std::optional<std::string_view> Variable(std::string name) {
        for (char& c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (name == "SYSTEMROOT") return "C:\\Windows";
        if (name == "PROGRAMFILES") return "C:\\Program Files";
        if (name == "BROWSER") return "\"C:\\B\\b.exe\" %1";
        if (name == "EMPTY") return "";
        // Expansions may hold nulls; the text ends at the first one.
        if (name == "NUL") return std::string_view("a\0b.exe", 7);
        if (name == "LONG") return kLong;
        return std::nullopt;
    }

    // Long enough that two of them overflow the expansion room.
    static constexpr std::string_view kLong =
        "C:\\a-very-long-folder-name-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on"
        "\\a-very-long-folder-name-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on"
        "\\a-very-long-folder-name-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on"
        "\\a-very-long-folder-name-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on"
        "\\a-very-long-folder-name-that-goes-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on-and-on"
        "\\b.exe";

    std::uint8_t flags_;
};

}  // namespace tavlora::fuzzing
