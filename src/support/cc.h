// The machine tag that the contact link carries, and the link itself.
//
// The tag tells the maker's contact page which product, build and computer a
// message comes from: the product code, the serial of the volume that holds
// the temporary folder, a constant 0, the build number and the computer's
// name, each followed by "|", encoded with EncodeText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavlora {

// What the tag needs from the system.
class MachineInfo {
public:
    virtual ~MachineInfo() = default;
    // The temporary folder (UTF-8); empty when the system cannot give it.
    virtual std::string TempFolder() const = 0;
    // Serial of the volume whose root is `root` (see VolumeRootOf); nullopt
    // when it cannot be read.
    virtual std::optional<std::uint32_t> VolumeSerial(const std::string& root) const = 0;
    // The computer's name (UTF-8); nullopt when the system cannot give it.
    virtual std::optional<std::string> ComputerName() const = 0;
};

// This machine: GetTempPathW, GetVolumeInformationW and GetComputerNameW on
// Windows; elsewhere $TMPDIR (or /tmp), the id of the file system that holds
// it folded to 32 bits, and the host name.
const MachineInfo& SystemMachineInfo();

// The root of the volume that holds `path`: "C:\" for a drive path,
// "\\server\share\" for a network path; any other path (a POSIX one) is its
// own root, as every path names the file system that holds it.
std::string VolumeRootOf(const std::string& path);

// Eight upper-case hexadecimal digits; "00000000" when the serial cannot be read.
std::string TempVolumeSerial();
std::string TempVolumeSerial(const MachineInfo& info);

// A name of this many characters or more does not fit the room that Windows
// is asked with (15, its terminating null included) and the tag then carries
// "<noname>". Applied on every system so that all tags look alike.
inline constexpr std::size_t kComputerNameRoom = 15;

// The encoded tag: text of the codec's symbols and "=".
std::string MachineTag();
std::string MachineTag(const MachineInfo& info);

// The contact page with the product and the machine tag as its query, nothing
// escaped: the encoded values hold only the codec's symbols and "=".
std::string ContactLink();
std::string ContactLink(const MachineInfo& info);

}  // namespace tavlora
