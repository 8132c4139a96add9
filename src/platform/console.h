// What the joiner takes from the system it runs on: its arguments, its
// standard error and how a closed pipe ends a write.
#pragma once

#include <string>
#include <vector>

namespace tavlora {

// The arguments after the program's name, as UTF-8. Windows hands a
// program's main() its arguments in the ANSI code page, which cannot hold
// every name; there they come from the UTF-16 command line instead.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Whether standard error is a terminal (the progress bar's default).
bool StandardErrorIsTerminal();

// Writing to a pipe whose reader has gone fails with an error instead of
// ending the program.
void IgnoreClosedPipes();

}  // namespace tavlora
