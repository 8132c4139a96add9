// The split of an open command into program and parameters, with a web
// address put in place of the placeholder. Input: one flags byte for the
// environment (see FuzzEnvironment), the command, a NUL byte, the address.
#include <algorithm>
#include <string>

#include "fuzz_check.h"
#include "fuzz_environment.h"
#include "support/extensioninfo.h"

namespace {

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > tavlora::fuzzing::kMaxInputBytes) return 0;
    const tavlora::fuzzing::FuzzEnvironment env(data[0]);
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const std::size_t split = rest.find('\0');
    const std::string command = rest.substr(0, split);
    const std::string address = split == std::string::npos ? std::string() : rest.substr(split + 1);

    // As OpenWebPage hands it over: blanks and quotes percent-encoded, so the
    // address is one argument and can never close a quote.
    const std::string safe = tavlora::MakeAddressArgumentSafe(address);
    FUZZ_CHECK(std::none_of(safe.begin(), safe.end(), [](char c) { return IsBlank(c) || c == '"'; }));

    const tavlora::HandlerCall call = tavlora::BuildHandlerCall(env, command, safe);
    // Whatever the command, the address reaches the handler whole (program
    // and parameters both empty means nothing is started at all), and later
    // placeholders never eat into it.
    if (!safe.empty() && !call.parameters.empty()) FUZZ_CHECK(call.parameters.find(safe) != std::string::npos);
    if (!safe.empty() && call.parameters.empty()) FUZZ_CHECK(call.program.empty() || call.program == safe);
    // The split never leaves blanks at the ends of what it hands over.
    FUZZ_CHECK(call.parameters.empty() || (!IsBlank(call.parameters.front()) && !IsBlank(call.parameters.back())));

    // A raw target, "|" and quotes included, must not trip the splitter either.
    tavlora::BuildHandlerCall(env, command, address);
    return 0;
}
