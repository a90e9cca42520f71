#include "devhost/ControlClient.h"

#include <unistd.h>

#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"

namespace devhost {

bool runHostCommand(const std::filesystem::path& socketPath, const std::string& command, std::string& reply,
                    std::string& error)
{
    reply.clear();
    const int fd = connectTo(socketPath, error);
    if (fd < 0)
        return false;
    bool ok = false;
    if (writeAll(fd, encodeMessage(Message{MessageType::Command, 1, 0, 0, 0, 0, command}))) {
        for (;;) {
            std::optional<Message> answer = readMessage(fd);
            if (!answer) {
                error = "the device host closed the connection";
                break;
            }
            if (answer->type == MessageType::Reply && answer->id == 1) {
                reply = answer->data;
                ok = answer->code == 0;
                break;
            }
        }
    } else {
        error = "cannot send to the device host";
    }
    ::close(fd);
    return ok;
}

}  // namespace devhost
