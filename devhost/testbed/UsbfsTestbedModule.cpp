// The module of emulated usbfs nodes the device host loads for --via-usbfs: its
// test bed is sim/usbfs's, whose nodes libumockdev-preload shows the process.

#include "devhost/EmulatedUsb.h"
#include "sim/UmockdevPreload.h"
#include "sim/UsbfsTestbed.h"

namespace {

class UsbfsTestbedNodes final : public devhost::EmulatedUsb {
public:
    // The test bed reports a failure to come up through `error`, and the caller checks it
    // afterwards with ready().
    explicit UsbfsTestbedNodes(std::string* error) : testbed_(error) {}

    bool ready() const { return testbed_.ready(); }

    int bus() const override { return sim::UsbfsTestbed::kBus; }

    Node plug(std::shared_ptr<kernel::usb::DeviceModel> model, bool denyAccess) override
    {
        sim::UsbfsTestbed::PlugOptions options;
        options.denyAccess = denyAccess;
        // The access flag goes in through the test bed's plug options, and the resulting port,
        // address and device node are copied into the host's own Node.
        const sim::UsbfsTestbed::Node node = testbed_.plug(std::move(model), options);
        return Node{node.port, node.address, node.devnode};
    }

    void unplug(int port) override { testbed_.unplug(port); }

private:
    sim::UsbfsTestbed testbed_;
};

devhost::EmulatedUsb* create(std::string* error)
{
    auto nodes = std::make_unique<UsbfsTestbedNodes>(error);
    // The caller takes ownership only when the nodes are ready; otherwise the unique_ptr destroys
    // them and nullptr comes back, with whatever the test bed wrote to `error`.
    return nodes->ready() ? nodes.release() : nullptr;
}

// Static storage keeps this entry alive, so the pointer returned below stays valid for the
// process's whole run.
const devhost::EmulatedUsbEntry kEntry{sim::umockdevPreloadActive, sim::restartWithUmockdevPreload, create};

}  // namespace

// C linkage and default visibility let the symbol be looked up by its plain, unmangled name.
extern "C" __attribute__((visibility("default"))) const devhost::EmulatedUsbEntry* r41_emulated_usb_entry()
{
    return &kEntry;
}
