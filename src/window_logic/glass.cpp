#include "window_logic/glass.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
// MinGW's standard library defines it already.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace tavlora {

namespace {

// Holds a loaded library for the length of one call and frees it on every
// way out, a failing entry call included.
class LoadedLibrary {
public:
    LoadedLibrary(GlassPlatform& platform, const std::string& name)
        : platform_(platform), library_(platform.OpenLibrary(name)) {}
    ~LoadedLibrary() {
        if (library_ != nullptr) {
            platform_.CloseLibrary(library_);
        }
    }
    LoadedLibrary(const LoadedLibrary&) = delete;
    LoadedLibrary& operator=(const LoadedLibrary&) = delete;

    bool loaded() const { return library_ != nullptr; }
    template <typename Entry>
    Entry find(const std::string& entry) const {
        return reinterpret_cast<Entry>(platform_.FindEntry(library_, entry));
    }

private:
    GlassPlatform& platform_;
    void* library_;
};

// Calls `name` of the window manager's library with `arguments`, the library
// loaded for this call only. -1 when the library or the entry is missing.
template <typename Entry, typename... Arguments>
std::int32_t CallWindowManager(GlassPlatform& platform, const char* name, Arguments... arguments) {
    const LoadedLibrary library(platform, kWindowManagerLibrary);
    if (!library.loaded()) {
        return -1;
    }
    const auto entry = library.find<Entry>(name);
    if (entry == nullptr) {
        return -1;
    }
    return entry(arguments...);
}

#ifdef _WIN32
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
};
using SystemPlatform = WindowsGlassPlatform;
#else
// No desktop window manager library and no regions on this system.
class AbsentGlassPlatform final : public GlassPlatform {
public:
    void* OpenLibrary(const std::string&) override { return nullptr; }
    void* FindEntry(void*, const std::string&) override { return nullptr; }
    void CloseLibrary(void*) override {}
    RegionHandle CreateRectRegion(int, int, int, int) override { return nullptr; }
    void DeleteRegion(RegionHandle) override {}
};
using SystemPlatform = AbsentGlassPlatform;
#endif

}  // namespace

GlassPlatform& SystemGlassPlatform() {
    static SystemPlatform platform;
    return platform;
}

std::int32_t EnableBlurBehind(GlassPlatform& platform, WindowHandle window, bool enable, RegionHandle region,
                              bool transitionOnMaximized, std::uint32_t flags) {
    const BlurBehindRecord record{flags, enable ? 1 : 0, region, transitionOnMaximized ? 1 : 0};
    return CallWindowManager<BlurBehindEntry>(platform, "DwmEnableBlurBehindWindow", window, &record);
}

std::int32_t ExtendFrameIntoClientArea(GlassPlatform& platform, WindowHandle window, const FrameMargins& margins) {
    return CallWindowManager<ExtendFrameEntry>(platform, "DwmExtendFrameIntoClientArea", window, &margins);
}

}  // namespace tavlora
