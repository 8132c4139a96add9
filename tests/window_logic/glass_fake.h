// A stand-in for the desktop window manager's library: records what the
// glass code loads, looks up, frees and passes.
#pragma once

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/glass.h"

namespace tavlora {

// The HRESULT the blur call gives while desktop composition is off.
inline constexpr std::int32_t kFailureCode = static_cast<std::int32_t>(0x80263001u);

class FakeGlassPlatform final : public GlassPlatform {
public:
    struct BlurCall {
        WindowHandle window;
        BlurBehindRecord record;
    };
    struct Region {
        int left, top, right, bottom;
    };

    // The entries are plain functions, so what they see is kept in statics;
    // every new fake starts them afresh.
    inline static std::vector<BlurCall> blur_calls;
    inline static std::vector<FrameMargins> extend_calls;
    inline static std::int32_t blur_result = 0;
    inline static std::int32_t extend_result = 0;

    static std::int32_t TAVLORA_SYSTEM_CALL Blur(WindowHandle window, const BlurBehindRecord* record) {
        blur_calls.push_back({window, *record});
        return blur_result;
    }
    static std::int32_t TAVLORA_SYSTEM_CALL ThrowingBlur(WindowHandle, const BlurBehindRecord*) {
        throw std::runtime_error("blur call failed");
    }
    static std::int32_t TAVLORA_SYSTEM_CALL Extend(WindowHandle, const FrameMargins* margins) {
        extend_calls.push_back(*margins);
        return extend_result;
    }

    FakeGlassPlatform() {
        blur_calls.clear();
        extend_calls.clear();
        blur_result = 0;
        extend_result = 0;
    }

    bool has_library = true;
    bool blurs = true;  // Windows Vista or 7
    void* blur_entry = reinterpret_cast<void*>(&Blur);
    void* extend_entry = reinterpret_cast<void*>(&Extend);

    std::vector<std::string> opened;
    std::vector<std::string> looked;
    int closed = 0;
    std::deque<Region> regions;
    int regions_deleted = 0;

    void* OpenLibrary(const std::string& name) override {
        opened.push_back(name);
        return has_library ? this : nullptr;
    }
    void* FindEntry(void* library, const std::string& entry) override {
        if (library != this) {
            throw std::logic_error("entry looked up in a library that was not loaded");
        }
        looked.push_back(entry);
        if (entry == "DwmEnableBlurBehindWindow") {
            return blur_entry;
        }
        if (entry == "DwmExtendFrameIntoClientArea") {
            return extend_entry;
        }
        return nullptr;
    }
    // Counts only frees of the handle that OpenLibrary gave.
    void CloseLibrary(void* library) override { closed += library == this ? 1 : 0; }
    RegionHandle CreateRectRegion(int left, int top, int right, int bottom) override {
        regions.push_back({left, top, right, bottom});
        return &regions.back();
    }
    void DeleteRegion(RegionHandle) override { ++regions_deleted; }
    bool BlursBehindGlass() override { return blurs; }
};

}  // namespace tavlora
