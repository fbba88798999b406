// The bundled quote service: zeb-quoted started beside the program for its
// lifetime, with the network map pointed at it.
#pragma once

#include <string>

namespace dev {

// Starts <programDir>/zeb-quoted on a free loopback port. False when it
// cannot be started; nothing is left running then. Its port is read by the
// first quoteServer() call.
bool startQuoteService();
// The "host:port" the program's host names point at (config().quoteServer),
// once the bundled service, if one is starting, has reported its port.
const std::string& quoteServer();
// Stops the service started above, if any, and waits for it.
void stopQuoteService();

}  // namespace dev
