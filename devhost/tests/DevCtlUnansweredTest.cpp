// r41-devctl never waits without end for a device host: one of the user's own that
// takes the connection and never answers, whose queue is full, or that answers
// everything but the requests for a device, is reported at the time limit with the
// reason; another user's folder at the socket's fallback
// path is refused at once, before any connect. Nor does it take a host's word for
// bytes it did not get: a count past a request's room is reported with the reason.

#include <chrono>
#include <gtest/gtest.h>

#include "DevCtlRun.h"
#include "SilentHost.h"
#include "testing/OrdinaryUser.h"
#include "testing/PrivateTmp.h"
#include "testing/ShellWord.h"
#include "testing/SkippedRow.h"
#include "testing/TestEnvironment.h"
#include "usermode/DeviceHostProtocol.h"

using namespace std::chrono_literals;
using testing_support::ShellWord;
using testing_support::TestEnvironment;

namespace {

using Clock = std::chrono::steady_clock;
using devhost_test::DevCtlOutcome;
using devhost_test::RunDevCtl;

// Every verb, those through the device-file facade and the host's own commands,
// fails once the limit (2 s here) has passed, with the reason, whether the host
// took the connection and never answered or never took it; a host that recovers
// is not waited for twice. Each host lets go of the program after 8 s, so that a
// devctl that waits without end fails instead of hanging the test.
TEST(DevCtlUnanswered, EveryVerbFailsAtTheLimitWithTheReason)
{
    const SilentHost::Stuck kinds[] = {SilentHost::Stuck::AfterAccepting, SilentHost::Stuck::WithAFullQueue};
    for (const SilentHost::Stuck stuck : kinds) {
        for (const char* verb : {"host-list", "list", "echo hello", "read", "write hi", "power 0"}) {
            SCOPED_TRACE(std::string(verb) + (stuck == SilentHost::Stuck::AfterAccepting ? ", after accepting"
                                                                                          : ", with a full queue"));
            const SilentHost host(TestEnvironment::makeTempDir("silent") / "host" / "devhost.sock", stuck, 8s);
            ASSERT_TRUE(host.listening()) << host.error();
            const DevCtlOutcome outcome = RunDevCtl("R41_DEVHOST_ANSWER_SECONDS=2",
                                                    "--socket " + ShellWord(host.socketPath().string()) + " " + verb);
            EXPECT_EQ(outcome.status, 1);
            EXPECT_EQ(outcome.errors,
                      "r41-devctl: The device host on " + host.socketPath().string() + " did not answer in 2 s\n");
            EXPECT_GE(outcome.took, 1900ms);
            EXPECT_LT(outcome.took, 3900ms) << "the host was waited for twice";
        }
    }
}

// A host that answers the program's opens and questions but no request for a
// device, as one stuck on a device: every verb that reaches an instrument fails
// once the limit (2 s here) has passed, with the reason, the host waited for once
// (list stops at the first instrument that does not answer). read's own time-out
// (0.5 s) cancels its read, and the cancel too goes unanswered for the limit.
TEST(DevCtlUnanswered, EveryVerbThatReachesAnInstrumentFailsAtTheLimitWithTheReason)
{
    const struct {
        const char* verb;
        Clock::duration before;  // the verb's own wait before the host's answer is due
    } cases[] = {{"list", 0ms}, {"echo hello", 0ms}, {"write hi", 0ms}, {"read --timeout 500", 500ms}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verb);
        const SilentHost host(TestEnvironment::makeTempDir("stuck") / "host" / "devhost.sock",
                              SilentHost::Stuck::OnDeviceRequests, 8s);
        ASSERT_TRUE(host.listening()) << host.error();
        const DevCtlOutcome outcome = RunDevCtl("R41_DEVHOST_ANSWER_SECONDS=2",
                                                "--socket " + ShellWord(host.socketPath().string()) + " " + c.verb);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.errors,
                  "r41-devctl: The device host on " + host.socketPath().string() + " did not answer in 2 s\n");
        EXPECT_GE(outcome.took, 1900ms + c.before);
        EXPECT_LT(outcome.took, 3900ms + c.before) << "the host was waited for twice";
    }
}

