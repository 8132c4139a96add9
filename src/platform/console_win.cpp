#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <io.h>

#include "platform/console.h"
#include "platform/wide_text.h"

namespace tavlora {

std::vector<std::string> ProgramArguments(int, char**) {
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> utf8;
    if (arguments == nullptr) return utf8;
    for (int i = 1; i < count; ++i) utf8.push_back(Utf8FromWide(arguments[i]));
    LocalFree(arguments);
    return utf8;
}

bool StandardErrorIsTerminal() { return _isatty(_fileno(stderr)) != 0; }

// Windows has no signal for a closed pipe: the write itself fails.
void IgnoreClosedPipes() {}

}  // namespace tavlora
