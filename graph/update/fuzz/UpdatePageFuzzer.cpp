// Update pages from anywhere: the name found for a prefix is either "NO_URL"
// or a quoted text, and a name accepted as an update file stays a bare file
// name with its prefix and in-range numbers.
#include "UpdatePage.h"

#include "common/PathText.h"

#include <cstdint>
#include <cstdlib>

namespace {

void Check(const QByteArray& page, const QString& prefix)
{
    const QString name = UpdatePage::QuotedName(page, prefix);
    if (name == UpdatePage::NoUrl)
        return;
    if (!page.contains('"' + name.toLatin1()))
        std::abort();
    const auto version = UpdatePage::VersionOfName(name, prefix);
    if (!version)
        return;
    if (!name.startsWith(prefix) || !r41::isBareFileName(name.toLatin1().toStdString()) || version->major > 32767 ||
        version->minor > 32767 || version->build > 32767 || version->major < 0)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QByteArray page(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    Check(page, UpdatePage::InstallerPrefix);
    Check(page, QStringLiteral("R41"));
    return 0;
}
