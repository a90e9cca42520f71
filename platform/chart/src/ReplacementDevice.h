#pragma once

#include <QIODevice>
#include <QString>

#include "common/FileReplacement.h"

namespace chart {

// A device that writers such as QImageWriter write a file's new content to,
// going through the suite's one writer (common/FileReplacement.h): the file is
// replaced only by commit(), whole; otherwise it stays as it was.
class ReplacementDevice : public QIODevice {
public:
    explicit ReplacementDevice(const QString& path);

    // Opens for writing only; false when the replacement cannot start.
    bool open(OpenMode mode) override;
    bool isSequential() const override { return true; }

    // Puts the content written in the file's place; false when it cannot.
    bool commit();

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char* data, qint64 size) override;

private:
    r41::FileReplacement replacement_;
};

}  // namespace chart
