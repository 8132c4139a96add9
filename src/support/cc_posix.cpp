// The machine facts of the tag on systems without drive volumes.
#include <sys/statvfs.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/cc.h"

namespace tavlora {

namespace {

class PosixMachineInfo final : public MachineInfo {
public:
    std::string TempFolder() const override {
        const char* tmpdir = std::getenv("TMPDIR");
        return tmpdir && *tmpdir ? tmpdir : "/tmp";
    }

    // The file system id stands in for a volume serial; both halves of the
    // 64-bit id are folded in so that no part of it is lost.
    std::optional<std::uint32_t> VolumeSerial(const std::string& root) const override {
        struct statvfs facts {};
        if (statvfs(root.c_str(), &facts) != 0) return std::nullopt;
        const auto id = static_cast<std::uint64_t>(facts.f_fsid);
        return static_cast<std::uint32_t>(id ^ (id >> 32));
    }

    std::optional<std::string> ComputerName() const override {
        char name[HOST_NAME_MAX + 1] = {};
        if (gethostname(name, sizeof name - 1) != 0) return std::nullopt;
        return std::string(name);
    }
};

}  // namespace

const MachineInfo& SystemMachineInfo() {
    static const PosixMachineInfo info;
    return info;
}

}  // namespace tavlora
