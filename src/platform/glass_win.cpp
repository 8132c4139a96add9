// The window manager's library and the regions of Windows.
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/glass.h"

namespace tavlora {

namespace {

class WindowsGlassPlatform final : public GlassPlatform {
public:
    void* OpenLibrary(const std::string& name) override {
        // Only from the system folder, so that a file of that name planted
        // beside the program or in the current folder is never loaded.
        const std::wstring wide(name.begin(), name.end());
        return ::LoadLibraryExW(wide.c_str(), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    }
    void* FindEntry(void* library, const std::string& entry) override {
        return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), entry.c_str()));
    }
    void CloseLibrary(void* library) override { ::FreeLibrary(static_cast<HMODULE>(library)); }
    RegionHandle CreateRectRegion(int left, int top, int right, int bottom) override {
        return ::CreateRectRgn(left, top, right, bottom);
    }
    void DeleteRegion(RegionHandle region) override {
        if (region != nullptr) {
            ::DeleteObject(static_cast<HRGN>(region));
        }
    }
    bool BlursBehindGlass() override {
        // The system's own version: GetVersionEx answers what the program's
        // manifest declares, not what runs.
        using Entry = LONG(WINAPI*)(OSVERSIONINFOW*);
        const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
        const auto entry = ntdll ? reinterpret_cast<Entry>(reinterpret_cast<void*>(::GetProcAddress(ntdll, "RtlGetVersion"))) : nullptr;
        OSVERSIONINFOW version{};
        version.dwOSVersionInfoSize = sizeof version;
        if (!entry || entry(&version) != 0) return false;
        return version.dwMajorVersion == 6 && version.dwMinorVersion <= 1;
    }
};

}  // namespace

GlassPlatform& SystemGlassPlatform() {
    static WindowsGlassPlatform platform;
    return platform;
}

}  // namespace tavlora
