// The Windows installer, run as a user runs it: silently installed for every
// user and for the current user alone, checked through the real file system,
// Start menu and registry, the installed joiner run once, then uninstalled
// with the command that "Apps & features" runs, leaving nothing behind.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "formats/bmp/bmp_writer.h"
#include "formats/image.h"
#include "platform/byte_sink.h"
#include "run_command.h"
#include "tavlora_version.h"

using tavlora::testing::CommandResult;
using tavlora::testing::RunCommand;
using ::testing::HasSubstr;
namespace fsys = std::filesystem;

namespace {

constexpr wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Tavlora";

fsys::path KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    fsys::path folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

// The installer's path as the build names it: a host path, which Wine maps
// to drive Z:.
fsys::path BuildPath(const char* path) {
    std::string native = path;
    if (native.starts_with('/')) native = "Z:" + native;
    return fsys::path(native).make_preferred();
}

bool KeyExists(HKEY root) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, kUninstallKey, 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Explorer's verb on folders, and the command it runs.
constexpr wchar_t kFolderVerbKey[] = L"Software\\Classes\\Directory\\shell\\Tavlora";
constexpr wchar_t kFolderVerbCommandKey[] = L"Software\\Classes\\Directory\\shell\\Tavlora\\command";

// A string value of `key`; the name "" is the key's default value.
std::wstring RegistryString(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[1024];
    DWORD size = sizeof buffer;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, buffer, &size) != ERROR_SUCCESS)
        return L"(missing)";
    return buffer;
}

std::wstring StringValue(HKEY root, const wchar_t* name) { return RegistryString(root, kUninstallKey, name); }

DWORD DwordValue(HKEY root, const wchar_t* name) {
    DWORD value = 0;
    DWORD size = sizeof value;
    if (RegGetValueW(root, kUninstallKey, name, RRF_RT_REG_DWORD | RRF_SUBKEY_WOW6464KEY, nullptr, &value, &size) !=
        ERROR_SUCCESS)
        return 0xFFFFFFFF;
    return value;
}

// The program that a shortcut starts.
fsys::path ShortcutTarget(const fsys::path& link) {
    IShellLinkW* shell_link = nullptr;
    fsys::path target;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                reinterpret_cast<void**>(&shell_link))))
        return target;
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
        wchar_t path[MAX_PATH] = {};
        if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
            SUCCEEDED(shell_link->GetPath(path, MAX_PATH, nullptr, SLGP_RAWPATH)))
            target = path;
        file->Release();
    }
    shell_link->Release();
    return target;
}

// The uninstaller copies itself to the temporary folder, starts the copy and
// returns at once; the copy removes the files.
bool GoneWithin(std::chrono::seconds limit, HKEY root, const fsys::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (KeyExists(root) || fsys::exists(folder)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return true;
}

struct InstallMode {
    const char* name;
    std::vector<std::string> options;
    HKEY root;                      // where "Apps & features" finds the entry
    HKEY other_root;                // the installation writes nothing here
    const KNOWNFOLDERID* base;      // the folder that holds the installation
    const wchar_t* folder;          // the installation inside it
    const KNOWNFOLDERID* start_menu; // the Start menu's programs
};

void PrintTo(const InstallMode& mode, std::ostream* out) { *out << mode.name; }

// Under Wine the user counts as an administrator, so the plain run is the
// installation for every user.
const InstallMode kModes[] = {
    {"EveryUser", {}, HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, &FOLDERID_ProgramFiles, L"Tavlora", &FOLDERID_CommonPrograms},
    {"CurrentUser", {"/CurrentUser"}, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, &FOLDERID_LocalAppData, L"Programs\\Tavlora",
     &FOLDERID_Programs},
};

class WindowsInstallerTest : public ::testing::TestWithParam<InstallMode> {
protected:
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        const InstallMode& mode = GetParam();
        installed = KnownFolder(*mode.base) / mode.folder;
        shortcut = KnownFolder(*mode.start_menu) / "Tavlora.lnk";
        // What an earlier failed run may have left, removed by hand: its
        // uninstaller may be the fault.
        RegDeleteTreeW(mode.root, kUninstallKey);
        for (const HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) RegDeleteTreeW(root, kFolderVerbKey);
        std::error_code ignored;
        fsys::remove_all(installed, ignored);
        fsys::remove(shortcut, ignored);
        ASSERT_FALSE(KeyExists(mode.root));
        ASSERT_FALSE(fsys::exists(installed)) << installed;
        tiles = fsys::temp_directory_path() / (std::string("tavlora-installer-") + mode.name);
        fsys::remove_all(tiles);
    }

    void TearDown() override {
        fsys::remove_all(tiles);
        CoUninitialize();
    }

    // Two 8 x 6 BMP tiles for the installed joiner.
    void MakeTiles() const {
        fsys::create_directories(tiles);
        for (int k = 0; k < 2; ++k) {
            const fsys::path file = tiles / ("tile" + std::to_string(k) + ".bmp");
            tavlora::MemorySink sink;
            tavlora::WriteBmp(sink, tavlora::MakeRgbImage(8, 6, static_cast<std::uint8_t>(100 * k), "tile"),
                              file.string());
            const std::vector<std::uint8_t>& bytes = sink.bytes();
            FILE* out = _wfopen(file.c_str(), L"wb");
            ASSERT_NE(out, nullptr);
            fwrite(bytes.data(), 1, bytes.size(), out);
            fclose(out);
        }
    }

    fsys::path installed, shortcut, tiles;
};

