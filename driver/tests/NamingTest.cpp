// Device names: the lowest free instance number, reuse after removal, all taken;
// and the open rules.

#include "SarnicFixture.h"

namespace sarnic_test {
namespace {

using kernel::kShareNone;
using kernel::kShareRead;
using kernel::kShareWrite;

// No fixture state of its own: every test here starts from the plain SarnicTest machine.
class NamingTest : public SarnicTest {};

// Three plugs fill instances 0, 1 and 2 in plug order; unplugging port 2 frees instance 1 together
// with its link, so the fourth device takes 1 rather than the next unused 3.
TEST_F(NamingTest, InstancesTakeTheLowestFreeNumberAndReuseRemovedOnes)
{
    plug(1);
    plug(2);
    plug(3);
    EXPECT_EQ(machine().functionDeviceName(1), deviceName(0));
    EXPECT_EQ(machine().functionDeviceName(2), deviceName(1));
    EXPECT_EQ(machine().functionDeviceName(3), deviceName(2));
    EXPECT_TRUE(machine().nameExists(linkName(1)));

    machine().unplug(2);
    // The name checks come after drain(), so they see the removal that the unplug set going as
    // finished.
    machine().drain();
    EXPECT_FALSE(machine().nameExists(deviceName(1)));
    EXPECT_FALSE(machine().nameExists(linkName(1)));

    plug(4);
    EXPECT_EQ(machine().functionDeviceName(4), deviceName(1));
}

// The link for instance 0 is made beforehand with another target, so the driver cannot claim 0 and
// must delete the device it had already created for 0 and go on to 1.
TEST_F(NamingTest, ANumberWhoseLinkIsTakenIsSkipped)
{
    UNICODE_STRING link;
    UNICODE_STRING target;
    RtlInitUnicodeString(&link, u"\\DosDevices\\Quillon0");
    RtlInitUnicodeString(&target, u"\\Device\\Elsewhere");
    ASSERT_EQ(IoCreateSymbolicLink(&link, &target), STATUS_SUCCESS);

    plug(1);
    EXPECT_EQ(machine().functionDeviceName(1), deviceName(1));
    EXPECT_FALSE(machine().nameExists(deviceName(0)));  // the half-made device was deleted
    // The test's own link is deleted so it does not reach the next test.
    IoDeleteSymbolicLink(&link);
}

// Every number below kMaxInstances is claimed by a device of a separate DRIVER_OBJECT, so the plug
// must fail with a name collision, leave no port plugged and hold no pool block.
TEST_F(NamingTest, WithAllNumbersTakenNoDeviceIsLeftBehind)
{
    DRIVER_OBJECT other{};
    std::vector<PDEVICE_OBJECT> taken;
    for (int n = 0; n < sarnic::kMaxInstances; ++n) {
        const std::u16string name = deviceName(n);
        UNICODE_STRING text;
        RtlInitUnicodeString(&text, name.c_str());
        PDEVICE_OBJECT device = nullptr;
        ASSERT_EQ(IoCreateDevice(&other, 0, &text, 0x8000, 0, FALSE, &device), STATUS_SUCCESS);
        taken.push_back(device);
    }
    auto model = std::make_shared<sim::SimulatedR41>(std::make_shared<sim::LoopbackFunction>());
    EXPECT_EQ(machine().plug(1, model), STATUS_OBJECT_NAME_COLLISION);
    EXPECT_TRUE(machine().pluggedPorts().empty());
    EXPECT_EQ(kernel::Verifier::poolBlocksInUse(), 0);
    // The devices the test made are deleted only after the checks above.
    for (PDEVICE_OBJECT device : taken)
        IoDeleteDevice(device);
}

struct OpenCase {
    const char* name;
    std::uint32_t first;
    std::uint32_t second;
    NTSTATUS expected;
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }


// Both opens ask read access on linkName(0); by the cases listed, the second succeeds only when
// neither share mode is kShareNone.
class OpenRuleTest : public SarnicTest, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenRuleTest, SecondOpenFollowsTheSharingRule)
{
    const OpenCase c = GetParam();
    plug(1);
    auto first = io().open(linkName(0), kernel::kGenericRead, c.first);
    ASSERT_EQ(first.status, STATUS_SUCCESS);
    auto second = io().open(linkName(0), kernel::kGenericRead, c.second);
    EXPECT_EQ(second.status, c.expected);

    // The first handle stays usable whatever became of the second.
    EXPECT_EQ(write(first.handle, 0, "ping").status, STATUS_SUCCESS);
    EXPECT_EQ(textOf(read(first.handle, 1).output), "ping");

    // The second handle exists only when its open succeeded.
    if (NT_SUCCESS(second.status))
        io().close(second.handle);
    io().close(first.handle);
    // The closes are drained before the exclusive open, which would otherwise compete with them.
    machine().drain();
    // With every handle closed, an exclusive open succeeds again.
    auto again = io().open(linkName(0), kernel::kGenericRead, kShareNone);
    EXPECT_EQ(again.status, STATUS_SUCCESS);
    io().close(again.handle);
}

INSTANTIATE_TEST_SUITE_P(
    Matrix, OpenRuleTest,
    ::testing::Values(OpenCase{"ExclusiveThenExclusive", kShareNone, kShareNone, STATUS_SHARING_VIOLATION},
                      OpenCase{"ExclusiveThenShared", kShareNone, kShareRead | kShareWrite, STATUS_SHARING_VIOLATION},
                      OpenCase{"SharedThenExclusive", kShareRead | kShareWrite, kShareNone, STATUS_SHARING_VIOLATION},
                      OpenCase{"SharedThenShared", kShareRead | kShareWrite, kShareRead | kShareWrite, STATUS_SUCCESS},
                      OpenCase{"ReadShareThenWriteShare", kShareRead, kShareWrite, STATUS_SUCCESS}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing is plugged, so linkName(5) names nothing; win32Error maps that status to 2 and a sharing
// violation to 32.
TEST_F(NamingTest, UnknownNameIsNotFoundAndMapsToFileNotFound)
{
    auto result = io().open(linkName(5), kernel::kGenericRead, kShareRead);
    EXPECT_EQ(result.status, STATUS_OBJECT_NAME_NOT_FOUND);
    EXPECT_EQ(kernel::UserIo::win32Error(result.status), 2u);
    EXPECT_EQ(kernel::UserIo::win32Error(STATUS_SHARING_VIOLATION), 32u);
}

}  // namespace
}  // namespace sarnic_test
