#include "platform/glass.h"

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

}  // namespace

std::int32_t EnableBlurBehind(GlassPlatform& platform, WindowHandle window, bool enable, RegionHandle region,
                              bool transition_on_maximized, std::uint32_t flags) {
    const BlurBehindRecord record{flags, enable ? 1 : 0, region, transition_on_maximized ? 1 : 0};
    return CallWindowManager<BlurBehindEntry>(platform, "DwmEnableBlurBehindWindow", window, &record);
}

std::int32_t ExtendFrameIntoClientArea(GlassPlatform& platform, WindowHandle window, const FrameMargins& margins) {
    return CallWindowManager<ExtendFrameEntry>(platform, "DwmExtendFrameIntoClientArea", window, &margins);
}

}  // namespace tavlora
