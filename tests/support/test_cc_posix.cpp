// The machine facts of the tag on POSIX systems, from this machine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/cc.h"

using namespace tavlora;

namespace {

TEST(SystemMachineInfo, TempFolderFollowsTmpdirAndSerialNamesItsFileSystem) {
    const char* saved = std::getenv("TMPDIR");
    // Copied at once, because the pointer from getenv may no longer hold after the setenv calls
    // below; later `saved` is only tested for null.
    const std::string restore = saved ? saved : "";

    ::setenv("TMPDIR", "/definitely/not/here", 1);
    // The variable is taken as it stands, without a check that the folder exists; only the serial
    // notices.
    EXPECT_EQ(SystemMachineInfo().TempFolder(), "/definitely/not/here");
    EXPECT_FALSE(SystemMachineInfo().VolumeSerial("/definitely/not/here").has_value());
    EXPECT_EQ(TempVolumeSerial(), "00000000");

    ::unsetenv("TMPDIR");
    EXPECT_EQ(SystemMachineInfo().TempFolder(), "/tmp");
    ::setenv("TMPDIR", "", 1);
    // An empty TMPDIR counts the same as an unset one.
    EXPECT_EQ(SystemMachineInfo().TempFolder(), "/tmp");

    // One file system, one serial, whichever of its folders is asked.
    char folder[] = "/tmp/tavlora-serial-XXXXXX";
    // mkdtemp writes the real name over the X's, so `folder` must be a writable array.
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::optional<std::uint32_t> of_tmp = SystemMachineInfo().VolumeSerial("/tmp");
    const std::optional<std::uint32_t> of_folder = SystemMachineInfo().VolumeSerial(folder);
    ::rmdir(folder);
    ASSERT_TRUE(of_tmp.has_value());
    EXPECT_EQ(of_tmp, of_folder);
    ::setenv("TMPDIR", "/", 1);
    const std::string serial = TempVolumeSerial();
    EXPECT_EQ(serial.size(), 8u);
    EXPECT_EQ(serial.find_first_not_of("0123456789ABCDEF"), std::string::npos) << serial;

    // A variable that was not set before is removed again, not left behind empty.
    if (saved)
        ::setenv("TMPDIR", restore.c_str(), 1);
    else
        ::unsetenv("TMPDIR");
}

}  // namespace
