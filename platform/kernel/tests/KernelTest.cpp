// The kernel stand-in's own semantics and the verifier's checks.

#include "kernel/Machine.h"
#include "kernel/Verifier.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;

class KernelTest : public ::testing::Test {
protected:
    void SetUp() override { kernel::Verifier::clearViolations(); }
    void TearDown() override
    {
        // Shuts the machine down before the violation check, so that anything reported while
        // shutting down still fails the test.
        machine_.shutdown();
        EXPECT_THAT(kernel::Verifier::violations(), IsEmpty());
        kernel::Verifier::clearViolations();
        // Failure injection is cleared too, so that a `failAllocations` set by one test cannot
        // reach allocations in the next.
        kernel::Verifier::clearFailureInjection();
    }
    // Expects exactly one violation mentioning `text`, and forgets it.
    void expectViolation(const std::string& text)
    {
        // Requires exactly one violation: a second, unexpected one fails the size assertion rather
        // than hiding behind the match.
        auto found = kernel::Verifier::violations();
        ASSERT_EQ(found.size(), 1u);
        EXPECT_THAT(found[0], HasSubstr(text));
        // Forgotten here so that TearDown's check for no violations passes once the expected one
        // has been seen.
        kernel::Verifier::clearViolations();
    }

    kernel::Machine machine_;
};

// A stack of test devices: each one's dispatch runs a routine the test chooses.
std::vector<std::string> completionLog;

// Each layer has its own driver object, so each can route every major function to a different
// dispatch routine.
struct Layer {
    DRIVER_OBJECT driver{};
    PDEVICE_OBJECT device = nullptr;
};

