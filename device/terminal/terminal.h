// The terminal backend: shows the device's screen in the user's terminal
// and delivers its keys, mouse taps and resizes.
#pragma once

#include "core.h"

#include <memory>
#include <string>

namespace dev {

// Takes over the controlling terminal (standard input and output when both
// are terminals, else /dev/tty). Returns null when there is no usable
// terminal; the terminal is given back when the backend is destroyed, at
// exit and on a fatal or terminating signal.
std::unique_ptr<Backend> makeTerminalBackend();

// Whether the terminal that makeTerminalBackend would take can show the
// screen: a known type that moves the cursor to any cell. Touches nothing
// on the terminal; false with the reason in why.
bool terminalCanShowScreen(std::string& why);

}  // namespace dev
