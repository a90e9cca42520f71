// The plot file: saving a document's chart with the document's own state in
// chart properties, the provenance stamp and the pen locks.
#include "frmDocument.h"

#include "DefaultFolders.h"

#include "MainModuleGlobals.h"
#include "frmMain.h"
#include "instrument/DeviceModule.h"

#include "GeneralFunctions.h"
#include "MainModule.h"
#include "common/SettingsStore.h"
#include "common/WholeFile.h"
#include "forms/App.h"
#include "frmTesmerMessage.h"

#include <QDate>
#include <QLocale>

#include <cerrno>

namespace {

const QString kBar = QStringLiteral(" | ");
const QString kColon = QStringLiteral(" : ");
const QString kNoDevice = QStringLiteral("No device connected");

// Returns the index of the last backslash or forward slash, so both path styles work; -1 when the
// path has neither.
int lastSeparator(const QString& path)
{
    return static_cast<int>(std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/'))));
}

}  // namespace

// Cuts at the first dot after the last separator, so "C:\plots\run.1.gzd" gives "C:\plots\run" and
// a dot in a folder name is ignored; with no separator the search starts at 0, and a path with no
// such dot comes back unchanged.
QString DropFileExtension(const QString& path)
{
    const int separator = lastSeparator(path);
    const qsizetype dot = path.indexOf(QLatin1Char('.'), separator + 1);
    return dot < 0 ? path : path.left(dot);
}

// Replaces any extension with the one for the document's test type, so the same name always maps
// to the file that is really written.
QString frmDocument::CompletePlotFileName(const QString& sFileName) const
{
    return DropFileExtension(sFileName) + PlotFileExtension(pgiTestType);
}

// bfAs is in and out: it is forced to true when the document has no file name yet, and the caller
// sees that. Returns false on a cancelled dialog, a declined overwrite or a failed write, and in
// each of those cases the modified mark is left as it was.
bool frmDocument::fileSave(bool& bfAs, bool bfOverwrite)
{
    forms::CommonDialog& dialog = Main().dlgCommonDialog;
    dialog.CancelError = true;
    if (gsFileName.isEmpty())
        bfAs = true;
    if (bfAs) {
        if (pgiTestType == TestType::Impedance)
            dialog.Filter = QStringLiteral("Impedance files (*.gzd)|*.gzd");
        else if (pgiTestType == TestType::Amplitude)
            dialog.Filter = QStringLiteral("Amplitude files (*.gad)|*.gad");
        else
            dialog.Filter = QStringLiteral("Reactance files (*.gxd)|*.gxd");
        dialog.InitDir = DefaultFolders::Stored(DefaultFolders::Kind::Plots);
        dialog.DialogTitle = QStringLiteral("Save As");
        // The proposed name comes from the main title unless it is still the placeholder "Title",
        // else from the window caption; a name that fails IsValidFileName falls back to
        // "fileName".
        QString proposed = sgGraph->MainTitle() != QLatin1String("Title") ? MainModule::GetFileNamePart(sgGraph->MainTitle())
                                                                            : caption();
        if (!MainModule::IsValidFileName(proposed))
            proposed = QStringLiteral("fileName");
        dialog.FileName = proposed;
        if (!dialog.ShowSave())
            return false;
        const QString chosen = dialog.FileName;
        // The overwrite check uses the name with the plot extension, because that is the file
        // fileSavePlot writes; with bfOverwrite true the save goes on even if the user declines.
        if (!GeneralFunctions::ConfirmOverwrite(CompletePlotFileName(chosen)) && !bfOverwrite)
            return false;
        gsFileName = chosen;
    }
    StorePenLocks();
    QString name = gsFileName;
    if (!fileSavePlot(name)) {
        // errno is read straight after the failed write, before the message calls below can change
        // it.
        const int error = errno;
        forms::the<frmTesmerMessage>().message(&Main(), PlotNotWrittenText(name, error), 16,
                                               QStringLiteral("File Save Error"));
        return false;
    }
    // fileSavePlot handed back the name with the plot extension, so the quick-file list and the
    // caption show the full file name.
    gsFileName = name;
    Main().UpdateQuickFileList(gsFileName);
    if (bfAs)
        setCaption(gsFileName);
    gbfModified = false;
    return true;
}

QString frmDocument::PlotNotWrittenText(const QString& sFileName, int error)
{
    return QStringLiteral("The plot file could not be written: ") + sFileName + QLatin1Char('\n') +
           r41::writeFailureReason(sFileName, error);
}

// sFileName is in and out: gsFileName keeps the name as passed, and sFileName returns with the
// plot extension. Before writing, it copies the document's own state into the chart (stamp,
// subtitle, pen locks, test settings) so that it travels in the file.
bool frmDocument::fileSavePlot(QString& sFileName)
{
    gsFileName = sFileName;
    sFileName = CompletePlotFileName(sFileName);
    chart::SciGraph& chart = *sgGraph;
    // A chart still carrying the placeholder title is given the file name as its title.
    if (chart.MainTitle() == QLatin1String("Title"))
        chart.setMainTitle(sFileName);
    // The stamp is rebuilt on every save; SetVersion keeps the device and date of an existing
    // stamp and renews only the program version.
    chart.setTXAxisLabel(SetVersion());
    if (!chart.SubTitle().isEmpty())
        chart.setSubTitle(TestInformationLine(chart.TXAxisLabel()));
    // The pen locks and the test settings travel in the chart, whoever saves.
    StorePenLocks();
    // Stored text slot 100 holds the label and slot 0 holds the serialized test settings.
    chart.setStoredTexts(100, QStringLiteral("Test Settings"));
    chart.setStoredTexts(0, testSettings_.SaveToString());
    if (!chart.SGsavetofile(sFileName))
        return false;
    gbfModified = false;
    return true;
}

// Gives the serial number, then " V" and the three firmware numbers joined by dots, with "
// Uncalibrated" added for an uncalibrated instrument, or kNoDevice when no device is open.
QString frmDocument::DevicePart()
{
    if (!Main().Device().IsOpen())
        return kNoDevice;
    using DeviceModule::PlainNumberText;
    const InstrumentState& instrument = DeviceModule::state();
    QString part = instrument.strSerialNumber + QStringLiteral(" V") + PlainNumberText(instrument.dblFirmwareMajor) +
                   QLatin1Char('.') + PlainNumberText(instrument.dblFirmwareMinor) + QLatin1Char('.') +
                   PlainNumberText(instrument.dblFirmwareBuild);
    if (!instrument.bfCalibrated)
        part += QStringLiteral(" Uncalibrated");
    return part;
}

// Builds the stamp "<program> | <device> : <date>". When the chart has no stamp with a '|', it
// uses the current device and today's short locale date; otherwise it keeps the old device and
// date and replaces only the program part.
QString frmDocument::SetVersion()
{
    const QString application = MainModule::ProgramVersionText();
    const QString stamp = sgGraph->TXAxisLabel();
    if (stamp.isEmpty() || !stamp.contains(QLatin1Char('|'))) {
        const QString today = QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        return application + kBar + DevicePart() + kColon + today;
    }
    QString device;
    QString date;
    const qsizetype colon = stamp.indexOf(kColon);
    // A stamp with a '|' but no " : " has no date field, so it is labelled as the old format.
    if (colon < 0) {
        device = QStringLiteral("Old graph format");
        date = QStringLiteral("Not available");
    } else {
        const qsizetype bar = stamp.indexOf(kBar);
        // The device runs from just after " | " up to " : ": "P | A123 V2.1.7 : <date>" gives
        // "A123 V2.1.7"; without " | " it starts at 0, and the max keeps the length at zero when "
        // : " comes first.
        const qsizetype deviceStart = bar < 0 ? 0 : bar + kBar.size();
        device = stamp.mid(deviceStart, std::max<qsizetype>(0, colon - deviceStart));
        date = stamp.mid(colon + kColon.size());
    }
    // A plot made with no device connected gets the device filled in the next time it is saved
    // with one open.
    if (device == kNoDevice && Main().Device().IsOpen())
        device = DevicePart();
    return application + kBar + device + kColon + date;
}

// Returns the firmware major and minor from the stamp: the text after the first " V" up to the
// second dot, so "... A123 V2.1.7 : ..." gives "2.1". Gives "0.0" when there is no " V" or fewer
// than two dots after it.
QString frmDocument::GetVersion()
{
    const QString stamp = sgGraph->TXAxisLabel();
    const qsizetype v = stamp.indexOf(QStringLiteral(" V"));
    if (v < 0)
        return QStringLiteral("0.0");
    const qsizetype start = v + 2;
    const qsizetype first = stamp.indexOf(QLatin1Char('.'), start);
    const qsizetype second = first < 0 ? -1 : stamp.indexOf(QLatin1Char('.'), first + 1);
    if (second < 0)
        return QStringLiteral("0.0");
    return stamp.mid(start, second - start);
}

// Replaces the " | " with two spaces ("P | D : x" gives "P  D : x"); a stamp without " | " is
// returned as it is.
QString frmDocument::TestInformationLine(const QString& stamp)
{
    const qsizetype bar = stamp.indexOf(kBar);
    if (bar < 0)
        return stamp;
    return stamp.left(bar + 1) + QLatin1Char(' ') + stamp.mid(bar + kBar.size());
}

// One character per pen, in pen order: 'X' for locked, '0' for unlocked. It is written to pen lock
// text slot 0, so it is saved with the chart.
void frmDocument::StorePenLocks()
{
    QString locks;
    for (bool locked : penLocked_)
        locks += locked ? QLatin1Char('X') : QLatin1Char('0');
    sgGraph->setPenLockTexts(0, locks);
}

// Reverses StorePenLocks: any character other than 'X' counts as unlocked, and so does a pen past
// the end of a short or empty string.
void frmDocument::RestorePenLocks()
{
    const QString locks = sgGraph->PenLockTexts(0);
    for (int pen = 0; pen < PenSubsetGroup::Pens; ++pen)
        penLocked_[static_cast<size_t>(pen)] = pen < locks.size() && locks[pen] == QLatin1Char('X');
}
