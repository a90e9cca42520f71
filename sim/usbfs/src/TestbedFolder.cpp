#include "TestbedFolder.h"

#include <cstdlib>
#include <optional>
#include <umockdev.h>
#include <unistd.h>

namespace sim {

namespace {

// What umockdev adds to the temporary folder for its own folder
// ("/umockdev.XXXXXX"), and to that for the socket of the node with the longest
// name.
constexpr std::size_t kOwnFolderLength = 16;
const std::string kLongestSocket = "/ioctl/dev/bus/usb/001/127";

bool socketsFit(std::size_t rootLength)
{
    return rootLength + kLongestSocket.size() <= TestbedFolder::kSocketPathLimit;
}

std::string temporaryFolder()
{
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

// Sets an environment variable for the life of the object, then puts it back.
class EnvironmentFor {
public:
    EnvironmentFor(const char* name, const std::string& value) : name_(name)
    {
        if (const char* before = std::getenv(name))
            before_ = before;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentFor()
    {
        if (before_)
            ::setenv(name_, before_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> before_;
};

}  // namespace

TestbedFolder::~TestbedFolder()
{
    if (!private_.empty())
        ::rmdir(private_.c_str());
}

UMockdevTestbed* TestbedFolder::makeTestbed(std::string& root, std::string& error)
{
    UMockdevTestbed* testbed = nullptr;
    if (socketsFit(temporaryFolder().size() + kOwnFolderLength)) {
        testbed = umockdev_testbed_new();
    } else {
        std::string pattern = "/tmp/r41-usbfs.XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr)
            private_ = pattern;
        const EnvironmentFor shortFolder("TMPDIR", private_.empty() ? temporaryFolder() : private_);
        testbed = umockdev_testbed_new();
    }
    gchar* made = umockdev_testbed_get_root_dir(testbed);
    root = made;
    g_free(made);
    if (socketsFit(root.size()))
        return testbed;
    error = "the emulated USB nodes' folder " + root + " is too long for their sockets (" +
            std::to_string(root.size() + kLongestSocket.size()) + " characters, at most " +
            std::to_string(kSocketPathLimit) + "): give TMPDIR a shorter folder";
    g_object_unref(testbed);
    return nullptr;
}

}  // namespace sim
