#pragma once

#include <string>

typedef struct _UMockdevTestbed UMockdevTestbed;

namespace sim {

// Where umockdev's test bed keeps its files. umockdev makes its folder in the
// temporary folder ($TMPDIR, else /tmp) and a socket for each emulated node under
// it, at <folder>/ioctl/dev/bus/usb/001/NNN; such a path holds at most
// kSocketPathLimit characters. When $TMPDIR is too long for that, the folder goes
// into a private folder of this test bed's own under /tmp, removed again with it.
class TestbedFolder {
public:
    static constexpr std::size_t kSocketPathLimit = 106;

    TestbedFolder() = default;
    ~TestbedFolder();  // the private folder, when one was made (and is empty by then)
    TestbedFolder(const TestbedFolder&) = delete;
    TestbedFolder& operator=(const TestbedFolder&) = delete;

    // Makes umockdev's test bed and gives its folder. Null, with the reason, when
    // the sockets of its nodes would not fit there. Call it before other threads
    // start: it may set TMPDIR for the time of the call.
    UMockdevTestbed* makeTestbed(std::string& root, std::string& error);

private:
    std::string private_;
};

}  // namespace sim
