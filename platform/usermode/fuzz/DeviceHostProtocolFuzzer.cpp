// Fuzz target: the device host's wire protocol, on any bytes from a peer.
//
// Both readers (the buffered MessageReader the host uses and readMessage) take
// the same messages from the same bytes, and each message read is exactly the
// frame it came from: encoding the messages again gives back the bytes they used.

#include "usermode/DeviceHostProtocol.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

void check(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "device host protocol: %s\n", what);
        std::abort();
    }
}

// A socket that holds the bytes and then ends, as a peer that sent them and left.
int socketHolding(std::string_view bytes)
{
    int fds[2];
    check(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) == 0, "socketpair");
    check(devhost::writeAll(fds[1], bytes), "cannot fill the socket");
    ::close(fds[1]);
    return fds[0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64 * 1024)
        return 0;  // the socket holds what is written before anyone reads
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    std::vector<devhost::Message> buffered;
    const int first = socketHolding(bytes);
    devhost::MessageReader reader(first);
    while (std::optional<devhost::Message> message = reader.next())
        buffered.push_back(std::move(*message));
    ::close(first);

    std::vector<devhost::Message> direct;
    const int second = socketHolding(bytes);
    while (std::optional<devhost::Message> message = devhost::readMessage(second))
        direct.push_back(std::move(*message));
    ::close(second);

    check(buffered.size() == direct.size(), "the readers took different numbers of messages");
    std::string encoded;
    for (std::size_t i = 0; i < buffered.size(); ++i) {
        const std::string frame = devhost::encodeMessage(buffered[i]);
        check(frame == devhost::encodeMessage(direct[i]), "the readers took different messages");
        check(buffered[i].data.size() <= devhost::kMaxData, "a message larger than the protocol allows");
        encoded += frame;
    }
    check(bytes.substr(0, encoded.size()) == encoded, "a message does not encode to the bytes it came from");
    return 0;
}
