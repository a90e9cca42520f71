// Plot saves and image exports go through the suite's one writer: its rules
// for links and its clean-up after a killed save hold for them as for every
// other file.
#include <gtest/gtest.h>

#include <QFile>
#include <QImageReader>

#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>

#include "SampleCharts.h"
#include "chart/ChartFile.h"
#include "chart/SciGraph.h"
#include "testing/KilledWrite.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

using namespace chart;

namespace {

namespace fs = std::filesystem;

QString Text(const fs::path& path) { return QFile::decodeName(QByteArray::fromStdString(path.string())); }

class ChartWriterTest : public ::testing::Test {
protected:
    void SetUp() override { chart_samples::fillImpedanceChart(chart, 3, 256); }

    // Saves the plot, or exports the image of `action`, at a path.
    bool Write(int action, const fs::path& path)
    {
        if (action < 0)
            return chart.SGsavetofile(Text(path));
        chart.setSGstrarg1(Text(path));
        chart.setSGnarg1(action == action::Metafile ? 4000 : 320);
        chart.setSGnarg2(action == action::Metafile ? 3000 : 240);
        return chart.setSGactions(action);
    }

    // Whether the file at a path is a plot, or an image of `action`.
    static bool Wrote(int action, const fs::path& path)
    {
        if (action < 0)
            return ChartFile::load(Text(path)).has_value();
        if (action == action::Metafile) {
            QFile file(Text(path));
            return file.open(QIODevice::ReadOnly) && file.read(4) == QByteArray("\xD7\xCD\xC6\x9A", 4);
        }
        QImageReader reader(Text(path));
        reader.setDecideFormatFromContent(true);
        return reader.format() == (action == action::Jpeg ? "jpeg" : "bmp") && !reader.read().isNull();
    }

    // Each way the chart writes a file: its name and the action (-1 for the plot).
    struct Way {
        const char* what;
        int action;
    };
    static constexpr Way kWays[] = {
        {"a plot save", -1},
        {"a JPEG export", action::Jpeg},
        {"a bitmap export", action::Bitmap},
        {"a metafile export", action::Metafile},
    };

    testing_support::FileWriter WriterOf(int action)
    {
        testing_support::FileWriter writer;
        writer.write = [this, action](const fs::path& path) { return Write(action, path); };
        writer.wrote = [action](const fs::path& path) { return Wrote(action, path); };
        writer.tellsErrno = true;
        return writer;
    }

    // Runs one of the writer's tables (testing/WriterLinkCases.h) for each way.
    void OnEachWay(void (*table)(const testing_support::FileWriter&))
    {
        for (const Way& way : kWays) {
            SCOPED_TRACE(way.what);
            table(WriterOf(way.action));
        }
    }

    SciGraph chart;
};

TEST_F(ChartWriterTest, ALinkIsFollowedAndStays)
{
    OnEachWay(testing_support::ExpectLinksFollowedAndKept);
}

TEST_F(ChartWriterTest, ALinkInASharedFolderIsFollowedOnlyWhenTheKernelWouldFollowIt)
{
    OnEachWay(testing_support::ExpectSharedFolderLinksFollowedAsTheKernelDoes);
}

TEST_F(ChartWriterTest, AnotherUsersPipeOrFileInASharedFolderIsNotWritten)
{
    OnEachWay(testing_support::ExpectSharedFolderEntriesWrittenAsTheKernelDoes);
}

TEST_F(ChartWriterTest, WrittenWhereTheKernelLetsTheUserWriteAndNowhereElse)
{
    OnEachWay(testing_support::ExpectWrittenWhereTheKernelLetsTheUserWrite);
}

TEST_F(ChartWriterTest, NoOtherUserReadsTheFileWhileItIsWritten)
{
    OnEachWay(testing_support::ExpectNoOtherUserReadsTheFileWhileItIsWritten);
}

TEST_F(ChartWriterTest, ALongNameGivesWholeCharactersInTemporaryNames)
{
    OnEachWay(testing_support::ExpectLongNamesGiveWholeCharactersInTemporaryNames);
}

std::set<std::string> Names(const fs::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A plot save killed half-way, on a file system that cannot make files without
// a name: the plot saved before stays whole, and the temporary file the killed
// save leaves is removed by a later save once it is a minute old.
TEST_F(ChartWriterTest, AKilledPlotSaveLeavesTheOldPlotAndNoLeftoverForLong)
{
    chart_samples::fillImpedanceChart(chart, 3, 1024);
    const testing_support::NamedTemporaryFiles named;
    const fs::path folder = testing_support::TestEnvironment::makeTempDir("killed");
    const fs::path plot = folder / "run.gzd";
    ASSERT_TRUE(Write(-1, plot));
    const QByteArray before = [&] {
        QFile file(Text(plot));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const testing_support::KilledWrite killed =
        testing_support::killMidWrite(folder, 16 * 1024, [&] { Write(-1, plot); });
    ASSERT_TRUE(killed.stoppedAtLimit);
    ASSERT_TRUE(killed.killed);
    const std::string leftover = fs::path(killed.openFile).filename().string();
    EXPECT_EQ(Names(folder), (std::set<std::string>{"run.gzd", leftover}));
    QFile file(Text(plot));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);

    const timespec past{std::time(nullptr) - 120, 0};
    const timespec times[2] = {past, past};
    ASSERT_EQ(::utimensat(AT_FDCWD, killed.openFile.c_str(), times, 0), 0);
    EXPECT_TRUE(Write(-1, plot));
    EXPECT_EQ(Names(folder), std::set<std::string>{"run.gzd"});
}

}  // namespace
