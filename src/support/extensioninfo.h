// Finding the program that handles a file type, and opening web pages with it.
#pragma once

#include <functional>
#include <string>

namespace tavlora {

// Opens `address` (UTF-8) in the program that handles ".htm" files. Returns
// whether that program was started. Callers do not look at the result.
bool OpenWebPage(const std::string& address);

// How windows open pages; tests replace it with a recorder.
using PageOpener = std::function<bool(const std::string& address)>;

}  // namespace tavlora
