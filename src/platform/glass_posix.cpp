// Systems without the desktop window manager: no such library, no regions.
#include "platform/glass.h"

namespace tavlora {

namespace {

class AbsentGlassPlatform final : public GlassPlatform {
public:
    void* OpenLibrary(const std::string&) override { return nullptr; }
    void* FindEntry(void*, const std::string&) override { return nullptr; }
    void CloseLibrary(void*) override {}
    RegionHandle CreateRectRegion(int, int, int, int) override { return nullptr; }
    void DeleteRegion(RegionHandle) override {}
    bool BlursBehindGlass() override { return false; }
};

}  // namespace

GlassPlatform& SystemGlassPlatform() {
    static AbsentGlassPlatform platform;
    return platform;
}

}  // namespace tavlora
