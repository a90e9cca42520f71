#pragma once
// Where the USB layer says what went wrong with a device (a refused descriptor, a
// node that cannot be opened, a transfer cut). By default each message is one line
// on standard error; a host program or a test can take them instead.

#include <functional>
#include <string>

namespace hostusb {

using MessageSink = std::function<void(const std::string& message)>;

// Sets where messages go (an empty sink: standard error) and returns the one before.
MessageSink setMessageSink(MessageSink sink);

// Says one thing about a device; safe from any thread.
void report(const std::string& message);

}  // namespace hostusb
