#include "support/extensioninfo.h"

namespace tavlora {

// Placeholder until the browser lookup lands: opens nothing.
bool OpenWebPage(const std::string&) { return false; }

}  // namespace tavlora
