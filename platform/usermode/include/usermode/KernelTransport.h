#pragma once

#include "usermode/DeviceTransport.h"

namespace kernel {
class UserIo;
}

namespace usermode {

// Devices of a kernel stand-in running in this process: for tests of the driver
// and of code above the facade that want the real driver without a device host.
// "\\.\Quillon0" is opened as the kernel's link "\DosDevices\Quillon0".
// Requests go to the kernel with the facade's tags, so DeviceFile::cancel()
// cancels only the calling thread's requests.
class KernelTransport : public DeviceTransport {
public:
    explicit KernelTransport(kernel::UserIo& io) : io_(io) {}

    OpenOutcome open(std::string_view name, uint32_t access, uint32_t shareMode) override;

private:
    kernel::UserIo& io_;
};

}  // namespace usermode
