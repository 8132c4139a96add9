// The Windows registry, environment and shell behind the lookup's
// interfaces (Windows builds only); OpenWebPage uses them, and the tests
// run the lookup against them.
#pragma once

#include "support/extensioninfo.h"

namespace tavlora {

const Registry& WindowsRegistry();
const Environment& WindowsEnvironment();
Shell& WindowsShell();

}  // namespace tavlora