TEST_P(WindowsInstallerTest, InstallsRunsAndUninstallsWithoutATrace) {
    const InstallMode& mode = GetParam();
    std::vector<std::string> install = {BuildPath(TAVLORA_SETUP_EXE).string(), "/S"};
    install.insert(install.end(), mode.options.begin(), mode.options.end());
    for (const HKEY root : {mode.root, mode.other_root}) {
        ASSERT_EQ(RegistryString(root, kFolderVerbKey, L""), L"(missing)") << "before the installation";
    }
    const CommandResult setup = RunCommand(install);
    ASSERT_EQ(setup.status, 0) << setup.output;

    // The programs, and the uninstaller beside them.
    std::uintmax_t bytes = 0;
    for (const char* program : {TAVLORA_INSTALLED_PROGRAMS, "uninstall.exe"}) {
        EXPECT_TRUE(fsys::is_regular_file(installed / program)) << (installed / program);
        std::error_code ignored;
        bytes += fsys::file_size(installed / program, ignored);
    }

    // The Start-menu entry starts the window.
    ASSERT_TRUE(fsys::is_regular_file(shortcut)) << shortcut;
    EXPECT_TRUE(fsys::equivalent(ShortcutTarget(shortcut), installed / TAVLORA_MENU_PROGRAM))
        << ShortcutTarget(shortcut);

    // The entry of "Apps & features".
    ASSERT_TRUE(KeyExists(mode.root));
    EXPECT_EQ(StringValue(mode.root, L"DisplayName"), L"Tavlora");
    EXPECT_EQ(StringValue(mode.root, L"DisplayVersion"), L"" TAVLORA_VERSION);
    EXPECT_EQ(StringValue(mode.root, L"Publisher"), L"Tavlora");
    EXPECT_EQ(StringValue(mode.root, L"DisplayIcon"), (installed / TAVLORA_MENU_PROGRAM).wstring() + L",0");
    EXPECT_EQ(StringValue(mode.root, L"InstallLocation"), installed.wstring());
    const std::wstring uninstaller = L"\"" + (installed / "uninstall.exe").wstring() + L"\"";
    EXPECT_EQ(StringValue(mode.root, L"UninstallString"), uninstaller);
    EXPECT_EQ(StringValue(mode.root, L"QuietUninstallString"), uninstaller + L" /S");
    EXPECT_EQ(DwordValue(mode.root, L"NoModify"), 1u);
    EXPECT_EQ(DwordValue(mode.root, L"NoRepair"), 1u);
    // In KB, rounded either way.
    const DWORD size = DwordValue(mode.root, L"EstimatedSize");
    EXPECT_GE(size, bytes / 1024) << bytes;
    EXPECT_LE(size, bytes / 1024 + 1) << bytes;

    // Explorer's "Join pictures with Tavlora" on folders starts the window
    // with the folder, for the users the installation is for.
    const std::wstring window = (installed / TAVLORA_MENU_PROGRAM).wstring();
    EXPECT_EQ(RegistryString(mode.root, kFolderVerbKey, L""), L"Join pictures with Tavlora");
    EXPECT_EQ(RegistryString(mode.root, kFolderVerbKey, L"Icon"), window + L",0");
    EXPECT_EQ(RegistryString(mode.root, kFolderVerbCommandKey, L""), L"\"" + window + L"\" \"%1\"");
    EXPECT_EQ(RegistryString(mode.other_root, kFolderVerbKey, L""), L"(missing)");

    // The installed joiner joins.
    MakeTiles();
    const CommandResult joined =
        RunCommand({(installed / "tavlora-join.exe").string(), "-c", "2", "-r", "1", "-f", "bmp", tiles.string()});
    EXPECT_EQ(joined.status, 0) << joined.output;
    EXPECT_THAT(joined.output, HasSubstr("joined 16x6"));
    EXPECT_TRUE(fsys::is_regular_file(tiles / (tiles.filename().string() + ".bmp")));

    // As "Apps & features" uninstalls quietly.
    const CommandResult removed = RunCommand({(installed / "uninstall.exe").string(), "/S"});
    EXPECT_EQ(removed.status, 0) << removed.output;
    EXPECT_TRUE(GoneWithin(std::chrono::seconds(60), mode.root, installed)) << "left " << installed;
    EXPECT_FALSE(fsys::exists(shortcut));
    EXPECT_FALSE(KeyExists(mode.root));
    EXPECT_EQ(RegistryString(mode.root, kFolderVerbKey, L""), L"(missing)");
    EXPECT_EQ(RegistryString(mode.root, kFolderVerbCommandKey, L""), L"(missing)");
}

