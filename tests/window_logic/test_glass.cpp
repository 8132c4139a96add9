/*
 * Checks the two functions that load the window manager's library, look up one entry, call it and
 * free the library again. FakeGlassPlatform plays the system: its fields choose what is missing
 * and count the frees, and its static lists keep what the entries received. A test changes the
 * results or entries after building the fake, since building it resets them. A missing library or
 * entry gives -1, and the tests follow the count of frees on each path. The last test uses the
 * real platform object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "glass_fake.h"
#include "platform/glass.h"

namespace tavlora {
namespace {

TEST(EnableBlurBehind, MissingLibraryGivesMinusOne) {
    FakeGlassPlatform platform;
    platform.has_library = false;
    EXPECT_EQ(EnableBlurBehind(platform, nullptr, true, nullptr, false, 3), -1);
    EXPECT_EQ(platform.opened, std::vector<std::string>{"dwmapi.dll"});
    // A look-up with a null library would make the fake throw, so the function has to return
    // before it.
    EXPECT_TRUE(platform.looked.empty());
    EXPECT_EQ(platform.closed, 0);
}

TEST(EnableBlurBehind, MissingEntryGivesMinusOneAndFreesTheLibrary) {
    FakeGlassPlatform platform;
    platform.blur_entry = nullptr;
    EXPECT_EQ(EnableBlurBehind(platform, nullptr, true, nullptr, false, 3), -1);
    EXPECT_EQ(platform.looked, std::vector<std::string>{"DwmEnableBlurBehindWindow"});
    EXPECT_EQ(platform.closed, 1);
}

TEST(EnableBlurBehind, PassesTheRecordAndReturnsTheSystemResult) {
    FakeGlassPlatform platform;
    FakeGlassPlatform::blur_result = kFailureCode;
    int window = 0;
    // The two integers only lend their addresses as handles; they are compared and not read.
    int region = 0;
    EXPECT_EQ(EnableBlurBehind(platform, &window, true, &region, false, kBlurFlagEnable | kBlurFlagRegion),
              kFailureCode);
    ASSERT_EQ(FakeGlassPlatform::blur_calls.size(), 1u);
    const FakeGlassPlatform::BlurCall& call = FakeGlassPlatform::blur_calls.front();
    EXPECT_EQ(call.window, &window);
    // The two flags together make 3, the number that the other blur tests pass directly.
    EXPECT_EQ(call.record.flags, 3u);
    EXPECT_EQ(call.record.enable, 1);
    EXPECT_EQ(call.record.blur_region, &region);
    EXPECT_EQ(call.record.transition_on_maximized, 0);
    EXPECT_EQ(platform.closed, 1);

    // Loaded and freed anew on every call.
    EXPECT_EQ(EnableBlurBehind(platform, &window, false, nullptr, true, kBlurFlagEnable), kFailureCode);
    // Both switches are the reverse of the first call, so a record with a fixed value in either
    // field would pass once and fail here.
    EXPECT_EQ(FakeGlassPlatform::blur_calls.back().record.enable, 0);
    EXPECT_EQ(FakeGlassPlatform::blur_calls.back().record.transition_on_maximized, 1);
    EXPECT_EQ(platform.opened.size(), 2u);
    EXPECT_EQ(platform.closed, 2);
}

TEST(EnableBlurBehind, FreesTheLibraryWhenTheCallFails) {
    FakeGlassPlatform platform;
    // An exception from the entry leaves the function without a normal return, so the free has to
    // happen while the stack unwinds.
    platform.blur_entry = reinterpret_cast<void*>(&FakeGlassPlatform::ThrowingBlur);
    EXPECT_THROW(EnableBlurBehind(platform, nullptr, true, nullptr, false, 3), std::runtime_error);
    EXPECT_EQ(platform.closed, 1);
}

TEST(ExtendFrameIntoClientArea, PassesTheMarginsOrReportsTheLibraryMissing) {
    FakeGlassPlatform platform;
    int window = 0;
    // The margins are written in the order left, right, top, bottom, as the checks below show;
    // this differs from the fake's regions, which go left, top, right, bottom.
    EXPECT_EQ(ExtendFrameIntoClientArea(platform, &window, {50, 50, 0, 25}), 0);
    ASSERT_EQ(FakeGlassPlatform::extend_calls.size(), 1u);
    const FrameMargins& margins = FakeGlassPlatform::extend_calls.front();
    EXPECT_EQ(margins.left, 50);
    EXPECT_EQ(margins.right, 50);
    EXPECT_EQ(margins.top, 0);
    EXPECT_EQ(margins.bottom, 25);
    EXPECT_EQ(platform.closed, 1);

    platform.extend_entry = nullptr;
    EXPECT_EQ(ExtendFrameIntoClientArea(platform, &window, {50, 50, 0, 25}), -1);
    // The count rises from 1 to 2: the library is freed even though the entry was not found.
    EXPECT_EQ(platform.closed, 2);
}

TEST(SystemGlassPlatform, NoWindowManagerLibraryOffWindows) {
#ifdef _WIN32
    // Skipped there because the real library could be loaded and the expected -1 would not hold.
    GTEST_SKIP() << "Windows has the library";
#else
    EXPECT_EQ(EnableBlurBehind(SystemGlassPlatform(), nullptr, true, nullptr, false, 3), -1);
#endif
}

}  // namespace
}  // namespace tavlora
