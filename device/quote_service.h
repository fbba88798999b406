// The bundled quote service: zeb-quoted started beside the program for its
// lifetime, with the network map pointed at it.
#pragma once

#include <string>

namespace dev {

// Starts <programDir>/zeb-quoted on a free loopback port and sets
// config().quoteServer to "127.0.0.1:PORT". False when it cannot be
// started or does not report its port in time, with the reason in why;
// nothing is left running then.
bool startQuoteService(std::string* why = nullptr);
// Stops the service started above, if any, and waits for it.
void stopQuoteService();

}  // namespace dev