// A host that answers every request for a device at once with a count of bytes
// the request did not get. Counting only half of it sent, each verb goes on with
// what came: list finds no instrument in a descriptor cut short, echo and read
// print the bytes that came, write the bytes it sent. Counting more than any
// request asks for, the host broke the protocol: each verb fails at its first
// request with the reason, which names the request's room. Every run ends as a
// process should (the sanitizers' builds abort on a read past a buffer).
TEST(DevCtlUnanswered, ACountOfBytesNotGotEndsWithWhatCameOrTheReason)
{
    const std::string half(2048, 'R');
    const struct {
        const char* verb;
        SilentHost::Stuck how;
        int status;
        std::string output;
        std::string errors;  // standard error; past the room, the reason, which names `room`
        uint32_t room = 0;
    } cases[] = {
        {"list", SilentHost::Stuck::CountingUnsentBytes, 1, "", "no instruments\n"},
        {"echo --instance 0 hello", SilentHost::Stuck::CountingUnsentBytes, 0, half + "\n", ""},
        {"read", SilentHost::Stuck::CountingUnsentBytes, 0, half + "\n", ""},
        {"write hi", SilentHost::Stuck::CountingUnsentBytes, 0, "wrote 2 bytes\n", ""},
        {"list", SilentHost::Stuck::CountingPastTheRoom, 1, "", "", 18},
        {"echo --instance 0 hello", SilentHost::Stuck::CountingPastTheRoom, 1, "", "", 5},
        {"read", SilentHost::Stuck::CountingPastTheRoom, 1, "", "", 4096},
        {"write hi", SilentHost::Stuck::CountingPastTheRoom, 1, "", "", 2},
    };
    for (const auto& c : cases) {
        const bool pastTheRoom = c.how == SilentHost::Stuck::CountingPastTheRoom;
        SCOPED_TRACE(std::string(c.verb) + (pastTheRoom ? ", counting past the room" : ", counting unsent bytes"));
        const SilentHost host(TestEnvironment::makeTempDir("counting") / "host" / "devhost.sock", c.how, 8s);
        ASSERT_TRUE(host.listening()) << host.error();
        const DevCtlOutcome outcome = RunDevCtl("", "--socket " + ShellWord(host.socketPath().string()) + " " + c.verb);
        EXPECT_EQ(outcome.status, c.status);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_EQ(outcome.errors, pastTheRoom ? "r41-devctl: " +
                                                    devhost::countPastRoomReason(host.socketPath(), c.room,
                                                                                 SilentHost::kPastAnyRoom) +
                                                    "\n"
                                              : c.errors);
    }
}

// Without a runtime folder (XDG_RUNTIME_DIR unset, or relative, which counts as
// unset) the socket is looked for in /tmp/r41-<uid>. There another user made the
// folder, open to all, with a socket whose queue is full: r41-devctl refuses the
// folder at once with the reason, and never connects (a connect would wait for
// room). In a child with a /tmp of its own, as root only.
TEST(DevCtlUnanswered, AnotherUsersFolderAtTheFallbackPathIsRefusedAtOnce)
{
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a folder to another user and have a /tmp of its own";
    const std::string fallback = "/tmp/r41-" + std::to_string(::getuid());
    for (const char* runtime : {"", "XDG_RUNTIME_DIR=run/user "}) {
        SCOPED_TRACE(*runtime ? "a relative runtime folder" : "no runtime folder");
        bool failure = false;
        const std::string text = testing_support::inPrivateTmp(
            [&] {
                SilentHost planted(fallback + "/devhost.sock", SilentHost::Stuck::WithAFullQueue, 10s);
                if (!planted.listening() || !planted.handTo(testing_support::otherUserId()))
                    return "cannot plant the folder: " + planted.error();
                const DevCtlOutcome outcome =
                    RunDevCtl(std::string("env -u R41_DEVHOST_SOCKET -u XDG_RUNTIME_DIR ") + runtime, "host-list");
                return std::to_string(outcome.status) + " " +
                       std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(outcome.took).count()) +
                       "\n" + outcome.errors;
            },
            60s, &failure);
        if (failure) {
            testing_support::SkipRow(*runtime ? "a relative runtime folder" : "no runtime folder", text);
            continue;
        }
        const std::string status = text.substr(0, text.find(' '));
        const long took = std::atol(text.c_str() + status.size() + 1);
        const std::string errors = text.substr(text.find('\n') + 1);
        EXPECT_EQ(status, "1") << text;
        EXPECT_LT(took, 5000) << text;
        EXPECT_EQ(errors.rfind("r41-devctl: could not connect to the device host: " + fallback +
                                   " belongs to another user. Start one with ",
                               0),
                  0u)
            << text;
    }
}

}  // namespace
