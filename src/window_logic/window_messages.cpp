/*
 * Posts both join notices under one message number, with lparam telling them apart.
 */
#include "window_logic/window_messages.h"

namespace tavlora {

void ProgressMessages::TileStarted(unsigned percent) { poster_.PostMessage(window_, UM_PROGRESS, percent, 0); }

void ProgressMessages::Saving() { poster_.PostMessage(window_, UM_PROGRESS, 0, 1); }

}  // namespace tavlora
