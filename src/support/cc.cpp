/*
 * Builds a text that identifies the program and computer, and a contact link that ends in it.
 * VolumeRootOf reduces the temporary folder to its root, whose serial enters the tag as
 * fixed-width hexadecimal; MachineTag encodes the joined fields and ContactLink appends the
 * result. The overloads without an argument pass in SystemMachineInfo, so the rest works with any
 * MachineInfo.
 */
#include "support/cc.h"

#include <cstdio>

#include "codec/codec.h"
#include "codec/stored_texts.h"
#include "tavlora_version.h"

namespace tavlora {

namespace {

// Windows counts a name in UTF-16 units: one per code point, two for those
// beyond the Basic Multilingual Plane (four-byte UTF-8 sequences).
std::size_t Utf16Length(const std::string& utf8) {
    std::size_t units = 0;
    for (char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing; a four-byte sequence counts 1 here and 1 more
        // below.
        if ((byte & 0xC0) != 0x80) ++units;
        if (byte >= 0xF0) ++units;
    }
    return units;
}

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string VolumeRootOf(const std::string& path) {
    if (path.size() >= 2 && IsAsciiLetter(path[0]) && path[1] == ':') return path.substr(0, 2) + "\\";
    if (path.starts_with("\\\\")) {
        // \\server\share ends at the separator after the share's name.
        const std::size_t server_end = path.find('\\', 2);
        // Without the npos check, server_end + 1 would wrap to 0 and find the leading backslash.
        const std::size_t share_end = server_end == std::string::npos ? std::string::npos : path.find('\\', server_end + 1);
        // "\\server\share\dir" is cut at 14 characters and regains its separator; "\\server\"
        // already ends in one and gets no second.
        return path.substr(0, share_end) + (share_end == std::string::npos && path.ends_with('\\') ? "" : "\\");
    }
    return path;
}

std::string TempVolumeSerial(const MachineInfo& info) {
    const std::optional<std::uint32_t> serial = info.VolumeSerial(VolumeRootOf(info.TempFolder()));
    char digits[9];
    std::snprintf(digits, sizeof digits, "%8.8X", static_cast<unsigned>(serial.value_or(0)));
    return digits;
}

std::string TempVolumeSerial() { return TempVolumeSerial(SystemMachineInfo()); }

std::string MachineTag(const MachineInfo& info) {
    std::string tag = stored::ProductCode.Decode();
    tag += '|';
    tag += TempVolumeSerial(info);
    tag += "|0|";
    tag += TAVLORA_BUILD;
    tag += '|';
    const std::optional<std::string> name = info.ComputerName();
    // A name of 14 units passes; one of 15 gives way to the placeholder.
    tag += name && Utf16Length(*name) < kComputerNameRoom ? *name : "<noname>";
    tag += '|';
    return EncodeText(tag);
}

std::string MachineTag() { return MachineTag(SystemMachineInfo()); }

std::string ContactLink(const MachineInfo& info) {
    std::string link = stored::ContactPage.Decode();
    link += '?';
    link += stored::ContactParamProduct.Decode();
    link += stored::DonateName.view();  // sent as stored, encoded
    link += '&';
    link += stored::ContactParamTag.Decode();
    link += MachineTag(info);
    return link;
}

std::string ContactLink() { return ContactLink(SystemMachineInfo()); }

}  // namespace tavlora
