#include <gtest/gtest.h>

#include <string>

#include "tavlora_version.h"

// The texts of the generated header must say what its numbers say: the
// about window, the machine tag and the packages each read a different one.
TEST(VersionHeader, TextsAgreeWithTheNumbers) {
    const std::string major = std::to_string(TAVLORA_VERSION_MAJOR);
    const std::string minor = std::to_string(TAVLORA_VERSION_MINOR);
    EXPECT_EQ(TAVLORA_VERSION, major + "." + minor + "." + std::to_string(TAVLORA_VERSION_PATCH));
    EXPECT_EQ(TAVLORA_VERSION_SHORT, major + "." + minor);

    const std::string build = TAVLORA_BUILD;
    ASSERT_EQ(build.size(), 6u) << build;
    EXPECT_EQ(build.find_first_not_of("0123456789"), std::string::npos) << build;
    EXPECT_EQ(std::stoi(build), TAVLORA_BUILD_NUMBER);
    EXPECT_LE(TAVLORA_BUILD_NUMBER, 65535);  // one field of a Windows version resource
}
