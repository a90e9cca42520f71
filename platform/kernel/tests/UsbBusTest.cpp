// The USB bus driver answered directly: URBs sent to the physical device object
// of a simulated R41 below a pass-through function driver.

#include "Gate.h"
#include "IsochronousDevice.h"
#include "kernel/Machine.h"
#include "kernel/Usb.h"
#include "kernel/Verifier.h"
#include "sim/ScriptedSource.h"
#include "sim/SimulatedR41.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <future>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// The device the pass driver attached itself above, written by passAddDevice and cleared when the
// remove request has passed through. Tests send their URBs straight to it, because the pass driver
// registers no handler for internal device control.
PDEVICE_OBJECT lowerDevice = nullptr;
// Written by passPnp from the frame-number URB it sends during a surprise removal. The unplug test
// resets it to success first, so that only that unplug's probe can make it read
// USBD_STATUS_DEVICE_GONE.
USBD_STATUS urbStatusAfterUnplug = USBD_STATUS_SUCCESS;
// Runs while the pass driver handles a surprise removal (the device has left the bus).
std::function<void(PDEVICE_OBJECT lower)> duringSurpriseRemoval;
// The IRQL at which the latest power request completed through the pass driver, as powerDone
// records it. It is atomic because completion can run on a thread other than the test's.
std::atomic<KIRQL> powerCompletionIrql{PASSIVE_LEVEL};

// Sends one URB synchronously and returns the IRP's status; the URB's own status is left in its
// header for the caller. It blocks until completion, so requests meant to stay pending use
// Transfer instead.
NTSTATUS sendUrb(PDEVICE_OBJECT device, PURB urb)
{
    KEVENT done;
    KeInitializeEvent(&done, NotificationEvent, FALSE);
    IO_STATUS_BLOCK status{};
    // Passing TRUE for the internal flag gives an IRP_MJ_INTERNAL_DEVICE_CONTROL request. The I/O
    // manager fills status and signals done when the IRP completes.
    PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, device, nullptr, 0, nullptr, 0, TRUE,
                                             &done, &status);
    // The bus reads the URB from Argument1 of the stack location it will receive, which is the
    // next one from here.
    IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = urb;
    IoCallDriver(device, irp);
    // The wait happens whether or not IoCallDriver returned pending, and status is read only
    // afterwards, once the I/O manager has filled it.
    KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
    return status.Status;
}

// Passes every PnP request unchanged to the device below. On a surprise removal it first probes
// the bus and runs the test hook. On a remove it detaches and deletes itself only after the
// request has gone down.
NTSTATUS passPnp(PDEVICE_OBJECT device, PIRP irp)
{
    // The device extension holds nothing but the lower device pointer, which passAddDevice stores.
    PDEVICE_OBJECT lower = *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension);
    // The minor code is read before the request is passed on, because the IRP is not touched again
    // once IoCallDriver has it.
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    if (minor == IRP_MN_SURPRISE_REMOVAL) {
        // The frame-number request needs no pipe, so it shows how the bus answers once the device
        // has left. AnUnplugFailsPendingAndNewTransfers expects USBD_STATUS_DEVICE_GONE here.
        URB urb{};
        urb.UrbHeader.Length = sizeof(URB_GET_CURRENT_FRAME_NUMBER);
        urb.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
        sendUrb(lower, &urb);  // the device has already left the bus
        urbStatusAfterUnplug = urb.UrbHeader.Status;
        // This lets a test act at the moment of departure. The DeviceGoneWhenItIsSubmitted case
        // submits a transfer from here, and its test clears the hook afterwards.
        if (duringSurpriseRemoval)
            duringSurpriseRemoval(lower);
    }
    // Skipping reuses this stack location for the lower driver, so no completion routine of this
    // driver runs for PnP requests.
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    // The lower driver must see the remove while it is still attached. Only after that is the
    // stack taken apart, and lowerDevice is nulled so that nothing reaches the detached device.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(device);
        lowerDevice = nullptr;
    }
    return status;
}

// The completion routine for every power request that passPower forwards. It records the IRQL so
// that PowerFaultsRefuseDelayOrCompleteAtDispatchLevel can tell a dispatch-level completion from a
// passive one.
NTSTATUS powerDone(PDEVICE_OBJECT, PIRP irp, PVOID)
{
    powerCompletionIrql = KeGetCurrentIrql();
    // A completion routine that returns anything but STATUS_MORE_PROCESSING_REQUIRED must carry
    // the pending mark up the stack when the lower driver pended the request.
    if (irp->PendingReturned)
        IoMarkIrpPending(irp);
    // This lets the power manager send the next power request for the device now that this one is
    // done.
    PoStartNextPowerIrp(irp);
    // Returning STATUS_SUCCESS lets the completion go on up to the requester's callback.
    return STATUS_SUCCESS;
}

NTSTATUS passPower(PDEVICE_OBJECT device, PIRP irp)
{
    // The stack location is copied rather than skipped because this driver sets a completion
    // routine on the next location.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The routine runs on success, on error and on cancel, so every power completion is recorded.
    IoSetCompletionRoutine(irp, powerDone, nullptr, TRUE, TRUE, TRUE);
    // Power requests go down through PoCallDriver to the device held in the extension.
    return PoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
}

// Creates an unnamed device whose extension is one pointer, attaches it above the physical device
// object and stores the returned lower device both in the extension and in lowerDevice.
NTSTATUS passAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT device;
    // The extension size of one PDEVICE_OBJECT matches the single pointer that passPnp and
    // passPower read back.
    const NTSTATUS status = IoCreateDevice(driver, sizeof(PDEVICE_OBJECT), nullptr, 0, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    lowerDevice = IoAttachDeviceToDeviceStack(device, pdo);
    *static_cast<PDEVICE_OBJECT*>(device->DeviceExtension) = lowerDevice;
    // Until this flag is cleared, the I/O manager does not send requests to the new device.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

// Loaded as \Driver\Pass by SetUp. Only PnP and power dispatch and AddDevice are set, so URBs
// never go through this driver; tests address the bus below directly.
NTSTATUS passEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = passPnp;
    driver->MajorFunction[IRP_MJ_POWER] = passPower;
    driver->DriverExtension->AddDevice = passAddDevice;
    return STATUS_SUCCESS;
}

