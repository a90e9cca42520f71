/*
 * Keeps one process-wide function that modal windows consult through interceptModal() before they
 * show. It answers with a ModalAnswer, whose factories each fill one field. An interceptor that
 * returns nothing counts as a cancel. With no interceptor on the offscreen platform, any modal
 * ends the process.
 */
#include "forms/ModalHook.h"

#include <QGuiApplication>

namespace forms {
namespace {

// A function-local static, made on first use and shared by the setter, the getters and
// interceptModal().
ModalInterceptor& installed()
{
    static ModalInterceptor interceptor;
    return interceptor;
}

}  // namespace

const char* modalKindName(ModalKind kind)
{
    switch (kind) {
    case ModalKind::Form:
        return "modal form";
    case ModalKind::MessageBox:
        return "message box";
    case ModalKind::InputBox:
        return "input box";
    case ModalKind::OpenFile:
        return "open-file dialog";
    case ModalKind::SaveFile:
        return "save-file dialog";
    case ModalKind::Colour:
        return "colour dialog";
    case ModalKind::PrinterSetup:
        return "printer set-up dialog";
    }
    // Reached only for values outside the listed kinds.
    return "modal";
}

ModalAnswer ModalAnswer::cancel()
{
    ModalAnswer answer;
    answer.cancelled = true;
    return answer;
}

ModalAnswer ModalAnswer::withButton(int result)
{
    ModalAnswer answer;
    answer.button = result;
    return answer;
}

ModalAnswer ModalAnswer::withText(const QString& text)
{
    ModalAnswer answer;
    answer.text = text;
    return answer;
}

// The first file is also put in text, for callers that read only text. An empty list leaves text
// as it is.
ModalAnswer ModalAnswer::withFiles(const QStringList& files)
{
    ModalAnswer answer;
    answer.files = files;
    if (!files.isEmpty())
        answer.text = files.front();
    return answer;
}

ModalAnswer ModalAnswer::withColour(std::uint32_t colour)
{
    ModalAnswer answer;
    answer.colour = colour;
    return answer;
}

// Installing an empty function turns interception off.
void setModalInterceptor(ModalInterceptor interceptor)
{
    installed() = std::move(interceptor);
}

const ModalInterceptor& modalInterceptor()
{
    return installed();
}

bool modalIntercepted()
{
    return static_cast<bool>(installed());
}

void refuseUnattendedModal(const ModalRequest& request)
{
    // Offscreen nobody can answer a real modal window: stop with what it
    // asked rather than wait for ever.
    if (installed() || QGuiApplication::platformName() != QLatin1String("offscreen"))
        return;
    // qFatal ends the process here.
    qFatal("A %s titled \"%s\" with text \"%s\" was shown offscreen with nothing to answer it",
           modalKindName(request.kind), qPrintable(request.title), qPrintable(request.text));
}

std::optional<ModalAnswer> interceptModal(const ModalRequest& request)
{
    refuseUnattendedModal(request);
    if (!installed())
        return std::nullopt;
    auto answer = installed()(request);
    // Once an interceptor is installed, every call returns an answer, and nothing from the
    // interceptor becomes a cancel.
    return answer ? answer : std::optional<ModalAnswer>(ModalAnswer::cancel());
}

}  // namespace forms
