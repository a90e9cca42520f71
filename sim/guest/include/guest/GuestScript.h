#pragma once
// The script a guest runs as its first process: the sanitizers' options and the
// test trees of this process, udev started (so libusb's hot-plug events come as on
// a desktop), the command, its exit status on the console, and power off.

#include <string>
#include <vector>

namespace guest {

std::string guestScript(const std::vector<std::string>& command);

}  // namespace guest
