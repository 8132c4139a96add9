// The association lookup and OpenWebPage against the real registry, shell
// and environment of Windows (Wine's here). The class keys are written under
// HKEY_CURRENT_USER\Software\Classes where the system shows those in
// HKEY_CLASSES_ROOT (Windows does; Wine 8 does not, and there they go into
// HKEY_CLASSES_ROOT itself, the private prefix's machine classes), the
// user's choice under FileExts; all are removed after each test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/wide_text.h"
#include "support/extensioninfo.h"

using namespace tavlora;
using ::testing::ElementsAre;

namespace {

constexpr char kFileExts[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\FileExts\\";
constexpr char kExt[] = ".tavlora-test";

bool KeyExists(HKEY root, const std::string& path) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, WideFromUtf8(path).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

void SetValue(HKEY root, const std::string& path, const std::string& name, DWORD type, const void* data,
              DWORD size) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, WideFromUtf8(path).c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_SUCCESS)
        << path;
    EXPECT_EQ(RegSetValueExW(key, WideFromUtf8(name).c_str(), 0, type, static_cast<const BYTE*>(data), size),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetText(HKEY root, const std::string& path, const std::string& name, const std::string& text,
             DWORD type = REG_SZ) {
    const std::wstring wide = WideFromUtf8(text);
    SetValue(root, path, name, type, wide.c_str(), static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
}

void DeleteTree(HKEY root, const std::string& path) { RegDeleteTreeW(root, WideFromUtf8(path).c_str()); }

// Where a class key must be written to show in HKEY_CLASSES_ROOT.
struct ClassesPlace {
    HKEY root;
    std::string prefix;
};

ClassesPlace FindClassesPlace() {
    const std::string probe = ".tavlora-probe-" + std::to_string(GetCurrentProcessId());
    SetText(HKEY_CURRENT_USER, "Software\\Classes\\" + probe, "", "x");
    const bool merged = KeyExists(HKEY_CLASSES_ROOT, probe);
    DeleteTree(HKEY_CURRENT_USER, "Software\\Classes\\" + probe);
    if (merged) return {HKEY_CURRENT_USER, "Software\\Classes\\"};
    return {HKEY_CLASSES_ROOT, ""};
}

// The folder of this test program, where the recorder program is built too.
std::string ProgramFolder() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::string text = Utf8FromWide({path, length});
    return text.substr(0, text.find_last_of('\\'));
}

// Every key the tests write, removed after each test; a key of the same
// name that was there before is never touched (the test is skipped).
class RealRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [root, key] : Keys()) {
            if (KeyExists(root, key)) GTEST_SKIP() << key << " exists already";
        }
        armed_ = true;
    }
    void TearDown() override {
        if (!armed_) return;
        for (const auto& [root, key] : Keys()) {
            DeleteTree(root, key);
            EXPECT_FALSE(KeyExists(root, key)) << key << " was not removed";
        }
    }

    std::vector<std::pair<HKEY, std::string>> Keys() const {
        std::vector<std::pair<HKEY, std::string>> keys;
        for (const char* name : {kExt, "TavloraTest.Page", "TavloraTest.User",
                                 "Applications\\tavlora-test-app.exe", "SystemFileAssociations\\tavlora-test-type"})
            keys.emplace_back(classes.root, classes.prefix + name);
        for (const char* ext : {kExt, ".htm"}) keys.emplace_back(HKEY_CURRENT_USER, std::string(kFileExts) + ext);
        return keys;
    }

    void SetClassText(const std::string& path, const std::string& name, const std::string& text,
                      DWORD type = REG_SZ) const {
        SetText(classes.root, classes.prefix + path, name, text, type);
    }
    void SetCommand(const std::string& class_key, const std::string& verb, const std::string& command) const {
        SetClassText(class_key + "\\shell\\" + verb + "\\command", "", command);
    }

    const ClassesPlace classes = FindClassesPlace();
    const Registry& registry = WindowsRegistry();
    const Environment& env = WindowsEnvironment();

private:
    bool armed_ = false;
};

