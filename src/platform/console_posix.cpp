/*
 * Answers the console questions with plain POSIX calls, passing the argument bytes on unchanged.
 */
#include <signal.h>
#include <unistd.h>

#include "platform/console.h"

namespace tavlora {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    // With argc 0, argv + 1 would lie beyond argv + argc.
    return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void IgnoreClosedPipes() { signal(SIGPIPE, SIG_IGN); }

}  // namespace tavlora
