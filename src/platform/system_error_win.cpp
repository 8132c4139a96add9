/*
 * Reads the calling thread's last error code and turns a code into UTF-8 text, falling back to the
 * number.
 */
#include <windows.h>

#include "platform/system_error.h"
#include "platform/wide_text.h"

namespace tavlora {

unsigned long LastSystemError() { return GetLastError(); }

std::string SystemErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence
    // the cast and the LocalFree below.
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length != 0 ? Utf8FromWide({buffer, length}) : std::string();
    if (buffer != nullptr) LocalFree(buffer);
    // The system's messages end in a full stop and a line break.
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ' || text.back() == '.'))
        text.pop_back();
    return text.empty() ? "error " + std::to_string(code) : text;
}

}  // namespace tavlora
