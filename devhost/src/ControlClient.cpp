#include "devhost/ControlClient.h"

#include <cerrno>
#include <unistd.h>

#include "usermode/AnswerLimit.h"
#include "usermode/LocalSocket.h"
#include "usermode/DeviceHostProtocol.h"

namespace devhost {

namespace {

// Sends one request on a connection of its own and waits for the host's Reply to
// it, at most answerLimit() for each step. `noAnswer` tells a host that did not
// answer in time from one that cannot be reached.
bool ask(const std::filesystem::path& socketPath, const Message& request, Message& reply, std::string& error,
         bool& noAnswer)
{
    const int fd = connectTo(socketPath, error, &noAnswer);
    if (fd < 0)
        return false;
    const std::chrono::milliseconds limit = answerLimit();
    bool answered = false;
    if (!writeAll(fd, encodeMessage(request), std::chrono::steady_clock::now() + limit)) {
        noAnswer = errno == EAGAIN || errno == EWOULDBLOCK;  // the host did not take it all in time
        error = noAnswer ? noAnswerReason(socketPath, limit) : "cannot send to the device host";
    } else {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        MessageReader reader(fd);
        for (;;) {
            std::optional<Message> answer = reader.next(deadline);
            if (!answer) {
                noAnswer = reader.timedOut();
                error = noAnswer ? noAnswerReason(socketPath, limit) : "the device host closed the connection";
                break;
            }
            if (answer->type == MessageType::Reply && answer->id == request.id) {
                reply = std::move(*answer);
                answered = true;
                break;
            }
        }
    }
    ::close(fd);
    return answered;
}

}  // namespace

bool runHostCommand(const std::filesystem::path& socketPath, const std::string& command, std::string& reply,
                    std::string& error)
{
    reply.clear();
    Message answer;
    bool noAnswer = false;
    if (!ask(socketPath, Message{MessageType::Command, 1, 0, 0, 0, 0, command}, answer, error, noAnswer))
        return false;
    reply = std::move(answer.data);
    return answer.code == 0;
}

bool hostAnswers(const std::filesystem::path& socketPath, std::string& error, bool& noAnswer)
{
    Message answer;
    noAnswer = false;
    return ask(socketPath, Message{MessageType::Unserved, 1, 0, 0, 0, 0, {}}, answer, error, noAnswer);
}

}  // namespace devhost
