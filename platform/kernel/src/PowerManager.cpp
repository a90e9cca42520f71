// The power manager: power requests sent to device stacks from a thread of its
// own, the callbacks of requested device power requests, the start-next rule and
// the states drivers report.

#include "Internal.h"
#include "JobQueue.h"
#include "kernel/Verifier.h"

#include <future>
#include <string>

namespace {

using kernel::Verifier;
using kernel::detail::IrpRecord;

// One thread: power requests are sent, and their callbacks run, one at a time.
kernel::detail::JobQueue& powerThread()
{
    // Sends power requests to device stacks from a job queue with one worker, and tracks the power
    // rules that drivers must follow. buildPowerRequest allocates a request for the top of the
    // physical device's stack, fills its next stack location and installs an onCompleted hook on
    // the request's record. sendFromPowerThread posts a job that hands the request to
    // PoCallDriver. A system request blocks its caller on a promise until the hook fires. A device
    // request returns STATUS_PENDING, and its completion routine later runs as another job on the
    // same thread. PoStartNextPowerIrp sets one bit per stack location in the record, and
    // checkPowerRequestEnded inspects those bits.
    static kernel::detail::JobQueue p("a power callback", 1);
    return p;
}

// Returns whatever post returns. When the job is refused, callers release the request themselves.
bool queueJob(std::function<void()> job) { return powerThread().post(std::move(job)); }

const char* minorName(UCHAR minor)
{
    switch (minor) {
    case IRP_MN_SET_POWER: return "IRP_MN_SET_POWER";
    case IRP_MN_QUERY_POWER: return "IRP_MN_QUERY_POWER";
    default: return "a power request";
    }
}

// A power request for the top of the physical device's stack; on completion,
// `finished` runs with its final status block (the request is freed after).
PIRP buildPowerRequest(PDEVICE_OBJECT physicalDevice, UCHAR minor, POWER_STATE_TYPE type, POWER_STATE state,
                       std::function<void(const IO_STATUS_BLOCK&)> finished)
{
    PDEVICE_OBJECT top = kernel::detail::topOfStack(physicalDevice);
    PIRP irp = kernel::detail::allocateIrp(top->StackSize, IrpRecord::Kind::User);
    // A request on which no driver sets a status ends with STATUS_NOT_SUPPORTED.
    irp->IoStatus.Status = STATUS_NOT_SUPPORTED;
    IO_STACK_LOCATION& next = *IoGetNextIrpStackLocation(irp);
    next.MajorFunction = IRP_MJ_POWER;
    next.MinorFunction = minor;
    next.Parameters.Power.Type = type;
    next.Parameters.Power.State = state;
    auto* record = kernel::detail::recordOf(irp);
    // This flag is what lets PoCallDriver and PoStartNextPowerIrp accept the request without a
    // verifier report.
    record->power = true;
    // finished receives a reference to the request's status block. Anything that runs after the
    // request is freed must copy it first, as PoRequestPowerIrp's closure does.
    record->onCompleted = [finished = std::move(finished)](PIRP done) { finished(done->IoStatus); };
    return irp;
}

bool sendFromPowerThread(PDEVICE_OBJECT physicalDevice, PIRP irp)
{
    // The call into the stack happens on the power thread, not on the caller's thread.
    return queueJob([physicalDevice, irp] { PoCallDriver(kernel::detail::topOfStack(physicalDevice), irp); });
}

}  // namespace

