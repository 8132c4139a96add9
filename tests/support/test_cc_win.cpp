// The machine facts of the tag from the real Windows calls (under Wine here).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "codec/codec.h"
#include "platform/wide_text.h"
#include "support/cc.h"
#include "tavlora_version.h"

using namespace tavlora;

namespace {

TEST(SystemMachineInfo, TempFolderAndItsVolumeSerialComeFromTheSystem) {
    const std::string temp = SystemMachineInfo().TempFolder();
    // Three characters are the shortest drive root, and back() below needs a text that is not
    // empty.
    ASSERT_GE(temp.size(), 3u);
    EXPECT_EQ(temp.back(), '\\') << temp;
    const std::string root = VolumeRootOf(temp);
    EXPECT_EQ(root.size(), 3u) << root;  // "C:\"

    const std::optional<std::uint32_t> serial = SystemMachineInfo().VolumeSerial(root);
    ASSERT_TRUE(serial.has_value()) << root;
    // Room for eight digits and the closing null.
    char digits[9];
    std::snprintf(digits, sizeof digits, "%8.8X", static_cast<unsigned>(*serial));
    EXPECT_EQ(TempVolumeSerial(), digits);

    // A drive letter that names no volume gives no serial.
    const DWORD drives = GetLogicalDrives();
    for (char letter = 'Z'; letter >= 'D'; --letter) {
        // Bit 0 of the mask stands for A, so D is bit 3; a set bit means the letter is in use. The
        // first free letter is enough, and if none is free nothing is checked.
        if (drives & (1u << (letter - 'A'))) continue;
        EXPECT_FALSE(SystemMachineInfo().VolumeSerial(std::string(1, letter) + ":\\").has_value()) << letter;
        break;
    }
}

TEST(SystemMachineInfo, ComputerNameFitsTheRoomOrGivesNoName) {
    // The whole name, asked with all the room it needs.
    wchar_t buffer[MAX_COMPUTERNAME_LENGTH + 1];
    // Goes in as the room with the closing null and comes back as the length without it.
    DWORD length = MAX_COMPUTERNAME_LENGTH + 1;
    ASSERT_TRUE(GetComputerNameW(buffer, &length));
    const std::string whole = Utf8FromWide({buffer, length});
    ASSERT_FALSE(whole.empty());

    const std::optional<std::string> name = SystemMachineInfo().ComputerName();
    const std::string plain = DecodeText(MachineTag());
    // The length leaves out the closing null, which needs a place too, so a name exactly as long
    // as the room no longer fits.
    if (length < kComputerNameRoom) {
        EXPECT_EQ(name, whole);
        EXPECT_TRUE(plain.ends_with("|" + whole + "|")) << plain;
    } else {
        EXPECT_FALSE(name.has_value()) << *name;
        EXPECT_TRUE(plain.ends_with("|<noname>|")) << plain;
    }
    // Serial, "0" and build must stand side by side in this order with their bars; the search
    // leaves the product field before them unchecked.
    EXPECT_NE(plain.find("|" + TempVolumeSerial() + "|0|" TAVLORA_BUILD "|"), std::string::npos) << plain;
}

}  // namespace