// An asynchronous transfer on its own request.
struct Transfer {
    // The URB is a member, so it lives as long as the Transfer. The bus writes its status and the
    // count of bytes moved back into it.
    URB urb{};
    // 64 bytes covers the largest length any test submits.
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(64);
    // Allocated by submit and freed by the destructor. Because completion returns
    // STATUS_MORE_PROCESSING_REQUIRED by default, the test can still read IoStatus after the
    // request ends.
    PIRP irp = nullptr;
    KEVENT done{};

    // Counts calls of the completion routine; the departure test requires exactly one.
    std::atomic<int> completions{0};
    // What the completion routine returns: by default the request stays the
    // test's to look at; STATUS_SUCCESS lets its completion run to the end, so
    // that the verifier sees any completion after it.
    NTSTATUS afterCompletion = STATUS_MORE_PROCESSING_REQUIRED;

    // afterCompletion is read before the event is set, because once done is set the waiting test
    // may destroy the Transfer.
    static NTSTATUS finished(PDEVICE_OBJECT, PIRP, PVOID context)
    {
        auto* transfer = static_cast<Transfer*>(context);
        ++transfer->completions;
        const NTSTATUS after = transfer->afterCompletion;
        KeSetEvent(&transfer->done, 0, FALSE);  // the waiter may let go of the transfer
        return after;
    }
    // cancelledFirst: the request is marked cancelled before it reaches the bus.
    void submit(PDEVICE_OBJECT device, USBD_PIPE_HANDLE pipe, bool in, std::size_t length, bool cancelledFirst = false)
    {
        // Builds a bulk or interrupt URB over buffer and allocates an IRP with no location for
        // this code. It sets the next location up by hand as an internal device control request
        // carrying the URB, then sends it without waiting; the caller uses wait to learn of
        // completion.
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        auto& r = urb.UrbBulkOrInterruptTransfer;
        urb.UrbHeader.Length = sizeof r;
        urb.UrbHeader.Function = URB_FUNCTION_BULK_OR_INTERRUPT_TRANSFER;
        r.PipeHandle = pipe;
        // Both directions allow a short transfer, so a 64-byte read ends as soon as the device
        // sends, for example, 3 bytes.
        r.TransferFlags = in ? USBD_TRANSFER_DIRECTION_IN | USBD_SHORT_TRANSFER_OK : USBD_SHORT_TRANSFER_OK;
        r.TransferBuffer = buffer.data();
        // The length must not exceed the 64-byte buffer. On completion the bus overwrites this
        // field with the count moved, which is 0 when the transfer failed.
        r.TransferBufferLength = static_cast<ULONG>(length);
        // The stack size is taken from the target device and no quota is charged. The completion
        // routine therefore goes on the next location, the one the bus receives.
        irp = IoAllocateIrp(device->StackSize, FALSE);
        PIO_STACK_LOCATION next = IoGetNextIrpStackLocation(irp);
        next->MajorFunction = IRP_MJ_INTERNAL_DEVICE_CONTROL;
        next->Parameters.DeviceIoControl.IoControlCode = IOCTL_INTERNAL_USB_SUBMIT_URB;
        next->Parameters.Others.Argument1 = &urb;
        IoSetCompletionRoutine(irp, finished, this, TRUE, TRUE, TRUE);
        // Setting the Cancel flag directly marks the request as cancelled before the bus ever sees
        // it, without any cancel routine being called.
        if (cancelledFirst)
            irp->Cancel.store(TRUE);
        // The return value is ignored; completion is observed only through done and finished.
        IoCallDriver(device, irp);
    }
    bool wait(int ms)
    {
        LARGE_INTEGER timeout;
        // A negative value is a relative time in 100-nanosecond units, so 20 ms becomes -200000.
        // wait(0) only polls whether completion has already happened.
        timeout.QuadPart = -10000LL * ms;
        // Only STATUS_SUCCESS counts as signalled, so a timeout returns false.
        return KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, &timeout) == STATUS_SUCCESS;
    }
    ~Transfer()
    {
        // The IRP is freed here, so a Transfer is destroyed only after its request has completed;
        // every test waits for that first.
        if (irp != nullptr)
            IoFreeIrp(irp);
    }
};