namespace kernel::detail {

void startPowerManager() { powerThread().start(); }
void stopPowerManager() { powerThread().stop(); }
void drainPowerManager() { powerThread().drain(); }

NTSTATUS sendSystemPower(PDEVICE_OBJECT physicalDevice, UCHAR minor, SYSTEM_POWER_STATE state)
{
    // The caller would block on the future from the only worker that could send the request, so
    // the request is refused instead.
    if (powerThread().onQueueThread()) {
        Verifier::report("a system power request was sent from the power manager's own thread");
        return STATUS_UNSUCCESSFUL;
    }
    // The completion closure, which is stored in the request's record, shares ownership of the
    // promise.
    auto result = std::make_shared<std::promise<NTSTATUS>>();
    auto future = result->get_future();
    POWER_STATE power;
    power.SystemState = state;
    PIRP irp = buildPowerRequest(physicalDevice, minor, SystemPowerState, power,
                                 [result](const IO_STATUS_BLOCK& status) { result->set_value(status.Status); });
    // When the job is not posted, no driver ever sees the request, so it is released here and
    // finished never runs.
    if (!sendFromPowerThread(physicalDevice, irp)) {
        releaseIrp(irp);
        return STATUS_UNSUCCESSFUL;
    }
    // Blocks until the stack completes the request. There is no timeout.
    return future.get();
}

void checkPowerRequestEnded(PIRP irp)
{
    // Bit i is set when PoStartNextPowerIrp was called while location i was current.
    const std::uint32_t started = recordOf(irp)->nextPowerStarted.load();
    for (int location = 0; location < irp->StackCount; ++location) {
        const IO_STACK_LOCATION& sl = irp->Stack[location];
        // Locations with no device object were never reached and are skipped. Example: with
        // StackCount 3, devices at locations 1 and 2, and started equal to 0b100, only location 1
        // is reported.
        if (sl.DeviceObject == nullptr || (started & (1u << location)))
            continue;
        Verifier::report(std::string(minorName(sl.MinorFunction)) + " ended without PoStartNextPowerIrp at stack location " +
                         std::to_string(location));
    }
}

}  // namespace kernel::detail

void PoStartNextPowerIrp(PIRP irp)
{
    auto* record = kernel::detail::recordOf(irp);
    if (!record->power) {
        Verifier::report("PoStartNextPowerIrp on a request that is not a power request");
        return;
    }
    // Only locations 0 to 31 fit the bit mask; any other location is ignored without a report.
    if (irp->CurrentLocation >= 0 && irp->CurrentLocation < irp->StackCount && irp->CurrentLocation < 32)
        record->nextPowerStarted.fetch_or(1u << irp->CurrentLocation);
}

NTSTATUS PoCallDriver(PDEVICE_OBJECT device, PIRP irp)
{
    // The request is reported but still forwarded.
    if (!kernel::detail::recordOf(irp)->power)
        Verifier::report("PoCallDriver with a request that is not a power request");
    return IoCallDriver(device, irp);
}

POWER_STATE PoSetPowerState(PDEVICE_OBJECT device, POWER_STATE_TYPE type, POWER_STATE state)
{
    POWER_STATE previous{};
    // System states are not recorded; the given state comes straight back.
    if (type != DevicePowerState)
        return state;
    // The new state is swapped in atomically, and the state that drivers reported before is
    // returned.
    previous.DeviceState = static_cast<DEVICE_POWER_STATE>(
        kernel::detail::deviceRecordOf(device)->reportedPower.exchange(state.DeviceState));
    return previous;
}

NTSTATUS PoRequestPowerIrp(PDEVICE_OBJECT physicalDevice, UCHAR minorFunction, POWER_STATE state,
                           PREQUEST_POWER_COMPLETE completion, PVOID context, PIRP* irp)
{
    // This check runs before anything is allocated, so on STATUS_INVALID_PARAMETER *irp is left as
    // it was.
    if (minorFunction != IRP_MN_SET_POWER && minorFunction != IRP_MN_QUERY_POWER)
        return STATUS_INVALID_PARAMETER;
    if (irp != nullptr)
        *irp = nullptr;
    PIRP request = buildPowerRequest(
        physicalDevice, minorFunction, DevicePowerState, state,
        [physicalDevice, minorFunction, state, completion, context](const IO_STATUS_BLOCK& status) {
            // Without a routine, the request is simply freed when it completes.
            if (completion == nullptr)
                return;
            // The callback runs on the power manager's thread, never inside the
            // completion that ended the request.
            queueJob([=] {
                // A non-mutable closure's captured block is const, so the routine is given a
                // pointer to a local copy instead.
                IO_STATUS_BLOCK copy = status;
                completion(physicalDevice, minorFunction, state, context, &copy);
            });
        });
    // *irp is set before the send, so the caller has the pointer before the request can complete.
    if (irp != nullptr)
        *irp = request;
    if (!sendFromPowerThread(physicalDevice, request)) {
        kernel::detail::releaseIrp(request);
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    // The outcome reaches the caller only through the completion routine.
    return STATUS_PENDING;
}
