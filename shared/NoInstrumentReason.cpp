/*
 * Gathers the reasons no instrument is there into one text: the remembered link-control failure
 * first, then each reason the device transport gives, one a line. The failure text lives in a
 * function-local static, so it starts empty and each SetLinkControlFailure call replaces it whole.
 */
#include "NoInstrumentReason.h"

#include "usermode/DeviceTransport.h"

#include <QStringList>

namespace NoInstrumentReason {
namespace {

// Set and read on the user-interface thread.
QString& LinkControlFailure()
{
    static QString text;
    return text;
}

}  // namespace

void SetLinkControlFailure(const std::string& why)
{
    // An empty why clears the text, so Reasons then gives only the transport's lines.
    LinkControlFailure() =
        why.empty() ? QString() : QStringLiteral("The link control could not be created: ") + QString::fromStdString(why);
}

QString Reasons()
{
    QStringList lines;
    if (!LinkControlFailure().isEmpty())
        lines << LinkControlFailure();
    for (const std::string& reason : usermode::deviceTransport()->unservedReasons())
        lines << QString::fromStdString(reason);
    return lines.join(QLatin1Char('\n'));
}

QString Added(const QString& text, const QString& separator)
{
    const QString reason = Reasons();
    return reason.isEmpty() ? text : text + separator + reason;
}

QString HostSilence()
{
    return QString::fromStdString(usermode::deviceTransport()->silence());
}

}  // namespace NoInstrumentReason
