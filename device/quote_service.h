// The bundled quote service: zeb-quoted started beside the program for its
// lifetime, with the network map pointed at it.
#pragma once

#include <string>

namespace dev {

// Asks for <programDir>/zeb-quoted on a free loopback port; false, with
// the reason in why, when there is no such program. It is spawned shortly
// after the first frame is shown (or by an earlier quoteServer() call), and its port
// is read by the first quoteServer() call, so the first frame waits for
// neither; a failure then goes to the device log and requests fail.
bool startQuoteService(std::string* why = nullptr);
// Spawns the service asked for, if it is not yet running.
void spawnWantedQuoteService();
// Whether a service is asked for and not yet spawned.
bool quoteServiceWanted();
// How long the message loop lets the first frame show before it spawns.
constexpr int kQuoteServiceDelayMs = 50;
// The "host:port" the program's host names point at (config().quoteServer),
// once the bundled service, if one is starting, has reported its port.
const std::string& quoteServer();
// Stops the service started above, if any, and waits for it.
void stopQuoteService();

}  // namespace dev
