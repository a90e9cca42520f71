#pragma once

#include <string>
#include <string_view>

#include "usermode/DeviceFile.h"

namespace usermode {

// The identity of an open instrument device, read with the driver's descriptor
// requests: its USB serial-number string or, when it has none, its vendor,
// product and instance ("Vx2E41:Px0041:003"). False when the descriptors
// cannot be read.
bool queryDeviceIdentity(DeviceFile& device, int instance, std::u16string& identity);

// The device path of an instance under a link name: "\\.\Quillon3".
std::string devicePath(std::string_view linkName, int instance);

}  // namespace usermode