// Each test loads the pass driver, plugs a device on port 1 through the overridable plugDevice and
// selects its configuration. TearDown shuts the machine down and then requires that the verifier
// found nothing.
class UsbBusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Verifier violations are kept statically across tests, so they are cleared before this
        // test starts.
        kernel::Verifier::clearViolations();
        ASSERT_EQ(machine_.loadDriver(passEntry, u"\\Driver\\Pass"), STATUS_SUCCESS);
        // lowerDevice is set inside the plug, by the pass driver's AddDevice, which the next
        // assertion checks.
        plugDevice();
        ASSERT_NE(lowerDevice, nullptr);
        // This relies on plugDevice having filled config_ with the plugged device's configuration
        // descriptor.
        selectConfiguration();
    }
    virtual void plugDevice()
    {
        // The simulated R41 reads from source_, so a test delivers IN data with source_->send.
        device_ = std::make_shared<sim::SimulatedR41>(source_);
        ASSERT_EQ(machine_.plug(1, device_), STATUS_SUCCESS);
        config_ = device_->configurationDescriptor();
    }
    void TearDown() override
    {
        // Shutting down before the check means violations raised during removal and shut-down are
        // counted too.
        machine_.shutdown();
        EXPECT_THAT(kernel::Verifier::violations(), ::testing::IsEmpty());
    }

    // Builds a select-configuration URB in select_ with room for one interface of four pipes and
    // sends it synchronously. The bus fills the pipe information in place, so interface_ points
    // into select_ and stays valid while select_ is left unchanged.
    void selectConfiguration()
    {
        // The size is the header plus the information for one interface with four pipes.
        const std::size_t size = UrbSelectConfigurationHeaderSize() + UsbdInterfaceInformationSize(4);
        select_.assign(size, 0);
        auto* urb = reinterpret_cast<PURB>(select_.data());
        urb->UrbHeader.Length = static_cast<USHORT>(size);
        urb->UrbHeader.Function = URB_FUNCTION_SELECT_CONFIGURATION;
        // The URB refers into config_, so config_ must stay unchanged while the URB is in use.
        urb->UrbSelectConfiguration.ConfigurationDescriptor =
            reinterpret_cast<const USB_CONFIGURATION_DESCRIPTOR*>(config_.data());
        urb->UrbSelectConfiguration.Interface.Length = static_cast<USHORT>(UsbdInterfaceInformationSize(4));
        ASSERT_EQ(sendUrb(lowerDevice, urb), STATUS_SUCCESS);
        interface_ = &urb->UrbSelectConfiguration.Interface;
    }
    // Pipes follow the order the bus reported. For the R41, index 0 is OUT 0x01, 1 is IN 0x81, 2
    // is 0x02 and 3 is 0x82.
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
    // The 20 ms wait proves the read stays pending with no data. Then three bytes are sent, and
    // with short transfers allowed the read completes with length 3.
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
    // The read is first shown to be pending. Cancelling it must complete it with both the NT
    // status and the URB status set to cancelled.
    Transfer t;
    t.submit(lowerDevice, pipe(1), true, 64);
    EXPECT_FALSE(t.wait(20));
    EXPECT_EQ(IoCancelIrp(t.irp), TRUE);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_CANCELED);
}

// A simulated R41 whose answers a test device may look at or hold: every call
// goes on to the instrument.
class SimulatedR41Between : public kernel::usb::DeviceModel {
public:
    // Passes every DeviceModel call through to the wrapped simulated R41, so a subclass can
    // override one call to watch or hold it while the instrument still answers.
    explicit SimulatedR41Between(std::shared_ptr<sim::SimulatedR41> inner) : inner_(std::move(inner)) {}
    void attached(kernel::usb::HostPort& port) override { inner_->attached(port); }
    void detached() override { inner_->detached(); }
    kernel::usb::Answer control(const kernel::usb::SetupPacket& setup, std::span<const std::uint8_t> out) override
    {
        return inner_->control(setup, out);
    }
    kernel::usb::Answer bulkIn(int endpoint, std::size_t length) override { return inner_->bulkIn(endpoint, length); }
    kernel::usb::Answer bulkOut(int endpoint, std::span<const std::uint8_t> data) override
    {
        return inner_->bulkOut(endpoint, data);
    }
    void resetEndpoint(int endpoint) override { inner_->resetEndpoint(endpoint); }

private:
    std::shared_ptr<sim::SimulatedR41> inner_;
};

// A device that hears of each transfer the host gave up after the device had
// answered it Nak.
class CancelRecordingDevice final : public SimulatedR41Between {
public:
    using SimulatedR41Between::SimulatedR41Between;
    kernel::usb::Answer bulkOut(int endpoint, std::span<const std::uint8_t> data) override
    {
        // Counts every OUT answer the bus asks for, including repeats after a Nak. The tests poll
        // this count to know that the device has answered.
        ++asked;
        return SimulatedR41Between::bulkOut(endpoint, data);
    }
    // Records the endpoint address for each notice that a transfer was given up after a Nak.
    void transferCancelled(int endpoint) override { cancelled.push_back(endpoint); }
    void pipeAborted(int endpoint) override { aborted.push_back(endpoint); }

    // Atomic because the test polls it while the bus thread increments it.
    std::atomic<int> asked{0};
    std::vector<int> cancelled;
    std::vector<int> aborted;
};

class CancelTellsTheDeviceTest : public UsbBusTest {
protected:
    void plugDevice() override
    {
        device_ = std::make_shared<sim::SimulatedR41>(source_);
        // The recorder is what gets plugged, so every bus call passes through it. The descriptor
        // still comes from the inner device.
        device_->setDelays(0, 60000);  // OUT data is taken a minute late: Nak until then
        recorder_ = std::make_shared<CancelRecordingDevice>(device_);
        ASSERT_EQ(machine_.plug(1, recorder_), STATUS_SUCCESS);
        config_ = device_->configurationDescriptor();
    }
    std::shared_ptr<CancelRecordingDevice> recorder_;
};

