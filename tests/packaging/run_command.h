// Runs a program as a test step and keeps what it printed: posix_spawnp on
// Linux, CreateProcessW on Windows (where the test programs run under Wine).
#pragma once

#include <string>
#include <vector>

namespace tavlora::testing {

struct CommandResult {
    int status = -1;     // the exit status; -1 when it could not start or was killed
    std::string output;  // standard output; standard error goes to the test's log
};

// `argv[0]` is looked up in PATH (on Windows: a full path or a name in PATH).
CommandResult RunCommand(const std::vector<std::string>& argv);

}  // namespace tavlora::testing
