/*
 * Wraps an r41::FileReplacement as a write-only sequential QIODevice: writes go straight to the
 * replacement, reads fail, and commit() closes the device whatever happens.
 */
#include "ReplacementDevice.h"

#include <string_view>

#include "common/WholeFile.h"

namespace chart {

ReplacementDevice::ReplacementDevice(const QString& path) : replacement_(r41::nativePath(path)) {}

bool ReplacementDevice::open(OpenMode mode)
{
    // Only plain WriteOnly is accepted, so WriteOnly|Truncate or ReadWrite fails.
    if (mode != WriteOnly || !replacement_.isOpen())
        return false;
    return QIODevice::open(mode);
}

bool ReplacementDevice::commit()
{
    const bool committed = isOpen() && replacement_.commit();
    close();
    return committed;
}

qint64 ReplacementDevice::readData(char*, qint64) { return -1; }

qint64 ReplacementDevice::writeData(const char* data, qint64 size)
{
    return replacement_.write(std::string_view(data, static_cast<std::size_t>(size))) ? size : -1;
}

}  // namespace chart
