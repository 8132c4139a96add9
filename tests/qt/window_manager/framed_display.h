// A virtual X display of the test's own (Xvfb) with a window manager
// (openbox) on it, so that windows get a real frame the way users see them.
#pragma once

#include <string>

namespace tavlora::testing {

class FramedDisplay {
public:
    FramedDisplay() = default;
    FramedDisplay(const FramedDisplay&) = delete;
    FramedDisplay& operator=(const FramedDisplay&) = delete;
    // Stops the window manager, then the display.
    ~FramedDisplay();

    // Starts the display (`width` × `height`) and the window manager on it
    // and points DISPLAY at it. Returns an empty text when both run, else
    // why not; `missing_tool` tells whether that is only a program that is
    // not installed.
    std::string Start(int width, int height, bool& missing_tool);

private:
    int display_pid_ = -1;
    int window_manager_pid_ = -1;
};

}  // namespace tavlora::testing
