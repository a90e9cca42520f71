// The flash control's file members, and what Program refuses before it
// reaches for an instrument. Programming a simulated instrument is tested
// with the firmware wizard through a device host (graph/update/tests).
#include "flash/UpGrade.h"
#include "flash/testing/UpgradeFileWriter.h"

#include "testing/PipeWithoutWriter.h"
#include "testing/TestEnvironment.h"

#include <QFile>

#include <filesystem>

#include <gtest/gtest.h>

namespace {

using flash::UpGrade;
using namespace flash::testing;

class UpGradeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = QString::fromStdString(testing_support::TestEnvironment::makeTempDir("rfw").string());
        path = folder + "/R41V1R17B5.rfw";
    }
    void Write(const std::string& bytes)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    }
    QString ErrorText(std::int16_t code)
    {
        QString text;
        EXPECT_TRUE(control.GetErrorText(code, text)) << code;
        return text;
    }

    UpGrade control;
    QString folder;
    QString path;
    std::int32_t major = -1, minor = -1, build = -1;
    QString notes;
};

// The file is read once: what GetFileInfo and Program see is what OpenFile read.
TEST_F(UpGradeTest, TheFileIsReadOnceWhenOpened)
{
    Write(upgradeFile({"R41", 1, 17, 5, "Faster sweeps"}, patternBytes(64)));
    ASSERT_TRUE(control.OpenFile(path));
    Write("changed on disk");
    ASSERT_TRUE(control.GetFileInfo(major, minor, build, notes));
    EXPECT_EQ(major, 1);
    EXPECT_EQ(minor, 17);
    EXPECT_EQ(build, 5);
    EXPECT_EQ(notes, "Faster sweeps");
    control.CloseFile();
    EXPECT_FALSE(control.GetFileInfo(major, minor, build, notes));

    ASSERT_TRUE(control.OpenFile(path));
    EXPECT_FALSE(control.GetFileInfo(major, minor, build, notes)) << "the changed file is no upgrade file";
    EXPECT_FALSE(control.OpenFile(folder + "/missing.rfw"));
    EXPECT_FALSE(control.OpenFile(folder));
    EXPECT_FALSE(control.GetFileInfo(major, minor, build, notes)) << "a failed open leaves no current file";
}

// A file that cannot be read is not opened, and the text for no file says
// why; a pipe that nothing writes to is refused at once.
TEST_F(UpGradeTest, AFileThatCannotBeReadSaysWhy)
{
    const testing_support::PipeWithoutWriter pipe(folder.toStdString() + "/pipe.rfw");
    ASSERT_TRUE(pipe.made());
    Write("");
    std::filesystem::resize_file(path.toStdString(), flash::kMaxUpgradeFileBytes + 1);   // sparse
    const struct {
        QString path;
        const char* text;
    } cases[] = {
        {folder + "/missing.rfw", "The upgrade file cannot be read: No such file or directory."},
        {QString::fromStdString(pipe.path().string()), "The upgrade file cannot be read: Not a regular file: a pipe."},
        {path, "The upgrade file cannot be read: Too large: more than 4194304 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_FALSE(control.OpenFile(c.path));
        EXPECT_EQ(ErrorText(UpGrade::NoFile).toStdString(), c.text);
        EXPECT_FALSE(control.GetFileInfo(major, minor, build, notes));
    }
    EXPECT_FALSE(pipe.released()) << "the pipe was waited for";
}

// Before anything is sent: no file, an invalid file (with its reason), a
// target that is no instrument device, no instrument there.
TEST_F(UpGradeTest, ProgramRefusesWithTheReasonBeforeReachingTheInstrument)
{
    EXPECT_EQ(control.Program("Quillon", 0), UpGrade::NoFile);
    EXPECT_EQ(ErrorText(UpGrade::NoFile), "No upgrade file is open.");

    std::string records = upgradeRecords({"R41", 1, 17, 5, ""}, patternBytes(64));
    records[records.find("\nS2") + 12] ^= 1;
    Write(signedUpgradeFile(records));
    ASSERT_TRUE(control.OpenFile(path));
    EXPECT_FALSE(control.GetFileInfo(major, minor, build, notes));
    EXPECT_EQ(control.Program("Quillon", 0), UpGrade::InvalidFile);
    EXPECT_EQ(ErrorText(UpGrade::InvalidFile), "The upgrade file is not valid: line 2: checksum error.");

    Write(upgradeFile({"R41", 1, 17, 5, ""}, patternBytes(64)));
    ASSERT_TRUE(control.OpenFile(path));
    const struct {
        const char* link;
        std::int16_t instance;
        const char* text;
    } targets[] = {
        {"Quillon", 10, "There is no instrument Quillon10."},
        {"Quillon", -1, "There is no instrument Quillon-1."},
        {"../Quillon", 0, "There is no instrument ../Quillon0."},
        {"", 0, "There is no instrument 0."},
        // No device host runs in this test.
        {"Quillon", 3, "No instrument answers at Quillon3."},
    };
    for (const auto& t : targets) {
        EXPECT_EQ(control.Program(t.link, t.instance), UpGrade::NoInstrument) << t.link << t.instance;
        EXPECT_EQ(ErrorText(UpGrade::NoInstrument), t.text);
    }
    EXPECT_FALSE(control.Busy());
    // Other codes give their general text; unknown codes none.
    EXPECT_EQ(ErrorText(UpGrade::InstrumentLost), "The instrument was disconnected during programming.");
    QString text;
    EXPECT_FALSE(control.GetErrorText(99, text));
}

}  // namespace
