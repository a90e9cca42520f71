#include "PiezoFixture.h"
#include "common/NumberText.h"
#include "quillon/ExportDataStore.h"
#include "testing/FileText.h"
#include "testing/KilledWrite.h"
#include "testing/NamedTemporaryFiles.h"
#include "testing/TestEnvironment.h"
#include "testing/WriterLinkCases.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

using testing_support::ReadFile;

std::string Golden(const char* name)
{
    return ReadFile(fs::path(QUILLON_GOLDEN_DIR) / name);
}

class ExportFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        folder = testing_support::TestEnvironment::makeTempDir("export");
        file = folder / "export.txt";
        store.InitialiseExportData(peaks);
        store.SetExportFileName(file.string());
    }

    bool Save(long subset) { return store.SaveExportFile(subset, peaks, properties); }

    fs::path folder, file;
    PeakTable peaks;
    QuillonProperties properties;
    ExportDataStore store;
};

TEST_F(ExportFile, ImpedanceWithHeaderCommaAndCrLf)
{
    store.SetExportHeader(1);
    store.SetExportedFrom("Tarnveil V1.2.3");
    store.SetExportSource("stamp");
    store.SetGraphTitle("Crystal");
    store.SetExportedData("never written");
    store.SetPenLegend("Pen 1", 0);
    store.AddExportZData(1000, 100, 0, 0, 0, peaks);
    store.AddExportZData(2000, 50, 65536, 0, 1, peaks);  // measured with phase off
    store.AddExportZData(3000, 25, 0, 0, 2, peaks);
    EXPECT_FALSE(peaks.CalcPeak(0, -1, properties));
    EXPECT_TRUE(Save(0));
    EXPECT_EQ(ReadFile(file), Golden("impedance_header_comma_crlf.txt"));
}

TEST_F(ExportFile, ReactanceWithTabAndLf)
{
    store.SetExportFormat("\t", "\n");
    store.SetPenLegend("Coil", 2);
    store.SetPenLegend("ignored", 10);
    store.AddExportXData(1000, 3, 4, 0.16, -0.12, 2, 0, peaks);
    store.AddExportXData(2000, -4, 3, 0.12, 0.16, 2, 1, peaks);
    store.AddExportXData(2000, -4, 3, 0.12, 0.16, 2, 1024, peaks);  // outside the table: ignored
    // An earlier, longer export leaves no trace.
    std::ofstream(file, std::ios::binary) << std::string(5000, 'x');
    EXPECT_TRUE(Save(10));
    EXPECT_EQ(ReadFile(file), Golden("reactance_tab_lf.txt"));
}

TEST_F(ExportFile, AmplitudePensZeroAndTwoWithHeaderAndLf)
{
    store.SetExportFormat(", ", "\n");
    store.SetExportHeader(-1);
    store.SetExportedFrom("X");
    store.SetPenLegend("A", 0);
    store.AddExportAData(1000, -3.5, 45, 0, 0);
    store.AddExportAData(2000, 1.25, 65536, 0, 1);
    store.AddExportAData(500, 0, -10, 2, 0);
    store.AddExportAData(500, 0, -10, -1, 0);  // no such pen
    EXPECT_TRUE(Save(10));
    EXPECT_EQ(ReadFile(file), Golden("amplitude_header_comma_lf.txt"));
}

TEST_F(ExportFile, NothingToWriteCutsTheFileToNothing)
{
    for (long subset : {10L, 3L, -1L}) {
        std::ofstream(file, std::ios::binary) << "an earlier export";
        EXPECT_TRUE(Save(subset));
        EXPECT_EQ(fs::file_size(file), 0u) << subset;
    }
}

TEST_F(ExportFile, AFileThatCannotBeOpenedIsNotWritten)
{
    store.AddExportAData(1000, -3.5, 45, 0, 0);
    store.SetExportFileName((folder / "missing" / "export.txt").string());
    EXPECT_FALSE(Save(0));
    EXPECT_FALSE(fs::exists(folder / "missing"));
    store.SetExportFileName("");
    EXPECT_FALSE(Save(0));
}

TEST_F(ExportFile, AFileThatCannotTakeTheTextIsNotReportedAsSaved)
{
    if (!fs::exists("/dev/full"))
        GTEST_SKIP() << "no /dev/full";
    store.SetExportHeader(1);
    store.AddExportAData(1000, -3.5, 45, 0, 0);
    store.SetExportFileName("/dev/full");  // every write fails: no space left
    EXPECT_FALSE(Save(0));
}

// Writes past a size limit fail, as on a full disk; the limit goes again at
// the end of the scope.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, m_old.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(ExportFile, AFailedExportLeavesTheEarlierFileAsItWas)
{
    std::ofstream(file, std::ios::binary) << "an earlier export";
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    for (long point = 0; point < 200; ++point)
        store.AddExportAData(1000.0 + point, -3.5, 45, 0, point);
    bool saved = true;
    {
        FileSizeLimit limit(1024);
        saved = Save(0);
    }
    EXPECT_FALSE(saved);
    EXPECT_EQ(ReadFile(file), "an earlier export");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);  // no temporary file left

    // Once it can be written, the new text replaces the file whole, which keeps its permissions.
    EXPECT_TRUE(Save(0));
    EXPECT_EQ(ReadFile(file).substr(0, 15), "Points       : ");
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// An export killed half-way (the program ended by kill -9 or a crash) leaves
// the earlier export whole and nothing beside it.
TEST_F(ExportFile, AnExportKilledHalfWayLeavesTheEarlierFileWholeAndNothingBeside)
{
    std::ofstream(file, std::ios::binary) << "an earlier export";
    for (long point = 0; point < 200; ++point)
        store.AddExportAData(1000.0 + point, -3.5, 45, 0, point);
    const testing_support::KilledWrite killed = testing_support::killMidWrite(folder, 1024, [&] { Save(0); });
    ASSERT_TRUE(killed.stoppedAtLimit);
    EXPECT_TRUE(killed.killed);
    EXPECT_EQ(killed.openFileBytes, 1024u) << "killed half-way through the export: " << killed.openFile;
    EXPECT_EQ(ReadFile(file), "an earlier export");
    // A named temporary file (where the file system has no others) stays a
    // while, as a later write may take it for another writer's just made.
    if (testing_support::takesUnnamedFiles(folder)) {
        EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1);
    }
}

