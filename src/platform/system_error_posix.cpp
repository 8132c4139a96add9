#include <cerrno>
#include <cstring>

#include "platform/system_error.h"

namespace tavlora {

unsigned long LastSystemError() { return static_cast<unsigned long>(errno); }

std::string SystemErrorText(unsigned long code) {
    // strerror may share its buffer between threads; the GNU strerror_r
    // returns either its own text or ours.
    char buffer[256] = {};
    const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
    if (text == nullptr || *text == '\0') return "error " + std::to_string(code);
    return text;
}

}  // namespace tavlora