TEST_F(CancelTellsTheDeviceTest, AGivenUpOutTransferIsToldToTheDeviceThatHadAnsweredIt)
{
    // The loop yields until the device has been asked at least once, which with the delayed OUT
    // means it has answered Nak. Only then does the cancel come, and the device must hear of it
    // for endpoint 0x01, the address of pipe(0).
    Transfer t;
    t.submit(lowerDevice, pipe(0), false, 5);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (recorder_->asked == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(recorder_->asked.load(), 0);
    EXPECT_EQ(IoCancelIrp(t.irp), TRUE);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(recorder_->cancelled, std::vector<int>{0x01});
}

// A pipe's abort ends every transfer queued on it before it returns (the device
// hears of the one it had answered Nak), then tells the device; the other pipes'
// transfers go on.
TEST_F(CancelTellsTheDeviceTest, AnAbortEndsEveryTransferOnThePipeAndThenTellsTheDevice)
{
    // atTheDevice is the first on pipe 0 and is the one the device answers Nak. queued waits
    // behind it on the same pipe, and elsewhere is a read on pipe 1 that the abort must not touch.
    Transfer atTheDevice, queued, elsewhere;
    atTheDevice.submit(lowerDevice, pipe(0), false, 5);
    queued.submit(lowerDevice, pipe(0), false, 5);
    elsewhere.submit(lowerDevice, pipe(1), true, 64);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (recorder_->asked == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    ASSERT_GT(recorder_->asked.load(), 0);

    URB abort{};
    abort.UrbHeader.Length = sizeof(URB_PIPE_REQUEST);
    abort.UrbHeader.Function = URB_FUNCTION_ABORT_PIPE;
    abort.UrbPipeRequest.PipeHandle = pipe(0);
    // The abort is sent synchronously, so everything checked next must already be true when it
    // returns.
    EXPECT_EQ(sendUrb(lowerDevice, &abort), STATUS_SUCCESS);
    for (Transfer* t : {&atTheDevice, &queued}) {
        // A zero timeout only polls, so each transfer's event must already be set.
        ASSERT_TRUE(t->wait(0)) << "ended before the abort returned";
        EXPECT_EQ(t->urb.UrbHeader.Status, USBD_STATUS_CANCELED);
        EXPECT_EQ(t->irp->IoStatus.Status, STATUS_CANCELLED);
    }
    // Only one cancel notice is expected, because the queued transfer never reached the device.
    EXPECT_EQ(recorder_->cancelled, std::vector<int>{0x01});
    EXPECT_EQ(recorder_->aborted, std::vector<int>{0x01});

    // The read on pipe 1 still pends after the abort and completes normally once data arrives.
    EXPECT_FALSE(elsewhere.wait(20));
    source_->send(1, "on");
    ASSERT_TRUE(elsewhere.wait(5000));
    EXPECT_EQ(elsewhere.urb.UrbHeader.Status, USBD_STATUS_SUCCESS);
}

// A device that holds the bus inside its answer to the first IN transfer (a
// Nak, once the gate opens), and inside the news that the transfer was given
// up until the device has left the bus: so a cancel comes while the bus thread
// is in the device, and the device's departure while the bus thread, the bus
// lock dropped, tells the device of that cancel.
class DepartureWhileToldOfACancel final : public SimulatedR41Between {
public:
    using SimulatedR41Between::SimulatedR41Between;
    kernel::usb::Answer bulkIn(int endpoint, std::size_t length) override
    {
        // The exchange lets only the first call pass through the gate, holding the bus thread
        // there until the test opens it. Later calls answer directly.
        if (!answered_.exchange(true))
            inTheAnswer.pass();
        return SimulatedR41Between::bulkIn(endpoint, length);
    }
    // Told while the bus lock is dropped: waits until the device has left the
    // bus, which the frame number's failure shows (the bus marks a port gone
    // in the same step as it takes what a departure fails).
    void transferCancelled(int) override
    {
        // Only the first notice is held; any later notice returns at once.
        if (told_.exchange(true))
            return;
        // This releases the test to unplug or shut down while the bus thread is still here.
        toldOfTheCancel.set_value();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // The loop polls the frame number on pdo from the bus thread, giving up after 5 s. It ends
        // once a reply shows USBD_STATUS_DEVICE_GONE.
        while (!sawDeparture && std::chrono::steady_clock::now() < deadline) {
            URB frame{};
            frame.UrbHeader.Length = sizeof(URB_GET_CURRENT_FRAME_NUMBER);
            frame.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
            sendUrb(pdo, &frame);
            sawDeparture = frame.UrbHeader.Status == USBD_STATUS_DEVICE_GONE;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // Set by the fixture right after plugging, when lowerDevice points at the new device.
    PDEVICE_OBJECT pdo = nullptr;
    kernel_test::Gate inTheAnswer{false};
    std::promise<void> toldOfTheCancel;
    std::atomic<bool> sawDeparture{false};

private:
    std::atomic<bool> answered_{false};
    std::atomic<bool> told_{false};
};

enum class Departure { Unplug, Shutdown };

class DepartureWhileToldOfACancelTest : public UsbBusTest, public ::testing::WithParamInterface<Departure> {
protected:
    void plugDevice() override
    {
        device_ = std::make_shared<sim::SimulatedR41>(source_);
        holding_ = std::make_shared<DepartureWhileToldOfACancel>(device_);
        ASSERT_EQ(machine_.plug(1, holding_), STATUS_SUCCESS);
        // Assigned after plug because lowerDevice is only set during plugging.
        holding_->pdo = lowerDevice;
        config_ = device_->configurationDescriptor();
    }
    std::shared_ptr<DepartureWhileToldOfACancel> holding_;
};

// A transfer the bus thread is working on is completed by that thread alone,
// once: a departure of the device (an unplug, or the machine's shut-down)
// while the bus thread tells the device of the transfer's cancel leaves it to
// the bus thread, which completes it as cancelled.
TEST_P(DepartureWhileToldOfACancelTest, ATransferTheBusIsWorkingOnIsCompletedOnceByTheBus)
{
    Transfer t;
    // With STATUS_SUCCESS the completion runs to the end, so a second completion of the same IRP
    // would reach the verifier.
    t.afterCompletion = STATUS_SUCCESS;
    t.submit(lowerDevice, pipe(1), true, 64);
    // When the gate is held, the bus thread is inside the first bulkIn answer for this read.
    ASSERT_TRUE(holding_->inTheAnswer.waitUntilHeld());
    EXPECT_EQ(IoCancelIrp(t.irp), TRUE);
    auto told = holding_->toldOfTheCancel.get_future();
    // Opening the gate lets the answer come back as Nak. The bus then tells the device of the
    // cancel, and that notice holds the bus thread until the departure.
    holding_->inTheAnswer.open();
    ASSERT_EQ(told.wait_for(std::chrono::seconds(5)), std::future_status::ready);

    if (GetParam() == Departure::Unplug)
        machine_.unplug(1);
    else
        machine_.shutdown();
    EXPECT_TRUE(holding_->sawDeparture) << "the device was not held while it left the bus";
    ASSERT_TRUE(t.wait(5000));
    // Draining lets any outstanding work run, so a late second completion would be counted before
    // the checks below.
    machine_.drain();
    EXPECT_EQ(t.completions.load(), 1);
    EXPECT_EQ(t.irp->IoStatus.Status, STATUS_CANCELLED);
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_CANCELED);
    EXPECT_THAT(kernel::Verifier::violations(), ::testing::IsEmpty()) << "completed more than once";
}

INSTANTIATE_TEST_SUITE_P(Departures, DepartureWhileToldOfACancelTest,
                         ::testing::Values(Departure::Unplug, Departure::Shutdown),
                         [](const ::testing::TestParamInfo<Departure>& info) {
                             // Gives each instantiation a readable name from its parameter.
                             return info.param == Departure::Unplug ? "Unplug" : "Shutdown";
                         });

TEST_F(UsbBusTest, AStallIsReportedUntilTheHaltIsCleared)
{
    // Once the endpoint is stalled, an OUT on pipe(0) must fail with USBD_STATUS_STALL_PID. After
    // the halt on endpoint address 0x01 is cleared, the same OUT moves all 4 bytes.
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
    // Two reads 5 ms apart must give a strictly larger frame number; the same URB is reused for
    // both.
    ASSERT_EQ(sendUrb(lowerDevice, &urb), STATUS_SUCCESS);
    const ULONG first = urb.UrbGetCurrentFrameNumber.FrameNumber;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sendUrb(lowerDevice, &urb), STATUS_SUCCESS);
    EXPECT_GT(urb.UrbGetCurrentFrameNumber.FrameNumber, first);
}

TEST_F(UsbBusTest, AnUnknownPipeHandleIsRefused)
{
    Transfer t;
    // The handle 0x1234 was never returned by the configuration selection, so the bus must refuse
    // it with an invalid-handle URB status and STATUS_INVALID_PARAMETER.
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
    // Reset so that only the probe in this unplug's surprise removal can set it.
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
    // Each attachment stores the port and counts up, under the mutex, since the bus thread and the
    // test both touch these members.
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
        // Control requests are stalled and IN requests answered Nak, so this device never
        // completes either.
        return {kernel::usb::Handshake::Stall, {}, -1};
    }
    kernel::usb::Answer bulkIn(int, std::size_t) override { return {kernel::usb::Handshake::Nak, {}, -1}; }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t>) override { return {}; }
    void resetEndpoint(int) override {}

    // Asks the port to re-enumerate after delayMs. port_ must be non-null, so this is called only
    // while the device is attached.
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
    bool onBus() const
    {
        std::lock_guard lock(mutex_);
        return port_ != nullptr;
    }

private:
    // Mutable so that the const accessors can lock it.
    mutable std::mutex mutex_;
    kernel::usb::HostPort* port_ = nullptr;
    int attachments_ = 0;
};

