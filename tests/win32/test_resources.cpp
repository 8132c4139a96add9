// What the resource script gives every program it is linked into (this test
// program included): the version information and a manifest that the
// system honours.
#include "win32/wnd.h"

#include <gtest/gtest.h>

#include <cwctype>
#include <string>
#include <vector>

#include "tavlora_version.h"

namespace tavlora::testing {
namespace {

TEST(ResourcesTest, VersionInformationIsTheProjectsVersion) {
    wchar_t program[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, program, MAX_PATH), 0u);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(program, &ignored);
    ASSERT_GT(size, 0u);
    std::vector<char> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(program, 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), TAVLORA_VERSION_MAJOR);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), TAVLORA_VERSION_MINOR);
    EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), TAVLORA_VERSION_PATCH);
    EXPECT_EQ(LOWORD(fixed->dwFileVersionLS), TAVLORA_BUILD_NUMBER);
    wchar_t* text = nullptr;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                               reinterpret_cast<void**>(&text), &length));
    EXPECT_STREQ(text, L"" TAVLORA_VERSION);
}

TEST(ResourcesTest, ManifestBringsCommonControlsSixAndUtf8) {
    // Version 6 of the common controls is the side-by-side assembly that
    // the manifest names; without it the loader takes the system folder's
    // version 5. (Wine's copy reports 5 from DllGetVersion either way, so
    // the file's place tells.)
    HMODULE controls = GetModuleHandleW(L"comctl32.dll");
    ASSERT_NE(controls, nullptr);
    wchar_t path[MAX_PATH] = {};
    ASSERT_GT(GetModuleFileNameW(controls, path, MAX_PATH), 0u);
    std::wstring lower(path);
    for (wchar_t& c : lower) c = static_cast<wchar_t>(towlower(c));
    EXPECT_NE(lower.find(L"microsoft.windows.common-controls_6595b64144ccf1df_6.0."), std::wstring::npos) << lower;
    // The ANSI code page is UTF-8.
    EXPECT_EQ(GetACP(), static_cast<UINT>(CP_UTF8));
}

}  // namespace
}  // namespace tavlora::testing
