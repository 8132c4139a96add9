// The desktop window manager's blur-behind and glass frame, reached through
// a library loaded at run time: systems without it simply lack the library.
#pragma once

#include <cstdint>
#include <string>

namespace tavlora {

// System handles, opaque to the program.
using WindowHandle = void*;
using RegionHandle = void*;

// Flags of the blur record: which of its fields count.
inline constexpr std::uint32_t kBlurFlagEnable = 1;
inline constexpr std::uint32_t kBlurFlagRegion = 2;

// The record the blur entry reads; the field widths are the system's
// (a 32-bit word, 32-bit Booleans, a handle).
struct BlurBehindRecord {
    std::uint32_t flags;
    std::int32_t enable;
    RegionHandle blur_region;
    std::int32_t transition_on_maximized;
};

// Widths of the glass frame reaching into the client area, in the system's order.
struct FrameMargins {
    std::int32_t left;
    std::int32_t right;
    std::int32_t top;
    std::int32_t bottom;
};

#if defined(_WIN32) && !defined(_WIN64)
#define TAVLORA_SYSTEM_CALL __stdcall
#else
#define TAVLORA_SYSTEM_CALL
#endif

using BlurBehindEntry = std::int32_t(TAVLORA_SYSTEM_CALL*)(WindowHandle, const BlurBehindRecord*);
using ExtendFrameEntry = std::int32_t(TAVLORA_SYSTEM_CALL*)(WindowHandle, const FrameMargins*);

// The system calls the glass needs; tests hand in a fake.
class GlassPlatform {
public:
    virtual ~GlassPlatform() = default;
    // nullptr when the library cannot be loaded.
    virtual void* OpenLibrary(const std::string& name) = 0;
    // nullptr when the library has no such entry.
    virtual void* FindEntry(void* library, const std::string& entry) = 0;
    virtual void CloseLibrary(void* library) = 0;
    // Right and bottom are exclusive. May be nullptr where there are no regions.
    virtual RegionHandle CreateRectRegion(int left, int top, int right, int bottom) = 0;
    virtual void DeleteRegion(RegionHandle region) = 0;
    // Whether the window manager blurs what lies behind glass: Windows
    // Vista and 7. From Windows 8 on the blur call succeeds but draws no
    // blur, and a frame extended into the client area is a plain surface on
    // which black text reads badly, so the glass is not worth taking there.
    virtual bool BlursBehindGlass() = 0;
};

// Windows: the window manager's library from the system folder only.
// Elsewhere: no such library, so every call below reports it missing.
GlassPlatform& SystemGlassPlatform();

inline constexpr char kWindowManagerLibrary[] = "dwmapi.dll";

// Switches the blur behind `window` on or off. Returns the result of the
// system's blur call (an HRESULT), or -1 when the library or its entry is
// missing. The library is loaded and freed on every call.
std::int32_t EnableBlurBehind(GlassPlatform& platform, WindowHandle window, bool enable, RegionHandle region,
                              bool transition_on_maximized, std::uint32_t flags);

// Extends the window frame into the client area by `margins`. Returns the
// system's result (0 when the glass is there; an error code while desktop
// composition is off), or -1 when the library or its entry is missing.
std::int32_t ExtendFrameIntoClientArea(GlassPlatform& platform, WindowHandle window, const FrameMargins& margins);

}  // namespace tavlora
