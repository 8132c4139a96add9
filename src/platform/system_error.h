// The system's own words for a failed call, for the causes in our errors.
#pragma once

#include <string>

namespace tavlora {

// The code of the last failed system call of this thread: errno on POSIX
// systems, GetLastError() on Windows. Read it before any other call.
unsigned long LastSystemError();

// The system's text for `code` (an errno value, or a Windows error or
// registry status), without line breaks or a closing full stop; "error N"
// when the system has no text for it.
std::string SystemErrorText(unsigned long code);

}  // namespace tavlora