// The export goes through the suite's writer, by its rules: links as a
// program's open() follows them (another user's in a shared folder refused),
// nothing into another user's pipe there, a read-only file kept unless root
// writes it, a folder the user may write to but not list written, nothing
// read by another user while it is written, whole characters in temporary
// names; a refusal leaves errno for its reason.
TEST_F(ExportFile, AnExportGoesOnlyWhereTheWritersRulesLetIt)
{
    store.SetExportHeader(1);
    store.SetExportedFrom("Tarnveil V1.2.3");
    testing_support::FileWriter writer;
    writer.write = [&](const fs::path& path) {
        store.SetExportFileName(path.string());
        return Save(10);
    };
    writer.wrote = [](const fs::path& path) { return ReadFile(path).rfind("Exported from: Tarnveil V1.2.3", 0) == 0; };
    writer.tellsErrno = true;
    testing_support::ExpectTheWritersRules(writer);
}

TEST_F(ExportFile, InitialiseKeepsTheFormatButForgetsTheData)
{
    store.SetExportFormat("\t", "\n");
    store.SetExportHeader(1);
    store.SetExportedFrom("old");
    store.SetPenLegend("old", 0);
    store.AddExportZData(1000, 100, -30, 0, 0, peaks);
    store.InitialiseExportData(peaks);
    EXPECT_FALSE(peaks.At(0, 0).valid);
    store.AddExportAData(1000, 2, 3, 1, 0);
    EXPECT_TRUE(Save(10));
    EXPECT_EQ(ReadFile(file), "Exported from: \nAcquired by  : \nGraph title  : \nPoints       : 1\n"
                              "Pen legend   : \nFrequency (Hz)\tLoss (dB)\tGain (dB)\tPhase angle (Degrees)\n"
                              "1.00000000e+003\t-2.00000000e+000\t2.00000000e+000\t3.00000000e+000\n");
}

TEST_F(ExportFile, AZeroImpedanceWritesNoInfiniteOrUndefinedValues)
{
    store.SetExportFormat(", ", "\n");
    store.AddExportZData(1000, 0, 10, 5, 0, peaks);
    store.AddExportXData(2000, 0, 0, 0.5, 0.25, 6, 0, peaks);
    EXPECT_FALSE(peaks.At(5, 0).valid);
    EXPECT_FALSE(peaks.At(6, 0).valid);
    EXPECT_TRUE(Save(10));
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("\n1.00000000e+003, 0.00000000e+000, N/A, 1.00000000e+001, 0.00000000e+000, "
                        "0.00000000e+000, N/A, N/A\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\n2.00000000e+003, 0.00000000e+000, N/A, N/A, 0.00000000e+000, 0.00000000e+000, "
                        "5.00000000e-001, 2.50000000e-001\n"),
              std::string::npos)
        << text;
    for (const char* bad : {"inf", "nan", "NaN", "Inf"})
        EXPECT_EQ(text.find(std::string(", ") + bad), std::string::npos) << bad;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    return lines;
}

TEST_F(ExportFile, ResonanceAndCapacitanceLinesOfAPiezoPen)
{
    const std::vector<PiezoPoint> points = PiezoCircuit{}.Sweep(130e3, 190e3, 121);
    for (std::size_t i = 0; i < points.size(); ++i)
        store.AddExportZData(points[i].frequency, points[i].impedance, points[i].phase, 4, long(i), peaks);
    ASSERT_TRUE(peaks.CalcPeak(4, -1, properties));
    const QuillonProperties peak = properties;
    EXPECT_TRUE(Save(4));

    const std::vector<std::string> lines = Lines(ReadFile(file));
    ASSERT_EQ(lines.size(), 5u + points.size());
    EXPECT_EQ(lines[0], "Points       : 121");
    EXPECT_EQ(lines[2], "Resonance    : F1:" + r41::formatExp8(peak.dblUpper3dBFrequency) +
                            " F2:" + r41::formatExp8(peak.dblLower3dBFrequency) +
                            " Fr:" + r41::formatExp8(peak.dblResonantFrequency) +
                            " Zr:" + r41::formatExp8(peak.dblResonantImpedance) +
                            " Q:" + r41::formatExp8(peak.dblQFactor));
    // The capacitance comes from the point of most negative phase; the save
    // leaves it in the properties.
    const PiezoPoint* lowest = &points[0];
    for (const PiezoPoint& p : points)
        if (p.phase < lowest->phase)
            lowest = &p;
    ASSERT_LT(lowest->phase, -80);
    EXPECT_EQ(properties.dblCMeasureFreq, lowest->frequency);
    EXPECT_NEAR(properties.dblCapacitance, lowest->susceptance / (2 * M_PI * lowest->frequency), 1e-20);
    EXPECT_EQ(lines[3], "Capacitance  : " + r41::formatExp8(properties.dblCapacitance) + " F at " +
                            r41::formatExp8(lowest->frequency) + " Hz");
    EXPECT_EQ(lines[5].substr(0, 15), r41::formatExp8(190e3));  // last point first
    EXPECT_EQ(lines.back().substr(0, 15), r41::formatExp8(130e3));
}

}  // namespace
