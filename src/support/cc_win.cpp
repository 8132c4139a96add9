// The machine facts of the tag from Windows.
#include <windows.h>

#include "platform/wide_text.h"
#include "support/cc.h"

namespace tavlora {

namespace {

class WinMachineInfo final : public MachineInfo {
public:
    std::string TempFolder() const override {
        // Room for 259 characters, the null included; a longer path (which
        // Windows does not hand out) counts as unknown.
        constexpr DWORD kRoom = 259;
        wchar_t buffer[kRoom];
        const DWORD length = GetTempPathW(kRoom, buffer);
        if (length == 0 || length >= kRoom) return {};
        return Utf8FromWide({buffer, length});
    }

    std::optional<std::uint32_t> VolumeSerial(const std::string& root) const override {
        DWORD serial = 0;
        if (!GetVolumeInformationW(WideFromUtf8(root).c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0))
            return std::nullopt;
        return static_cast<std::uint32_t>(serial);
    }

    // Asked with room for kComputerNameRoom characters, the null included:
    // a longer name makes the call fail, and the tag says "<noname>".
    std::optional<std::string> ComputerName() const override {
        wchar_t buffer[kComputerNameRoom];
        DWORD length = kComputerNameRoom;
        if (!GetComputerNameW(buffer, &length)) return std::nullopt;
        return Utf8FromWide({buffer, length});
    }
};

}  // namespace

const MachineInfo& SystemMachineInfo() {
    static const WinMachineInfo info;
    return info;
}

}  // namespace tavlora