// The version that Explorer shows in the installer's properties.
TEST(WindowsInstallerFile, CarriesTheVersionAndBuildNumber) {
    const std::wstring setup = BuildPath(TAVLORA_SETUP_EXE).wstring();
    EXPECT_EQ(BuildPath(TAVLORA_SETUP_EXE).filename().string(), "tavlora-" TAVLORA_VERSION "-setup.exe");
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(setup.c_str(), &ignored);
    ASSERT_GT(size, 0u) << "no version resource";
    std::vector<std::uint8_t> info(size);
    ASSERT_TRUE(GetFileVersionInfoW(setup.c_str(), 0, size, info.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(TAVLORA_VERSION_MAJOR << 16 | TAVLORA_VERSION_MINOR));
    EXPECT_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(TAVLORA_VERSION_PATCH << 16 | TAVLORA_BUILD_NUMBER));
}

#ifdef TAVLORA_WINDOW_EXE
// The bytes of the image that Windows picks at `size` pixels from the first
// icon group of `file`, the one Explorer shows; empty when there is none.
std::vector<std::uint8_t> IconImage(const fsys::path& file, int size) {
    // RT_ICON and RT_GROUP_ICON in their wide form (the headers give the
    // narrow one in a build without UNICODE).
    const LPCWSTR icon_type = MAKEINTRESOURCEW(3);
    const LPCWSTR group_type = MAKEINTRESOURCEW(14);
    const HMODULE module =
        LoadLibraryExW(file.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    // The first group's name: a number, or a string copied out of the module.
    struct FirstGroup {
        WORD id = 0;
        std::wstring name;
        bool found = false;
    } first;
    EnumResourceNamesW(
        module, group_type,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            auto* group = reinterpret_cast<FirstGroup*>(param);
            if (IS_INTRESOURCE(name)) {
                group->id = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(name));
            } else {
                group->name = name;
            }
            group->found = true;
            return FALSE;
        },
        reinterpret_cast<LONG_PTR>(&first));
    std::vector<std::uint8_t> image;
    if (first.found) {
        const HRSRC group =
            FindResourceW(module, first.name.empty() ? MAKEINTRESOURCEW(first.id) : first.name.c_str(), group_type);
        auto* directory = group ? static_cast<PBYTE>(LockResource(LoadResource(module, group))) : nullptr;
        const int id = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR) : 0;
        const HRSRC icon = id ? FindResourceW(module, MAKEINTRESOURCEW(id), icon_type) : nullptr;
        if (icon != nullptr) {
            const auto* bytes = static_cast<const std::uint8_t*>(LockResource(LoadResource(module, icon)));
            image.assign(bytes, bytes + SizeofResource(module, icon));
        }
    }
    FreeLibrary(module);
    return image;
}

// The installer wears the program's icon, not NSIS's own.
TEST(WindowsInstallerFile, WearsTheProgramsIcon) {
    for (const int size : {16, 32, 48}) {
        SCOPED_TRACE(size);
        const std::vector<std::uint8_t> setup = IconImage(BuildPath(TAVLORA_SETUP_EXE), size);
        ASSERT_FALSE(setup.empty()) << "the installer has no icon";
        EXPECT_EQ(setup, IconImage(BuildPath(TAVLORA_WINDOW_EXE), size));
    }
}
#endif

INSTANTIATE_TEST_SUITE_P(Modes, WindowsInstallerTest, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<InstallMode>& info) { return info.param.name; });

}  // namespace
