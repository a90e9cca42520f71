// The USB bus driver answered directly: URBs sent to the physical device object
// of a simulated R41 below a pass-through function driver.

#include "kernel/Machine.h"
#include "kernel/Usb.h"
#include "kernel/Verifier.h"
#include "sim/ScriptedSource.h"
#include "sim/SimulatedR41.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <mutex>
#include <thread>

namespace {

PDEVICE_OBJECT lowerDevice = nullptr;
USBD_STATUS urbStatusAfterUnplug = USBD_STATUS_SUCCESS;

NTSTATUS sendUrb(PDEVICE_OBJECT device, PURB urb)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device, nullptr, 0, nullptr, 0, TRUE,
                                             &done, &status);
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    IoCallDriver(device, irp);
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return status.Status;
}

NTSTATUS passPnp(PDEVICE_OBJECT device, PIRP irp)
{
    PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_SURPRISE_REMOVAL) {
        URB urb{};
        urb.UrbHeader.Length = sizeof(URB_GET_CURRENT_FRAME_NUMBER);
        urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
        sendUrb(lower, &urb);  // the device has already left the bus
        urbStatusAfterUnplug = urb.UrbHeader.Status;
    }
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(device);
        lowerDevice = nullptr;
    }
    return status;
}

NTSTATUS passAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT device;
    const NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, 0, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    lowerDevice = IoAttachDeviceToDeviceStack(device, pdo);
    *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) = lowerDevice;
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS passEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = passPnp;
    driver->DriverExtension->AddDevice = passAddDevice;
    return STATUS_SUCCESS;
}

// An asynchronous transfer on its own request.
struct Transfer {
    URB urb{};
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64);
    PIRP irp = nullptr;
    KEVENT done{};

    static NTSTATUS finished(PDEVICE_OBJECT, PIRP, PVOID context)
    {
        KeSetEvent(&static_cast<Transfer*>(context)->done, 0, FALSE);
        return STATUS_MORE_PROCESSING_REQUIRED;
    }
    void submit(PDEVICE_OBJECT device, USBD_PIPE_HANDLE pipe, bool in, std::size_t length)
    {
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        auto& r = urb.UrbBulkOrInterruptTransfer;
        urb.UrbHeader.Length = sizeof r;
        urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        r.PipeHandle = pipe;
        r.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
        r.TransferBuffer = buffer.data();
        r.TransferBufferLength = static_cast<ULONG>(length);
        irp = IoAllocateIrp(device->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        IoSetCompletionRoutine(irp, finished, this, TRUE, TRUE, TRUE);
        IoCallDriver(device, irp);
    }
    bool wait(int ms)
    {
        LARGE_INTEGER timeout;
        timeout.QuadPart = -10000LL * ms;
        return KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
    }
    ~Transfer()
    {
        if (irp != nullptr)
            IoFreeIrp(irp);
    }
};

class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        kernel::Verifier::clearViolations();
        ASSERT_EQ(machine_.loadDriver(passEntry, u"\\Driver\\Pass"), STATUS_SUCCESS);
        device_ = std::make_shared<sim::SimulatedR41>(source_);
        ASSERT_EQ(machine_.plug(1, device_), STATUS_SUCCESS);
        ASSERT_NE(lowerDevice, nullptr);
        selectConfiguration();
    }
    void TearDown() override
    {
        machine_.shutdown();
        EXPECT_THAT(kernel::Verifier::violations(), ::testing::IsEmpty());
    }

    void selectConfiguration()
    {
        config_ = device_->configurationDescriptor();
        const std::size_t size = UrbSelectConfigurationHeaderSize() + UsbdInterfaceInformationSize(4);
        select_.assign(size, 0);
        auto* urb = reinterpret_cast<PURB>(select_.data());
        urb->UrbHeader.Length = static_cast<USHORT>(size);
        urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        urb->UrbSelectConfiguration.ConfigurationDescriptor =
            reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(config_.data());
        urb->UrbSelectConfiguration.Interface.Length = static_cast<USHORT>(UsbdInterfaceInformationSize(4));
        ASSERT_EQ(sendUrb(lowerDevice, urb), STATUS_SUCCESS);
        interface_ = &urb->UrbSelectConfiguration.Interface;
    }
    USBD_PIPE_HANDLE pipe(int i) const { return interface_->Pipes[i].PipeHandle; }

    kernel::Machine machine_;
    std::shared_ptr<sim::ScriptedSource> source_ = std::make_shared<sim::ScriptedSource>();
    std::shared_ptr<sim::SimulatedR41> device_;
    std::vector<std::uint8_t> config_;
    std::vector<std::uint8_t> select_;
    USBD_INTERFACE_INFORMATION* interface_ = nullptr;
};

TEST_F(UsbBusTest, SelectConfigurationDescribesEveryPipe)
{
    ASSERT_EQ(interface_->NumberOfPipes, 4u);
    const UCHAR addresses[] = {0x01, 0x81, 0x02, 0x82};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(interface_->Pipes[i].EndpointAddress, addresses[i]);
        EXPECT_EQ(interface_->Pipes[i].PipeType, UsbdPipeTypeBulk);
        EXPECT_EQ(interface_->Pipes[i].MaximumPacketSize, 64);
        EXPECT_NE(interface_->Pipes[i].PipeHandle, nullptr);
    }
}

