// A process that starts a join's output, writes half of it and waits to be
// ended from outside: the Windows tests end it while the output is
// unfinished and look at what it left.
//   output_writer_probe OUTPUT      prints "ready" once the bytes are written
#include <windows.h>

#include <cstdio>
#include <exception>

#include "platform/file_system.h"
#include "platform/wide_text.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fputs("usage: output_writer_probe OUTPUT\n", stderr);
        return 2;
    }
    try {
        const auto output = tavlora::RealFileSystem().CreateOutput(tavlora::Utf8FromWide(argv[1]));
        output->Write("the first half of a new pic", 27);
        std::puts("ready");
        std::fflush(stdout);
        Sleep(INFINITE);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
    return 1;
}
