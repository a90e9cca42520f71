// Fuzz target: opening a plot file in Tarnveil (frmMain.LoadExistingDocument: the
// chart's load, the style update, the document model rebuilt from the chart, the
// version table), on any bytes as the file (see ChartFuzzInput.h for what an
// input is).
//
// Each file is read by the chart's reader, which Tarnveil's open reads it with.
// As many files as fit in a share of the time (SlowWayShare.h) are then opened
// in Tarnveil, each in a new document window, which takes a thousand times
// longer than reading: whatever the file holds, the open ends; a document it
// gives is drawn (while the open lets window events run), has an empty zoom
// history and its first pen current, and what it saves opens again.
//
// With R41_FUZZ_WRITE_SEEDS set to a folder, the target writes its seed corpus
// there (inputs of documents of each kind) and ends.

#include "TarnveilFuzzHost.h"

#include "ChartFuzzInput.h"
#include "SlowWayShare.h"

#include "chart/ChartFile.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

namespace {

using namespace tarnveil_fuzz;

QByteArray readFile(const QString& path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "cannot read a saved plot file");
    return file.readAll();
}

// Documents of each kind, with points, a zoom, test settings and pen locks.
void writeSeeds(const QString& folder)
{
    QDir().mkpath(folder);
    auto save = [&](frmDocument* document, const char* name) {
        QString path = scratchFile(QStringLiteral("seed.gzd"));
        check(document->fileSavePlot(path), "cannot save a seed document");
        QFile seed(folder + "/" + name);
        check(seed.open(QIODevice::WriteOnly), "cannot write a seed");
        seed.write(chart_fuzz::inputOf(readFile(path)));
    };
    frmDocument* impedance = newDocument(2);
    for (int i = 0; i < 20; ++i)
        impedance->AddImpedancePoint(90000 + 1000 * i, 500 - 20 * i, 45 - 4 * i, -1, i);
    impedance->sgGraph->setPenLockTexts(0, QStringLiteral("000X000000"));
    impedance->sgGraph->setStoredTexts(100, QStringLiteral("Test Settings"));
    impedance->sgGraph->setStoredTexts(0, QStringLiteral(" 110000, 90000,True,False, 20, 0, 0, 0"));
    save(impedance, "impedance");
    frmDocument* amplitude = newDocument(1);
    for (int i = 0; i < 10; ++i)
        amplitude->AddAmplitudePoint(1000 * (i + 1), -3 * i, 30, 1, i);
    amplitude->sgGraph->applyZoomWindow(3, 4, -30, 0);
    amplitude->sgGraph_ZoomApplied();
    save(amplitude, "amplitude-zoomed");
    frmDocument* reactance = newDocument(3);
    reactance->AddImpedancePoint(100000, 100, 30, 1, 0);
    reactance->sgGraph->setWorkingTable(2);
    reactance->sgGraph->setTAText(0, 0, QStringLiteral("2"));
    save(reactance, "reactance-newer-format");
    closeAllDocuments();
}

// The shares of the time opening may take: for files the chart's reader takes,
// and for those it refuses (a refused file is opened the same way whatever it
// holds).
constexpr double kLoadedShare = 1.0 / 4;
constexpr double kRefusedShare = 1.0 / 64;

void openInTarnveil(const QByteArray& bytes)
{
    const QString path = scratchFile(QStringLiteral("input.gzd"));
    QFile file(path);
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the input file");
    file.write(bytes);
    file.close();

    frmMain& main = mainWindow();
    if (main.LoadExistingDocument(path)) {
        frmDocument* document = main.ActiveDocument();
        check(document != nullptr, "a loaded plot file gave no active document");
        check(document->ZoomCount() == 0 && document->gCurrentPen == 0, "a loaded document kept earlier state");
        QString again = scratchFile(QStringLiteral("again.gzd"));
        if (document->giDocumentVersion <= 1 && document->fileSavePlot(again)) {
            closeAllDocuments();
            check(main.LoadExistingDocument(again), "what a loaded document saves does not open");
        }
    }
    closeAllDocuments();
    closeDialogs();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    startProgram(argc, argv);
    if (const QString seeds = qEnvironmentVariable("R41_FUZZ_WRITE_SEEDS"); !seeds.isEmpty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QByteArray arrays = [] {
        frmDocument* sample = newDocument(2);
        for (int i = 0; i < 20; ++i)
            sample->AddImpedancePoint(90000 + 1000 * i, 500 - 20 * i, 45 - 4 * i, -1, i);
        QString path = scratchFile(QStringLiteral("arrays.gzd"));
        check(sample->fileSavePlot(path), "cannot save the sample document");
        closeAllDocuments();
        return chart_fuzz::arraysOf(readFile(path));
    }();

    // The file an input stands for, kept from one input to the next.
    static QByteArray file;
    static chart_fuzz::SlowWayShare loaded(kLoadedShare), refused(kRefusedShare);
    chart_fuzz::fileOf(data, size, arrays, file);
    const bool loads = chart::ChartFile::deserialize(file).has_value();
    (loads ? loaded : refused).offer(data, size, [&] { openInTarnveil(file); });
    return 0;
}