TEST_F(UsbBusTest, AnInTransferWaitsForDataAndEndsShort)
{
    Transfer t;
    t.submit(lowerDevice, pipe(1), true, 64);
    EXPECT_FALSE(t.wait(20));
    source_->send(1, "abc");
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_SUCCESS);
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(t.urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 3u);
    EXPECT_EQ(std::string(t.buffer.begin(), t.buffer.begin() + 3), "abc");
}

TEST_F(UsbBusTest, CancelEndsAPendingTransfer)
{
    Transfer t;
    t.submit(lowerDevice, pipe(1), true, 64);
    EXPECT_FALSE(t.wait(20));
    EXPECT_EQ(IoCancelIrp(t.irp), TRUE);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_CANCELED);
}

TEST_F(UsbBusTest, AStallIsReportedUntilTheHaltIsCleared)
{
    device_->stallEndpoint(0);
    Transfer stalled;
    stalled.submit(lowerDevice, pipe(0), false, 4);
    ASSERT_TRUE(stalled.wait(5000));
    EXPECT_EQ(stalled.urb.UrbHeader.Status, USBD_STATUS_STALL_PID);
    EXPECT_FALSE(NT_SUCCESS(stalled.irp->IoStatus.Status));

    URB clear{};
    clear.UrbHeader.Length = sizeof(URB_CONTROL_FEATURE_REQUEST);
    clear.UrbHeader.Function = URB_FUNCTION_CLEAR_FEATURE_TO_ENDPOINT;
    clear.UrbControlFeatureRequest.FeatureSelector = USB_FEATURE_ENDPOINT_STALL;
    clear.UrbControlFeatureRequest.Index = 0x01;
    EXPECT_EQ(sendUrb(lowerDevice, &clear), STATUS_SUCCESS);

    Transfer accepted;
    accepted.submit(lowerDevice, pipe(0), false, 4);
    ASSERT_TRUE(accepted.wait(5000));
    EXPECT_EQ(accepted.urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(accepted.urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 4u);
}

TEST_F(UsbBusTest, TheFrameNumberAdvances)
{
    URB urb{};
    urb.UrbHeader.Length = sizeof(URB_GET_CURRENT_FRAME_NUMBER);
    urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    ASSERT_EQ(sendUrb(lowerDevice, &urb), STATUS_SUCCESS);
    const ULONG first = urb.UrbGetCurrentFrameNumber.FrameNumber;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sendUrb(lowerDevice, &urb), STATUS_SUCCESS);
    EXPECT_GT(urb.UrbGetCurrentFrameNumber.FrameNumber, first);
}

TEST_F(UsbBusTest, AnUnknownPipeHandleIsRefused)
{
    Transfer t;
    t.submit(lowerDevice, reinterpret_cast<USBD_PIPE_HANDLE>(std::uintptr_t{0x1234}), true, 8);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_INVALID_PIPE_HANDLE);
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_INVALID_PARAMETER);
}

TEST_F(UsbBusTest, AnUnplugFailsPendingAndNewTransfers)
{
    Transfer t;
    t.submit(lowerDevice, pipe(1), true, 64);
    EXPECT_FALSE(t.wait(20));
    urbStatusAfterUnplug = USBD_STATUS_SUCCESS;
    machine_.unplug(1);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_DEVICE_GONE);
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(urbStatusAfterUnplug, USBD_STATUS_DEVICE_GONE);
    EXPECT_FALSE(source_->isAttached());
}

// A device that leaves the bus when the test says so, counting its attachments.
class LeavingDevice final : public kernel::usb::DeviceModel {
public:
    void attached(kernel::usb::HostPort& port) override
    {
        std::lock_guard lock(mutex_);
        port_ = &port;
        ++attachments_;
    }
    void detached() override
    {
        std::lock_guard lock(mutex_);
        port_ = nullptr;
    }
    kernel::usb::Answer control(const kernel::usb::SetupPacket&, std::span<const std::uint8_t>) override
    {
        return {kernel::usb::Handshake::Stall, {}, -1};
    }
    kernel::usb::Answer bulkIn(int, std::size_t) override { return {kernel::usb::Handshake::Nak, {}, -1}; }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t>) override { return {}; }
    void resetEndpoint(int) override {}

    void leave(int delayMs)
    {
        std::lock_guard lock(mutex_);
        port_->reenumerate(delayMs);
    }
    int attachments() const
    {
        std::lock_guard lock(mutex_);
        return attachments_;
    }

private:
    mutable std::mutex mutex_;
    kernel::usb::HostPort* port_ = nullptr;
    int attachments_ = 0;
};

bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// A device comes back at its port after every re-enumeration it asks for; one
// unplugged while it is away stays out.
TEST_F(UsbBusTest, AReenumeratedDeviceComesBackEachTimeUnlessUnpluggedMeanwhile)
{
    auto device = std::make_shared<LeavingDevice>();
    ASSERT_EQ(machine_.plug(2, device), STATUS_SUCCESS);
    const auto pluggedAtTwo = [&] { return machine_.pluggedPorts() == std::vector<int>{1, 2}; };
    for (int round = 1; round <= 3; ++round) {
        device->leave(20);
        ASSERT_TRUE(waitFor([&] { return device->attachments() == round + 1 && pluggedAtTwo(); })) << round;
    }

    device->leave(200);
    ASSERT_TRUE(waitFor([&] { return !pluggedAtTwo(); }));
    machine_.unplug(2);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(device->attachments(), 4);
    EXPECT_EQ(machine_.pluggedPorts(), std::vector<int>{1});
}

}  // namespace
