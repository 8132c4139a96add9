// What the test program's main found: the framed display, or why there is none.
#pragma once

#include <string>

namespace tavlora::testing {

struct TestDisplay {
    std::string problem;        // empty when the framed display runs
    bool missing_tool = false;  // the problem is only an uninstalled program
};

TestDisplay& TheTestDisplay();

}  // namespace tavlora::testing