// Polls up to 1000 times, 5 ms apart, which is about 5 s. The final call is returned, so a
// condition that turns true during the last sleep still counts.
bool waitFor(const std::function<bool()>& condition)
{
    for (int i = 0; i < 1000 && !condition(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

// A device comes back at its port after every re-enumeration it asks for; one
// unplugged while it is away stays out (away for a minute, so that the unplug
// comes while it is away however late it comes): it is on no port and off the
// bus, as it was while away. That is looked at once the machine has let go of
// the device (only the test holds it), after which it cannot come back; a device
// that comes back anyway is on its port before that.
TEST_F(UsbBusTest, AReenumeratedDeviceComesBackEachTimeUnlessUnpluggedMeanwhile)
{
    auto device = std::make_shared<LeavingDevice>();
    // Plugged at port 2, beside the R41 that SetUp put at port 1.
    ASSERT_EQ(machine_.plug(2, device), STATUS_SUCCESS);
    const auto pluggedAtTwo = [&] { return machine_.pluggedPorts() == std::vector<int>{1, 2}; };
    // In each round the device leaves for 20 ms and must be back at port 2. Round 1 expects 2
    // attachments and round 3 expects 4.
    for (int round = 1; round <= 3; ++round) {
        device->leave(20);
        ASSERT_TRUE(waitFor([&] { return device->attachments() == round + 1 && pluggedAtTwo(); })) << round;
    }

    // Away for 60 s, so the unplug below lands while the device is off its port.
    device->leave(60000);
    ASSERT_TRUE(waitFor([&] { return machine_.awayPorts() == std::vector<int>{2}; }));
    EXPECT_EQ(machine_.pluggedPorts(), std::vector<int>{1}) << "away";
    EXPECT_FALSE(device->onBus()) << "away";
    machine_.unplug(2);
    // An unplugged port is no longer listed as away, although its re-enumeration is still pending.
    EXPECT_EQ(machine_.awayPorts(), std::vector<int>{}) << "it is still to come back";

    const auto onlyAtOne = [&] { return machine_.pluggedPorts() == std::vector<int>{1}; };
    // Waits until the test holds the only reference, or until port 2 appears plugged again, which
    // is the failure case.
    ASSERT_TRUE(waitFor([&] { return device.use_count() == 1 || !onlyAtOne(); }))
        << "the machine still holds the device, off its port";
    EXPECT_TRUE(onlyAtOne()) << "it is on its port again";
    EXPECT_FALSE(device->onBus());
    // 4 is the first attachment plus three rounds; the unplugged absence adds none.
    EXPECT_EQ(device->attachments(), 4);
}

// A failed transfer moved nothing: whatever made it fail, the URB reports 0 bytes
// (a driver passes that count on to its caller).
struct FailedTransferCase {
    const char* name;
    // Receives the fixture and the transfer. It must submit the transfer and cause its failure,
    // without waiting for completion.
    std::function<void(UsbBusTest&, Transfer&)> fail;  // submits the transfer and makes it fail
    USBD_STATUS usbStatus;
};

// Lets googletest print the case name instead of the raw bytes of the struct.
void PrintTo(const FailedTransferCase& c, std::ostream* os) { *os << c.name; }

// The using-declarations make the protected members public, so the case lambdas, which are not
// members, can reach them after casting the fixture.
class FailedTransferTest : public UsbBusTest, public ::testing::WithParamInterface<FailedTransferCase> {
public:
    using UsbBusTest::device_;
    using UsbBusTest::machine_;
    using UsbBusTest::pipe;
};

TEST_P(FailedTransferTest, AFailedTransferReportsNoBytesMoved)
{
    Transfer t;
    GetParam().fail(*this, t);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.urb.UrbHeader.Status, GetParam().usbStatus);
    EXPECT_FALSE(NT_SUCCESS(t.irp->IoStatus.Status));
    // Whatever the cause, the bus must leave the byte count at 0.
    EXPECT_EQ(t.urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 0u);
    // Cleared so that a hook holding a reference to this test's transfer does not run in a later
    // test.
    duringSurpriseRemoval = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedTransferTest,
    ::testing::Values(
        FailedTransferCase{"UnknownPipe",
                           [](UsbBusTest&, Transfer& t) {
                               // The handle was never issued, so the bus refuses it before
                               // queueing.
                               t.submit(lowerDevice, reinterpret_cast<USBD_PIPE_HANDLE>(std::uintptr_t{0x1234}), true, 64);
                           },
                           USBD_STATUS_INVALID_PIPE_HANDLE},
        FailedTransferCase{"CancelledBeforeItIsQueued",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               // The last argument marks the IRP cancelled before it reaches the
                               // bus.
                               t.submit(lowerDevice, f.pipe(1), true, 64, true);
                           },
                           USBD_STATUS_CANCELED},
        FailedTransferCase{"CancelledWhileItWaits",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               t.submit(lowerDevice, f.pipe(1), true, 64);
                               // The 10 ms wait shows the read pending before it is cancelled.
                               EXPECT_FALSE(t.wait(10));
                               IoCancelIrp(t.irp);
                           },
                           USBD_STATUS_CANCELED},
        FailedTransferCase{"Stalled",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               f.device_->stallEndpoint(0);
                               t.submit(lowerDevice, f.pipe(0), false, 64);
                           },
                           USBD_STATUS_STALL_PID},
        FailedTransferCase{"TransmissionError",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               // The device is made to fail the transfer, which the bus must
                               // report as USBD_STATUS_XACT_ERROR.
                               f.device_->failTransfers(0, 1);
                               t.submit(lowerDevice, f.pipe(0), false, 64);
                           },
                           USBD_STATUS_XACT_ERROR},
        FailedTransferCase{"DeviceGoneWhileItWaits",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               t.submit(lowerDevice, f.pipe(1), true, 64);
                               EXPECT_FALSE(t.wait(10));
                               // Unplugging while the read pends must fail it as device gone.
                               f.machine_.unplug(1);
                           },
                           USBD_STATUS_DEVICE_GONE},
        FailedTransferCase{"DeviceGoneWhenItIsSubmitted",
                           [](UsbBusTest& test, Transfer& t) {
                               auto& f = static_cast<FailedTransferTest&>(test);
                               const USBD_PIPE_HANDLE in = f.pipe(1);
                               // The hook submits the read from within the surprise removal, after
                               // the device has left the bus. It captures t by reference, so the
                               // test clears the hook before t is destroyed.
                               duringSurpriseRemoval = [&t, in](PDEVICE_OBJECT lower) { t.submit(lower, in, true, 64); };
                               f.machine_.unplug(1);
                           },
                           USBD_STATUS_DEVICE_GONE}),
    [](const auto& info) { return std::string(info.param.name); });

