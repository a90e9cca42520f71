#include "NoInstrumentReason.h"

#include "usermode/DeviceTransport.h"

#include <QStringList>

namespace NoInstrumentReason {

QString HostReason()
{
    QStringList lines;
    for (const std::string& reason : usermode::deviceTransport()->unservedReasons())
        lines << QString::fromStdString(reason);
    return lines.join(QLatin1Char('\n'));
}

QString Added(const QString& text, const QString& separator)
{
    const QString reason = HostReason();
    return reason.isEmpty() ? text : text + separator + reason;
}

}  // namespace NoInstrumentReason