TEST_F(RealRegistryTest, CommandComesFromTheFirstSourceInOrder) {
    EXPECT_FALSE(GetFileAssociation(registry, env, kExt).known);

    // The class entry's ProgID: no default verb, so "open" before "opennew".
    SetClassText(kExt, "", "TavloraTest.Page");
    SetClassText(kExt, "PerceivedType", "tavlora-test-type");
    SetCommand("TavloraTest.Page", "opennew", "C:\\B\\new.exe %1");
    SetCommand("TavloraTest.Page", "open", "C:\\B\\open.exe %1");
    SetCommand("SystemFileAssociations\\tavlora-test-type", "open", "C:\\B\\perceived.exe %1");
    EXPECT_EQ(GetFileAssociation(registry, env, kExt).command, "C:\\B\\open.exe %1");
    const ClassesExt classes = ReadClassesExt(registry, kExt);
    EXPECT_TRUE(classes.found);
    EXPECT_EQ(classes.perceived_command, "C:\\B\\perceived.exe %1");

    // A default verb without its key empties that source; the perceived type is next.
    SetClassText("TavloraTest.Page\\shell", "", "print");
    EXPECT_EQ(GetFileAssociation(registry, env, kExt).command, "C:\\B\\perceived.exe %1");

    // The user's entry comes first: the chosen application before the user's ProgID.
    SetText(HKEY_CURRENT_USER, std::string(kFileExts) + kExt, "ProgID", "TavloraTest.User");
    SetCommand("TavloraTest.User", "open", "C:\\B\\user.exe \"%1\"");
    EXPECT_EQ(GetFileAssociation(registry, env, kExt).command, "C:\\B\\user.exe \"%1\"");
    SetText(HKEY_CURRENT_USER, std::string(kFileExts) + kExt, "Application", "tavlora-test-app.exe");
    SetCommand("Applications\\tavlora-test-app.exe", "open", "C:\\B\\app.exe %1");
    const FileAssociation association = GetFileAssociation(registry, env, kExt);
    EXPECT_TRUE(association.known);
    EXPECT_EQ(association.command, "C:\\B\\app.exe %1");
}

TEST_F(RealRegistryTest, AValueThatIsNotTextPassesThroughAsAnError) {
    SetClassText(kExt, "", "TavloraTest.Page");
    const DWORD number = 42;
    SetValue(classes.root, classes.prefix + "TavloraTest.Page\\shell\\open\\command", "", REG_DWORD, &number,
             sizeof number);
    try {
        GetFileAssociation(registry, env, kExt);
        ADD_FAILURE() << "a number was read as a command";
    } catch (const RegistryError& e) {
        EXPECT_EQ(e.key(), "HKEY_CLASSES_ROOT\\TavloraTest.Page\\shell\\open\\command");
        EXPECT_THAT(e.cause(), ::testing::HasSubstr("not text"));
    }
}

// The lines that the recorder wrote, once it has written a whole record.
std::vector<std::string> WaitForRecord(const std::string& path) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(path, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        if (!lines.empty() && lines.back() == "--") return lines;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

TEST_F(RealRegistryTest, OpenWebPageStartsTheHtmHandlerWithTheAddressWhole) {
    const std::string record = ProgramFolder() + "\\page-record-" + std::to_string(GetCurrentProcessId()) + ".txt";
    DeleteFileW(WideFromUtf8(record).c_str());
    ASSERT_TRUE(SetEnvironmentVariableW(L"TAVLORA_PAGE_RECORD", WideFromUtf8(record).c_str()));
    // The command names the recorder through a variable, as installers
    // often write them; the lookup expands it.
    ASSERT_TRUE(SetEnvironmentVariableW(L"TAVLORA_TEST_BIN", WideFromUtf8(ProgramFolder()).c_str()));
    // The user's choice comes first, so the system's own .htm entry is left alone.
    SetText(HKEY_CURRENT_USER, std::string(kFileExts) + ".htm", "ProgID", "TavloraTest.Page");
    SetClassText("TavloraTest.Page\\shell\\open\\command", "",
                 "\"%TAVLORA_TEST_BIN%\\tavlora_page_recorder.exe\" -url \"%1\"", REG_EXPAND_SZ);

    const std::string address = "http://www.tavlora.example/a b?q=\"x\"&r=%41|y";
    EXPECT_TRUE(OpenWebPage(address));
    const std::vector<std::string> lines = WaitForRecord(record);
    EXPECT_THAT(lines, ElementsAre("-url", "http://www.tavlora.example/a%20b?q=%22x%22&r=%41|y", "--"));
    // Started once: nothing more arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(WaitForRecord(record), lines);
    DeleteFileW(WideFromUtf8(record).c_str());
}

}  // namespace