// Power requested through the power manager, as a function driver asks for it.
struct PowerRequest {
    // Set by done from the completed power request's status block; send returns its future.
    std::promise<NTSTATUS> result;

    static void done(PDEVICE_OBJECT, UCHAR, POWER_STATE, PVOID context, PIO_STATUS_BLOCK status)
    {
        static_cast<PowerRequest*>(context)->result.set_value(status->Status);
    }
    // Sends the request and returns its future status.
    std::future<NTSTATUS> send(UCHAR minor, DEVICE_POWER_STATE state)
    {
        POWER_STATE power;
        power.DeviceState = state;
        // PoRequestPowerIrp sends the request to the top of the stack that holds lowerDevice, so
        // it passes through passPower. The request must outlive the callback because this object
        // is its context.
        EXPECT_EQ(PoRequestPowerIrp(lowerDevice, minor, power, done, this, nullptr), STATUS_PENDING);
        return result.get_future();
    }
};

// Blocks until the power request completes. The local request therefore outlives its callback,
// since get waits on the future that the callback fulfils.
NTSTATUS setDevicePower(DEVICE_POWER_STATE state)
{
    PowerRequest request;
    return request.send(IRP_MN_SET_POWER, state).get();
}

TEST_F(UsbBusTest, APortKeepsItsDevicesPowerStateAndTransfersWaitWhileItSleeps)
{
    EXPECT_EQ(machine_.devicePower(1), PowerDeviceD0);
    Transfer waiting;
    // The read is pending while the device is in D0. In D3 the sent data is not asked for, and
    // back in D0 the read completes with the 5 bytes of "later".
    waiting.submit(lowerDevice, pipe(1), true, 64);
    EXPECT_EQ(setDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    EXPECT_EQ(machine_.devicePower(1), PowerDeviceD3);
    source_->send(1, "later");
    EXPECT_FALSE(waiting.wait(30)) << "a sleeping device is not asked";
    EXPECT_EQ(setDevicePower(PowerDeviceD0), STATUS_SUCCESS);
    ASSERT_TRUE(waiting.wait(5000));
    EXPECT_EQ(waiting.urb.UrbBulkOrInterruptTransfer.TransferBufferLength, 5u);
}

TEST_F(UsbBusTest, ATransferSentToASleepingDeviceIsReportedAndFails)
{
    // A transfer to a device in D3 must fail as not responding and raise exactly one verifier
    // violation mentioning "powered down". That violation is cleared so that TearDown passes.
    ASSERT_EQ(setDevicePower(PowerDeviceD3), STATUS_SUCCESS);
    Transfer t;
    t.submit(lowerDevice, pipe(0), false, 4);
    ASSERT_TRUE(t.wait(5000));
    EXPECT_EQ(t.urb.UrbHeader.Status, USBD_STATUS_DEV_NOT_RESPONDING);
    auto found = kernel::Verifier::violations();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_THAT(found[0], ::testing::HasSubstr("powered down"));
    kernel::Verifier::clearViolations();

    // Requests the bus answers itself still succeed while the device sleeps.
    URB frame{};  // the bus's own business goes on
    frame.UrbHeader.Length = sizeof(URB_GET_CURRENT_FRAME_NUMBER);
    frame.UrbHeader.Function = URB_FUNCTION_GET_CURRENT_FRAME_NUMBER;
    EXPECT_EQ(sendUrb(lowerDevice, &frame), STATUS_SUCCESS);
    EXPECT_EQ(setDevicePower(PowerDeviceD0), STATUS_SUCCESS);
}

TEST_F(UsbBusTest, PowerFaultsRefuseDelayOrCompleteAtDispatchLevel)
{
    // As the checks below show, this set of faults holds the power-down until it is released and
    // completes it at DISPATCH_LEVEL.
    machine_.setPowerFaults(1, kernel::PowerFaults{false, true, true});
    PowerRequest down;
    auto result = down.send(IRP_MN_SET_POWER, PowerDeviceD3);
    ASSERT_TRUE(machine_.waitForDelayedPowerDown(1, std::chrono::seconds(5)));
    // The request has not completed while held, and the device stays in D0.
    EXPECT_EQ(result.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_EQ(machine_.devicePower(1), PowerDeviceD0) << "not down until released";
    machine_.releaseDelayedPowerDown(1);
    EXPECT_EQ(result.get(), STATUS_SUCCESS);
    EXPECT_EQ(machine_.devicePower(1), PowerDeviceD3);
    EXPECT_EQ(powerCompletionIrql.load(), DISPATCH_LEVEL);

    // This set refuses the power-up. It completes with STATUS_UNSUCCESSFUL at PASSIVE_LEVEL and
    // the device stays in D3.
    machine_.setPowerFaults(1, kernel::PowerFaults{true, false, false});
    EXPECT_EQ(setDevicePower(PowerDeviceD0), STATUS_UNSUCCESSFUL);
    EXPECT_EQ(machine_.devicePower(1), PowerDeviceD3);
    EXPECT_EQ(powerCompletionIrql.load(), PASSIVE_LEVEL);
    // Default faults restore normal power handling, so the device can return to D0.
    machine_.setPowerFaults(1, kernel::PowerFaults{});
    EXPECT_EQ(setDevicePower(PowerDeviceD0), STATUS_SUCCESS);
}

// The test device with isochronous endpoints on the same pass-through driver.
class IsochBusTest : public UsbBusTest {
protected:
    void plugDevice() override
    {
        // Plugs the isochronous test device instead of the R41, and selects its configuration. Its
        // pipe order, as used below, is 0 isochronous IN, 1 isochronous OUT and 2 bulk.
        ASSERT_EQ(machine_.plug(1, isoch_), STATUS_SUCCESS);
        config_ = isoch_->configuration();
    }

    // An isochronous transfer with its packets laid out every `stride` bytes.
    struct Isoch {
        // Holds the variable-size isochronous URB together with its packet array.
        std::vector<std::uint8_t> urbBytes;
        std::vector<std::uint8_t> buffer;
        PIRP irp = nullptr;
        NTSTATUS status = STATUS_PENDING;
        // A view into urbBytes; it stays valid only while urbBytes is not resized.
        URB_ISOCH_TRANSFER& urb() { return reinterpret_cast<PURB>(urbBytes.data())->UrbIsochronousTransfer; }
        ~Isoch()
        {
            if (irp != nullptr)
                IoFreeIrp(irp);
        }
    };
    // Builds an isochronous URB whose packet i starts at i times stride. IN packets start with
    // length 0 for the bus to fill, while OUT packets each carry stride bytes. For example, 4
    // packets of stride 16 sit at offsets 0, 16, 32 and 48.
    std::unique_ptr<Isoch> isoch(USBD_PIPE_HANDLE pipe, bool in, ULONG packets, ULONG stride, ULONG bufferLength)
    {
        auto t = std::make_unique<Isoch>();
        // Room for at least one packet keeps the URB buildable even when packets is 0.
        t->urbBytes.assign(UrbIsochTransferSize(std::max<ULONG>(packets, 1)), 0);
        t->buffer.assign(bufferLength, 0);
        auto& u = t->urb();
        u.Hdr.Length = static_cast<USHORT>(t->urbBytes.size());
        u.Hdr.Function = URB_FUNCTION_ISOCH_TRANSFER;
        u.PipeHandle = pipe;
        // ASAP leaves the starting frame to the bus.
        u.TransferFlags = USBD_START_ISO_TRANSFER_ASAP | (in ? USBD_TRANSFER_DIRECTION_IN : 0);
        u.TransferBuffer = t->buffer.data();
        u.TransferBufferLength = bufferLength;
        u.NumberOfPackets = packets;
        for (ULONG i = 0; i < packets; ++i) {
            u.IsoPacket[i].Offset = i * stride;
            u.IsoPacket[i].Length = in ? 0 : stride;
        }
        return t;
    }
    // Sends the URB synchronously like sendUrb and stores the IRP status in t.status.
    void send(Isoch& t)
    {
        KEVENT done;
        KeInitializeEvent(&done, NotificationEvent, FALSE);
        IO_STATUS_BLOCK status{};
        PIRP irp = IoBuildDeviceIoControlRequest(IOCTL_INTERNAL_USB_SUBMIT_URB, lowerDevice, nullptr, 0, nullptr, 0,
                                                 TRUE, &done, &status);
        IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = t.urbBytes.data();
        IoCallDriver(lowerDevice, irp);
        KeWaitForSingleObject(&done, Executive, KernelMode, FALSE, nullptr);
        t.status = status.Status;
    }

    std::shared_ptr<kernel_test::IsochronousDevice> isoch_ = std::make_shared<kernel_test::IsochronousDevice>();
};

TEST_F(IsochBusTest, InPacketsArePlacedAtTheirOffsetsWithWhatEachCarried)
{
    // Each IN packet carries 10 bytes and packet 1 is lost. The three delivered packets give 30
    // bytes and one error. Packet 2's first byte lands at offset 32, while offset 42, which lies
    // past its 10 bytes, stays zero.
    isoch_->setInPacketBytes(10);
    isoch_->setLostPackets({1});
    auto t = isoch(pipe(0), true, 4, 16, 64);
    send(*t);
    EXPECT_EQ(t->status, STATUS_SUCCESS);
    auto& u = t->urb();
    EXPECT_EQ(u.Hdr.Status, USBD_STATUS_SUCCESS);
    EXPECT_EQ(u.ErrorCount, 1u);
    EXPECT_EQ(u.TransferBufferLength, 30u);
    EXPECT_EQ(u.IsoPacket[0].Length, 10u);
    EXPECT_FALSE(USBD_SUCCESS(u.IsoPacket[1].Status));
    EXPECT_EQ(u.IsoPacket[1].Length, 0u);
    EXPECT_EQ(t->buffer[32], 2) << "packet 2 at its offset";
    EXPECT_EQ(t->buffer[42], 0) << "a short packet fills only its start";
}

TEST_F(IsochBusTest, ATransferWhosePacketsAreAllLostFailsAndMovesNothing)
{
    // With both packets lost the transfer fails, and the bus reports 0 bytes moved.
    isoch_->setLostPackets({0, 1});
    auto t = isoch(pipe(0), true, 2, 16, 32);
    send(*t);
    EXPECT_EQ(t->urb().Hdr.Status, USBD_STATUS_ISOCH_REQUEST_FAILED);
    EXPECT_FALSE(NT_SUCCESS(t->status));
    EXPECT_EQ(t->urb().TransferBufferLength, 0u);
}

TEST_F(IsochBusTest, OutPacketsReachTheDeviceOneAFrame)
{
    // The buffer holds bytes 0 to 47, split into three 16-byte packets. The device must receive
    // three packets, the second starting with byte 16, its offset.
    auto t = isoch(pipe(1), false, 3, 16, 48);
    for (std::size_t i = 0; i < 48; ++i)
        t->buffer[i] = static_cast<std::uint8_t>(i);
    send(*t);
    EXPECT_EQ(t->status, STATUS_SUCCESS);
    EXPECT_EQ(t->urb().TransferBufferLength, 48u);
    const auto packets = isoch_->received();
    ASSERT_EQ(packets.size(), 3u);
    EXPECT_EQ(packets[1].front(), 16);
}

struct BadIsochCase {
    const char* name;
    // Changes the URB after isoch has built it with 2 packets of stride 16 over a 32-byte buffer.
    std::function<void(URB_ISOCH_TRANSFER&)> spoil;
    int pipe;
    bool in;
};

void PrintTo(const BadIsochCase& c, std::ostream* os) { *os << c.name; }

class BadIsochTest : public IsochBusTest, public ::testing::WithParamInterface<BadIsochCase> {};

TEST_P(BadIsochTest, AnIsochronousTransferThatDoesNotFitItsPipeIsRefused)
{
    const BadIsochCase& c = GetParam();
    // Each case uses the same layout of 2 packets of 16 bytes in 32, then spoils it. The refusal
    // must move nothing and reach the device with nothing.
    auto t = isoch(pipe(c.pipe), c.in, 2, 16, 32);
    c.spoil(t->urb());
    send(*t);
    EXPECT_FALSE(NT_SUCCESS(t->status));
    EXPECT_EQ(t->urb().TransferBufferLength, 0u);
    EXPECT_TRUE(isoch_->received().empty());
}

// The cases are zero packets; 3 packets in a URB sized for 2; a packet at offset 40 of a 32-byte
// buffer; an oversized OUT packet; and an unchanged URB sent on the bulk pipe.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BadIsochTest,
    ::testing::Values(BadIsochCase{"NoPackets", [](URB_ISOCH_TRANSFER& u) { u.NumberOfPackets = 0; }, 0, true},
                      BadIsochCase{"MorePacketsThanTheUrbHolds", [](URB_ISOCH_TRANSFER& u) { u.NumberOfPackets = 3; }, 0, true},
                      BadIsochCase{"APacketOutsideTheBuffer", [](URB_ISOCH_TRANSFER& u) { u.IsoPacket[1].Offset = 40; }, 0, true},
                      BadIsochCase{"AnOutPacketLargerThanThePipe",
                                   [](URB_ISOCH_TRANSFER& u) {
                                       // The buffer grows to 64 bytes so that the 32-byte packet
                                       // at offset 32 fits inside it, leaving only the packet's
                                       // size against the pipe to be refused.
                                       u.TransferBufferLength = 64;
                                       u.IsoPacket[1].Offset = 32;
                                       u.IsoPacket[1].Length = 32;
                                   },
                                   1, false},
                      BadIsochCase{"ABulkPipe", [](URB_ISOCH_TRANSFER&) {}, 2, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