// Completes at once inside its dispatch, so every completion routine above runs before the
// caller's IoCallDriver returns; the tests read the log right after the call for that reason.
NTSTATUS completeAtBottom(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

bool stopInMiddle = false;

NTSTATUS middleDone(PDEVICE_OBJECT, PIRP, PVOID)
{
    completionLog.push_back("middle");
    // STATUS_MORE_PROCESSING_REQUIRED stops completion at this layer: the top and caller routines
    // do not run until the request is completed again.
    return stopInMiddle ? STATUS_MORE_PROCESSING_REQUIRED : STATUS_SUCCESS;
}
NTSTATUS topDone(PDEVICE_OBJECT, PIRP, PVOID)
{
    completionLog.push_back("top");
    return STATUS_SUCCESS;
}
NTSTATUS callerDone(PDEVICE_OBJECT, PIRP, PVOID)
{
    completionLog.push_back("caller");
    // Returning STATUS_MORE_PROCESSING_REQUIRED keeps the request in the test's hands, which is
    // why each test calls IoFreeIrp after IoCallDriver.
    return STATUS_MORE_PROCESSING_REQUIRED;  // the caller frees its own request
}

// The completion routine is a template argument, so one dispatch body serves both the middle and
// the top layer; the device extension holds the device below, as stored by make.
template <PIO_COMPLETION_ROUTINE Routine>
NTSTATUS passDownWith(PDEVICE_OBJECT device, PIRP irp)
{
    // The copy gives the lower driver the same major function; the routine is set after the copy
    // because the copy does not carry a completion routine over.
    IoCopyCurrentIrpStackLocationToNext(irp);
    // The three TRUEs ask for the routine on success, on error and on cancel alike.
    IoSetCompletionRoutine(irp, Routine, nullptr, TRUE, TRUE, TRUE);
    return IoCallDriver(*static_cast<PDEVICE_OBJECT*>(device->DeviceExtension), irp);
}

class StackTest : public KernelTest {
protected:
    // Built from the bottom up, because each layer attaches to the one already made below it.
    void SetUp() override
    {
        KernelTest::SetUp();
        completionLog.clear();
        stopInMiddle = false;
        make(bottom_, completeAtBottom, nullptr);
        make(middle_, passDownWith<middleDone>, bottom_.device);
        make(top_, passDownWith<topDone>, middle_.device);
    }
    void TearDown() override
    {
        // Torn down from the top: each upper layer detaches from the device below before it is
        // deleted; the bottom has nothing to detach from.
        for (Layer* layer : {&top_, &middle_, &bottom_}) {
            if (layer != &bottom_)
                IoDetachDevice(*static_cast<PDEVICE_OBJECT*>(layer->device->DeviceExtension));
            IoDeleteDevice(layer->device);
        }
        KernelTest::TearDown();
    }
    // The extension is sized for one PDEVICE_OBJECT, the device below; the bottom layer leaves it
    // unset.
    static void make(Layer& layer, PDRIVER_DISPATCH dispatch, PDEVICE_OBJECT below)
    {
        for (auto& routine : layer.driver.MajorFunction)
            routine = dispatch;
        ASSERT_EQ(IoCreateDevice(&layer.driver, sizeof(PDEVICE_OBJECT), nullptr, 0, 0, FALSE, &layer.device),
                  STATUS_SUCCESS);
        if (below != nullptr)
            *static_cast<PDEVICE_OBJECT*>(layer.device->DeviceExtension) =
                IoAttachDeviceToDeviceStack(layer.device, below);
    }
    PIRP request()
    {
        // Sized by the top device's stack, so each of the three layers gets a location; the caller
        // writes the major function into the next location, which the top layer reads as its
        // current one.
        PIRP irp = IoAllocateIrp(top_.device->StackSize, FALSE);
        IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
        IoSetCompletionRoutine(irp, callerDone, nullptr, TRUE, TRUE, TRUE);
        return irp;
    }

    Layer bottom_, middle_, top_;
};

TEST_F(StackTest, CompletionRoutinesRunFromTheBottomUp)
{
    // Three because the bottom device has one location and each attach adds one more.
    EXPECT_EQ(top_.device->StackSize, 3);
    PIRP irp = request();
    IoCallDriver(top_.device, irp);
    // The bottom has no routine of its own; each layer's routine runs after the layer below
    // completes, giving middle, then top, then the caller.
    EXPECT_EQ(completionLog, (std::vector<std::string>{"middle", "top", "caller"}));
    IoFreeIrp(irp);
}

TEST_F(StackTest, MoreProcessingRequiredStopsCompletionUntilCompletedAgain)
{
    stopInMiddle = true;
    PIRP irp = request();
    IoCallDriver(top_.device, irp);
    EXPECT_EQ(completionLog, (std::vector<std::string>{"middle"}));
    stopInMiddle = false;
    // Completing again resumes above the layer that stopped, so only top and caller are added to
    // the log.
    IoCompleteRequest(irp, IO_NO_INCREMENT);  // the middle driver finishes it later
    EXPECT_EQ(completionLog, (std::vector<std::string>{"middle", "top", "caller"}));
    IoFreeIrp(irp);
}

NTSTATUS completeTwice(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

NTSTATUS touchAfterCompletion(PDEVICE_OBJECT, PIRP irp)
{
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    IoMarkIrpPending(irp);
    return STATUS_SUCCESS;
}

NTSTATUS pendingButSuccess(PDEVICE_OBJECT, PIRP irp)
{
    IoMarkIrpPending(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_SUCCESS;
}

// Marking pending and returning STATUS_PENDING is the allowed pattern even when completed inline,
// so no violation is expected.
NTSTATUS pendingAndPending(PDEVICE_OBJECT, PIRP irp)
{
    IoMarkIrpPending(irp);
    irp->IoStatus.Status = STATUS_SUCCESS;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_PENDING;
}

struct MisuseCase {
    const char* name;
    PDRIVER_DISPATCH dispatch;
    const char* violation;  // nullptr: none expected
};

// Lets gtest print a case by its name rather than as raw bytes.
void PrintTo(const MisuseCase& c, std::ostream* os) { *os << c.name; }


class MisuseTest : public KernelTest, public ::testing::WithParamInterface<MisuseCase> {};

TEST_P(MisuseTest, DispatchMisuseIsReported)
{
    Layer layer;
    for (auto& routine : layer.driver.MajorFunction)
        routine = GetParam().dispatch;
    ASSERT_EQ(IoCreateDevice(&layer.driver, 0, nullptr, 0, 0, FALSE, &layer.device), STATUS_SUCCESS);
    // One stack location suffices for a single device; with no caller completion routine the test
    // frees the request itself after the call.
    PIRP irp = IoAllocateIrp(1, FALSE);
    IoGetNextIrpStackLocation(irp)->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    IoCallDriver(layer.device, irp);
    IoFreeIrp(irp);
    IoDeleteDevice(layer.device);
    if (GetParam().violation == nullptr)
        EXPECT_THAT(kernel::Verifier::violations(), IsEmpty());
    else
        expectViolation(GetParam().violation);
}

INSTANTIATE_TEST_SUITE_P(
    Checks, MisuseTest,
    ::testing::Values(MisuseCase{"CompletedTwice", completeTwice, "already completed"},
                      MisuseCase{"TouchedAfterCompletion", touchAfterCompletion, "IoMarkIrpPending on a request that was already completed"},
                      MisuseCase{"PendingReturnedAsSuccess", pendingButSuccess, "instead of STATUS_PENDING"},
                      MisuseCase{"PendingReturnedAsPending", pendingAndPending, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(KernelTest, AWaitAbovePassiveLevelIsReportedButAPollIsNot)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    KIRQL old;
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    LARGE_INTEGER poll;
    poll.QuadPart = 0;
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    EXPECT_THAT(kernel::Verifier::violations(), IsEmpty());
    LARGE_INTEGER shortWait;
    // Negative means relative, in 100 ns units: 10000 × 100 ns = 1 ms, a real wait and thus a
    // violation at DISPATCH_LEVEL, unlike the zero-length poll above.
    shortWait.QuadPart = -10000;  // 1 ms
    EXPECT_EQ(KeWaitForSingleObject(&event, Executive, KernelMode, FALSE, &shortWait), STATUS_TIMEOUT);
    KeLowerIrql(old);
    expectViolation("above PASSIVE_LEVEL");
}

TEST_F(KernelTest, EventsKeepTheirKindsOfSignal)
{
    KEVENT automatic;
    KEVENT manual;
    KeInitializeEvent(&automatic, SynchronizationEvent, TRUE);
    KeInitializeEvent(&manual, NotificationEvent, TRUE);
    LARGE_INTEGER poll;
    poll.QuadPart = 0;
    // A synchronization event is reset by the wait it satisfies, so the second poll times out; the
    // notification event stays signalled through both polls.
    EXPECT_EQ(KeWaitForSingleObject(&automatic, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&automatic, Executive, KernelMode, FALSE, &poll), STATUS_TIMEOUT);
    EXPECT_EQ(KeWaitForSingleObject(&manual, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&manual, Executive, KernelMode, FALSE, &poll), STATUS_SUCCESS);

    KeClearEvent(&manual);
    // The unbounded wait (null timeout) returns only once this other thread sets the event.
    std::thread setter([&] { KeSetEvent(&manual, 0, FALSE); });
    EXPECT_EQ(KeWaitForSingleObject(&manual, Executive, KernelMode, FALSE, nullptr), STATUS_SUCCESS);
    setter.join();
}

KIRQL irqlInCancel = PASSIVE_LEVEL;
std::atomic<int> cancelCalls{0};

// A cancel routine must release the cancel spin lock with the IRQL saved in the request, which
// restores PASSIVE_LEVEL as checked after the cancel.
void countingCancel(PDEVICE_OBJECT, PIRP irp)
{
    irqlInCancel = KeGetCurrentIrql();
    ++cancelCalls;
    IoReleaseCancelSpinLock(irp->CancelIrql);
}

TEST_F(KernelTest, CancelTakesTheRoutineOutOnceUnderTheCancelLock)
{
    cancelCalls = 0;
    PIRP irp = IoAllocateIrp(1, FALSE);
    // IoSetCancelRoutine returns the previous routine, which is none on a fresh request.
    EXPECT_EQ(IoSetCancelRoutine(irp, countingCancel), nullptr);
    EXPECT_EQ(IoCancelIrp(irp), TRUE);
    EXPECT_EQ(IoCancelIrp(irp), FALSE);  // the routine was exchanged out
    // Still one call: the second IoCancelIrp found no routine to run.
    EXPECT_EQ(cancelCalls.load(), 1);
    EXPECT_EQ(irqlInCancel, DISPATCH_LEVEL);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
    EXPECT_TRUE(irp->Cancel.load());
    // Cancelling already took the routine out, so there is no previous one left to return.
    EXPECT_EQ(IoSetCancelRoutine(irp, nullptr), nullptr);
    IoFreeIrp(irp);
}

TEST_F(KernelTest, SpinLocksRaiseAndRestoreTheIrql)
{
    KSPIN_LOCK lock;
    KeInitializeSpinLock(&lock);
    KIRQL old;
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(KeGetCurrentIrql(), DISPATCH_LEVEL);
    KeReleaseSpinLock(&lock, old);
    EXPECT_EQ(KeGetCurrentIrql(), PASSIVE_LEVEL);
}

TEST_F(KernelTest, DeviceQueuesAreFirstInFirstOutWithABusyFlag)
{
    KDEVICE_QUEUE queue;
    KeInitializeDeviceQueue(&queue);
    KDEVICE_QUEUE_ENTRY a{}, b{}, c{};
    EXPECT_EQ(KeInsertDeviceQueue(&queue, &a), FALSE);  // idle: becomes busy, not inserted
    EXPECT_EQ(KeInsertDeviceQueue(&queue, &b), TRUE);
    EXPECT_EQ(KeInsertDeviceQueue(&queue, &c), TRUE);
    // `a` was never inserted (it only made the queue busy), so removing it by entry fails.
    EXPECT_EQ(KeRemoveEntryDeviceQueue(&queue, &a), FALSE);
    EXPECT_EQ(KeRemoveDeviceQueue(&queue), &b);
    EXPECT_EQ(KeRemoveDeviceQueue(&queue), &c);
    EXPECT_EQ(KeRemoveDeviceQueue(&queue), nullptr);
    // Removing from an empty queue clears the busy flag.
    EXPECT_EQ(queue.Busy, FALSE);
}

TEST_F(KernelTest, PoolIsAccountedPerTagWithFailureInjection)
{
    const ULONG a = MakePoolTag('T', 's', 't', 'A');
    const ULONG b = MakePoolTag('T', 's', 't', 'B');
    // With these arguments, only the second allocation of tag `a` fails, as the expectations below
    // show; other tags are untouched.
    kernel::Verifier::failAllocations(a, 1, 1);
    void* first = ExAllocatePoolWithTag(NonPagedPool, 10, a);
    void* failed = ExAllocatePoolWithTag(NonPagedPool, 10, a);
    void* other = ExAllocatePoolWithTag(NonPagedPool, 7, b);
    void* third = ExAllocatePoolWithTag(NonPagedPool, 20, a);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(failed, nullptr);
    EXPECT_NE(other, nullptr);
    EXPECT_NE(third, nullptr);
    // The failed allocation is not counted: two blocks of `a` holding 10 + 20 = 30 bytes, with tag
    // `b` kept apart at 7.
    EXPECT_EQ(kernel::Verifier::poolInUse(a).blocks, 2);
    EXPECT_EQ(kernel::Verifier::poolInUse(a).bytes, 30);
    EXPECT_EQ(kernel::Verifier::poolInUse(b).bytes, 7);
    ExFreePoolWithTag(first, a);
    ExFreePoolWithTag(third, a);
    ExFreePoolWithTag(other, b);
    EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);

    void* block = ExAllocatePoolWithTag(NonPagedPool, 4, a);
    ExFreePoolWithTag(block, b);
    expectViolation("on a block of tag");
}

void recordIrql(PDEVICE_OBJECT, PVOID context)
{
    auto* result = static_cast<std::promise<std::pair<KIRQL, std::thread::id>>*>(context);
    result->set_value({KeGetCurrentIrql(), std::this_thread::get_id()});
}

TEST_F(KernelTest, WorkItemsRunAtPassiveLevelOnAWorkerThread)
{
    std::promise<std::pair<KIRQL, std::thread::id>> result;
    PIO_WORKITEM item = IoAllocateWorkItem(nullptr);
    KIRQL old;
    // Queuing at DISPATCH_LEVEL is allowed; the routine still runs at PASSIVE_LEVEL on a worker
    // thread.
    KeRaiseIrql(DISPATCH_LEVEL, &old);
    IoQueueWorkItem(item, recordIrql, DelayedWorkQueue, &result);
    KeLowerIrql(old);
    auto [irql, thread] = result.get_future().get();
    EXPECT_EQ(irql, PASSIVE_LEVEL);
    EXPECT_NE(thread, std::this_thread::get_id());
    // Waits until the worker has left recordIrql, since `result` lives in this stack frame, before
    // the item is freed.
    machine_.drain();
    IoFreeWorkItem(item);
}

// A function driver that forgets a pool block when its device is removed.
const ULONG kLeakTag = MakePoolTag('L', 'e', 'a', 'k');
// Kept globally so that the test can free the block after the leak has been reported.
void* leakedBlock = nullptr;

struct LeakyExtension {
    PDEVICE_OBJECT lower;
    void* block;
};

NTSTATUS leakyPnp(PDEVICE_OBJECT device, PIRP irp)
{
    auto* ext = static_cast<LeakyExtension*>(device->DeviceExtension);
    // Read before passing the request down, since after IoCallDriver the request belongs to the
    // lower drivers.
    const UCHAR minor = IoGetCurrentIrpStackLocation(irp)->MinorFunction;
    PDEVICE_OBJECT lower = ext->lower;
    IoSkipCurrentIrpStackLocation(irp);
    const NTSTATUS status = IoCallDriver(lower, irp);
    // On removal the device is detached and deleted, but its extension's block is never freed,
    // which is the leak the test expects.
    if (minor == IRP_MN_REMOVE_DEVICE) {
        IoDetachDevice(lower);
        IoDeleteDevice(device);
    }
    return status;
}

NTSTATUS leakyAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, sizeof(LeakyExtension), nullptr, 0, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    auto* ext = static_cast<LeakyExtension*>(device->DeviceExtension);
    ext->lower = IoAttachDeviceToDeviceStack(device, pdo);
    ext->block = ExAllocatePoolWithTag(NonPagedPool, 16, kLeakTag);
    leakedBlock = ext->block;
    // Drivers clear this flag at the end of AddDevice to mark the device ready for requests.
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS leakyEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = leakyPnp;
    driver->DriverExtension->AddDevice = leakyAddDevice;
    return STATUS_SUCCESS;
}

// A device model that accepts everything with a default answer, for tests that need a device but
// no behaviour.
class NullDevice final : public kernel::usb::DeviceModel {
public:
    void attached(kernel::usb::HostPort&) override {}
    void detached() override {}
    kernel::usb::Answer control(const kernel::usb::SetupPacket&, std::span<const std::uint8_t>) override { return {}; }
    kernel::usb::Answer bulkIn(int, std::size_t) override { return {}; }
    kernel::usb::Answer bulkOut(int, std::span<const std::uint8_t>) override { return {}; }
    void resetEndpoint(int) override {}
};

TEST_F(KernelTest, PoolLeftAfterTheLastDeviceIsRemovedIsReported)
{
    ASSERT_EQ(machine_.loadDriver(leakyEntry, u"\\Driver\\Leaky"), STATUS_SUCCESS);
    ASSERT_EQ(machine_.plug(1, std::make_shared<NullDevice>()), STATUS_SUCCESS);
    EXPECT_EQ(kernel::Verifier::poolInUse(kLeakTag).blocks, 1);
    ASSERT_EQ(machine_.queryRemove(1), STATUS_SUCCESS);
    machine_.remove(1);
    expectViolation("pool left allocated");
    // The report does not free the block: it is still counted, and is freed by hand so that
    // shutdown finds no leak.
    EXPECT_EQ(kernel::Verifier::poolInUse(kLeakTag).blocks, 1);
    ExFreePoolWithTag(leakedBlock, kLeakTag);  // so that the machine shuts down clean
}

// A driver that answers power queries itself but forgets to start the next
// power request; sets it passes down properly.
struct ForgetfulExtension {
    PDEVICE_OBJECT lower;
};

NTSTATUS forgetfulPower(PDEVICE_OBJECT device, PIRP irp)
{
    PDEVICE_OBJECT lower = static_cast<ForgetfulExtension*>(device->DeviceExtension)->lower;
    // Queries are completed here without PoStartNextPowerIrp, the reported mistake; sets call it
    // before passing down, so waking adds no violation.
    if (IoGetCurrentIrpStackLocation(irp)->MinorFunction == IRP_MN_QUERY_POWER) {
        irp->IoStatus.Status = STATUS_SUCCESS;
        IoCompleteRequest(irp, IO_NO_INCREMENT);
        return STATUS_SUCCESS;
    }
    PoStartNextPowerIrp(irp);
    IoSkipCurrentIrpStackLocation(irp);
    return PoCallDriver(lower, irp);
}

NTSTATUS forgetfulAddDevice(PDRIVER_OBJECT driver, PDEVICE_OBJECT pdo)
{
    PDEVICE_OBJECT device;
    NTSTATUS status = IoCreateDevice(driver, sizeof(ForgetfulExtension), nullptr, 0, 0, FALSE, &device);
    if (!NT_SUCCESS(status))
        return status;
    static_cast<ForgetfulExtension*>(device->DeviceExtension)->lower = IoAttachDeviceToDeviceStack(device, pdo);
    device->Flags &= ~DO_DEVICE_INITIALIZING;
    return STATUS_SUCCESS;
}

NTSTATUS forgetfulEntry(PDRIVER_OBJECT driver, PUNICODE_STRING)
{
    driver->MajorFunction[IRP_MJ_PNP] = leakyPnp;  // passes every request down, deletes at removal
    driver->MajorFunction[IRP_MJ_POWER] = forgetfulPower;
    driver->DriverExtension->AddDevice = forgetfulAddDevice;
    return STATUS_SUCCESS;
}

TEST_F(KernelTest, APowerRequestEndedWithoutStartingTheNextIsReported)
{
    ASSERT_EQ(machine_.loadDriver(forgetfulEntry, u"\\Driver\\Forgetful"), STATUS_SUCCESS);
    ASSERT_EQ(machine_.plug(1, std::make_shared<NullDevice>()), STATUS_SUCCESS);
    // Going to sleep still succeeds; the missing call is reported, not refused.
    EXPECT_EQ(machine_.sleep(), STATUS_SUCCESS);
    expectViolation("IRP_MN_QUERY_POWER ended without PoStartNextPowerIrp");
    machine_.wake();
    EXPECT_THAT(kernel::Verifier::violations(), IsEmpty()) << "the sets were passed down properly";
}

void waitForTheOtherItem(PDEVICE_OBJECT, PVOID context)
{
    // Waits with no timeout; it returns only because the worker queue starts another thread when
    // all are busy, and that thread runs setTheEvent.
    KeWaitForSingleObject(static_cast<PKEVENT>(context), Executive, KernelMode, FALSE, nullptr);
}
void setTheEvent(PDEVICE_OBJECT, PVOID context) { KeSetEvent(static_cast<PKEVENT>(context), 0, FALSE); }

// A work item that waits for a work item queued after it: another worker runs the
// second one.
TEST_F(KernelTest, AWorkItemMayWaitForAnotherWorkItem)
{
    KEVENT event;
    KeInitializeEvent(&event, NotificationEvent, FALSE);
    PIO_WORKITEM waiting = IoAllocateWorkItem(nullptr);
    PIO_WORKITEM setting = IoAllocateWorkItem(nullptr);
    IoQueueWorkItem(waiting, waitForTheOtherItem, DelayedWorkQueue, &event);
    IoQueueWorkItem(setting, setTheEvent, DelayedWorkQueue, &event);
    machine_.drain();
    // The notification event stays set after the wait, so its state reads 1.
    EXPECT_EQ(KeReadStateEvent(&event), 1);
    IoFreeWorkItem(waiting);
    IoFreeWorkItem(setting);
    // Each freed work item gives its pool block back, leaving none under the work item tag.
    EXPECT_EQ(kernel::Verifier::poolInUse(kernel::kWorkItemTag).blocks, 0);
}

TEST_F(KernelTest, ALockedBufferIsMappedOnceAndTheMappingCanFail)
{
    std::vector<std::uint8_t> bytes(32, 7);
    PMDL mdl = IoAllocateMdl(bytes.data(), 32, FALSE, FALSE, nullptr);
    ASSERT_NE(mdl, nullptr);
    // Marks the pages locked by hand, as the mapping call below is made on a locked buffer.
    mdl->MdlFlags |= MDL_PAGES_LOCKED;
    // The first mapping fails through the injected failure of the mapping tag; the next one
    // succeeds.
    kernel::Verifier::failAllocations(kernel::kSystemMappingTag, 1);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, HighPagePriority), nullptr);
    auto* mapped = static_cast<std::uint8_t*>(MmGetSystemAddressForMdlSafe(mdl, HighPagePriority));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[31], 7);
    EXPECT_EQ(MmGetSystemAddressForMdlSafe(mdl, HighPagePriority), mapped) << "kept in the description";
    // A single mapping block: the repeated call reused the mapping kept in the description rather
    // than allocating again.
    EXPECT_EQ(kernel::Verifier::poolInUse(kernel::kSystemMappingTag).blocks, 1);
    IoFreeMdl(mdl);  // unmaps too
    EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
}

}  // namespace
