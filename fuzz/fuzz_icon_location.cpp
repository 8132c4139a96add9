// Icon locations ("file,index") and the program named by a command line, as
// read from DefaultIcon values and open commands. Input: one flags byte for
// the environment (see FuzzEnvironment), then the text.
#include <string>

#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "support/extensioninfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > tavlora::fuzzing::kMaxInputBytes) return 0;
    const tavlora::fuzzing::FuzzEnvironment env(data[0]);
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    const tavlora::IconLocation icon = tavlora::SplitIconLocation(env, text);
    const std::string program = tavlora::ExeFromCommand(env, text);
    // Without a comma the whole location names the file.
    if (text.find(',') == std::string::npos) {
        FUZZ_CHECK(icon.file == program);
        FUZZ_CHECK(icon.index == 0);
    }
    // Quotes only delimit the program; none survives in its name.
    if (text.find('%') == std::string::npos) FUZZ_CHECK(program.find('"') == std::string::npos);
    return 0;
}
