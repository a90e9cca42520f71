// The report of a unit: its file name and folder, its text, the file written
// whole, the printout made from the file, and the results page's Save, Print
// and Setup buttons.
#include "fmrMain.h"

#include "GeneralFunctions.h"
#include "MainModule.h"
#include "frmSettings.h"

#include "common/Folders.h"
#include "common/WholeFile.h"
#include "common/WholeFileRead.h"
#include "forms/App.h"
#include "printing/Printers.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <optional>

namespace {

const QString Indent(10, QLatin1Char(' '));
const QString CrLf = QStringLiteral("\r\n");
constexpr std::int16_t CellWidth = 16;
// The longest file name the file system takes, in bytes.
constexpr int MaxFileNameBytes = 255;
// The largest report printed: a report is some forty lines, a few kilobytes,
// so a file far larger under its name is not the report that was written.
constexpr qint64 LargestReport = 1024 * 1024;

QString InformationLine(const QString& strLabel, const QString& strValue)
{
    QString label = strLabel;
    return Indent + fmrMain::PadRight(label, CellWidth) + QStringLiteral(": ") + strValue + CrLf;
}

QString ResultLine(QString a, QString b, QString c, QString d)
{
    return Indent + fmrMain::PadRight(a, CellWidth) + fmrMain::PadRight(b, CellWidth) +
           fmrMain::PadRight(c, CellWidth) + fmrMain::PadRight(d, CellWidth) + CrLf;
}

// A report file name made from this Sub S/N is one the file system takes:
// no character a file name may not hold, no control character, not too long.
bool UsableFileName(const QString& strSubSerial, const QString& strFileName)
{
    const bool control = std::any_of(strSubSerial.begin(), strSubSerial.end(),
                                     [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    return MainModule::IsValidFileName(strSubSerial) && !control && strFileName.toUtf8().size() <= MaxFileNameBytes;
}

QString StoredText(const r41::SettingsStore& settings, const char* section, const char* key)
{
    return QString::fromStdString(settings.get(section, key, ""));
}

}  // namespace

// ---- name and folder ----

QString fmrMain::ExportFolder()
{
    const QString own = StoredText(AppSettings(), "Export", "Path");
    if (!own.isEmpty())
        return own;
    const QString mainProgram = StoredText(r41::SettingsStore("Tarnveil"), "Paths", "ExportFiles");
    if (!mainProgram.isEmpty())
        return mainProgram;
    return GeneralFunctions::DefaultExportFolder();
}

QString fmrMain::ReportFileName(const QString& strSubSerial, const QDateTime& when)
{
    return strSubSerial + '_' + when.toString(QStringLiteral("yyyyMMdd")) + when.toString(QStringLiteral("HHmmss")) +
           QStringLiteral(".txt");
}

bool fmrMain::SubSerialNumberUsable()
{
    const QString strSubSerial = txtInfo[0]->text();
    if (UsableFileName(strSubSerial, ReportFileName(strSubSerial, Now())))
        return true;
    Ask(QStringLiteral("The Sub S/N cannot be part of a file name. Correct it and re-try"), 16,
        QStringLiteral("Invalid Sub S/N..."));
    return false;
}

// ---- the report text and file ----

QString fmrMain::PadRight(QString& strText, std::int16_t iWidth)
{
    while (strText.size() < iWidth)
        strText += QLatin1Char(' ');
    return strText;
}

void fmrMain::AppendResultBlock(QString& strReport, std::int16_t iFirst)
{
    const int i = iFirst, j = iFirst + 1;
    const QString deg = QStringLiteral(" Deg"), ohm = QStringLiteral(" Ohm");
    strReport += ResultLine(lblAFreq[i]->text(), lblAFreq[j]->text(), lblBFreq[i]->text(), lblBFreq[j]->text());
    strReport += ResultLine(lblPhaseA[i]->text() + deg, lblPhaseA[j]->text() + deg, lblPhaseB[i]->text() + deg,
                            lblPhaseB[j]->text() + deg);
    strReport += ResultLine(lblImpedanceA[i]->text() + ohm, lblImpedanceA[j]->text() + ohm,
                            lblImpedanceB[i]->text() + ohm, lblImpedanceB[j]->text() + ohm);
    strReport += CrLf;
}

bool fmrMain::SaveReport()
{
    strWriteFailure_.clear();
    // One reading of the clock serves the file's name and its date line.
    const QDateTime when = Now();
    const QString folder = ExportFolder();
    const QString strSubSerial = txtInfo[0]->text();
    const QString name = ReportFileName(strSubSerial, when);
    if (!UsableFileName(strSubSerial, name))
        return false;
    const QString path = QDir(folder).filePath(name);
    if (folder == GeneralFunctions::DefaultExportFolder())
        r41::makeFolders(r41::nativePath(folder));   // a failure is told by the write

    QString strReport;
    strReport += InformationLine(QStringLiteral("Version"), lblVersion->text());
    strReport += InformationLine(QStringLiteral("R41 S/N"), lblR41Serial->text());
    strReport += InformationLine(QStringLiteral("R41 Version"), lblR41Version->text());
    strReport += InformationLine(QStringLiteral("Sub S/N"), txtInfo[0]->text());
    strReport += InformationLine(QStringLiteral("Product Line"), txtInfo[1]->text());
    strReport += InformationLine(QStringLiteral("Sub Size"), txtInfo[2]->text());
    strReport += InformationLine(QStringLiteral("Test Type"), txtInfo[3]->text());
    strReport += InformationLine(QStringLiteral("Tech Name"), txtInfo[4]->text());
    strReport += InformationLine(QStringLiteral("Date"), GeneralFunctions::ShortDateText(when.date()) + ' ' +
                                                             GeneralFunctions::LongTimeText(when.time()));
    strReport += InformationLine(QStringLiteral("Tool temp"), txtInfo[5]->text());
    strReport += InformationLine(QStringLiteral("Location"), txtInfo[6]->text());
    strReport += InformationLine(QStringLiteral("Comments"), txtInfo[7]->text());
    strReport += CrLf;
    for (std::int16_t first : {0, 2, 4, 6})
        AppendResultBlock(strReport, first);
    // PASS only when PASS is chosen.
    const bool pass = cmbTestResult->currentText() == QLatin1String("PASS");
    strReport += InformationLine(QStringLiteral("Test"), pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
    strReport += CrLf + CrLf;
    strReport += InformationLine(QStringLiteral("Signature"), Indent + QString(47, QLatin1Char('_')));
    return WriteTextFile(path, strReport);
}

bool fmrMain::WriteTextFile(const QString& strPath, const QString& strText)
{
    // The report is text in the system's 8-bit encoding (UTF-8 on Linux), so
    // whatever the operator typed is kept. The whole file is replaced at once:
    // a failed save leaves no half-written report.
    const QByteArray bytes = (strText + CrLf).toLocal8Bit();
    if (!r41::writeWholeFile(strPath, bytes)) {
        strWriteFailure_ = r41::writeFailureReason(strPath, errno);
        return false;
    }
    strWriteFailure_.clear();
    strReportPath = strPath;
    return true;
}

// ---- the printout ----

bool fmrMain::PrintReport()
{
    // The report as written (opened without waiting for a pipe's writer, and
    // only when it is a regular file), so a pipe or a device under its name
    // cannot hold the program.
    r41::ReadRefusal refusal;
    const std::optional<QByteArray> report = r41::readWholeFile(strReportPath, LargestReport, &refusal);
    const std::shared_ptr<printing::Printer> printer = printing::Printers::current();
    bool printed = printer != nullptr && report.has_value();
    if (printed) {
        printer->setFontName(QStringLiteral("Courier New"));
        printer->setFontBold(true);
        printed = printer->printLine(Indent + strReportPath) && printer->printLine(QString());
        printer->setFontBold(false);
        QStringList lines = QString::fromLocal8Bit(*report).split(CrLf);
        if (!lines.isEmpty() && lines.back().isEmpty())
            lines.removeLast();   // the text after the last line end is no line
        for (const QString& line : lines)
            printed = printed && printer->printLine(line);
        printed = printed && printer->endDoc();
        if (!printed && printer->printing())
            printer->killDoc();
    }
    if (!printed) {
        const QString reason = report ? QString() : QLatin1Char('\n') + r41::readRefusalText(refusal);
        Ask(QStringLiteral("Check printer settings and re-try") + reason, 16, QStringLiteral("Print error..."));
    }
    return printed;
}

// ---- the buttons ----

void fmrMain::cmdSave_Click()
{
    if (!SubSerialNumberUsable())
        return;
    if (!SaveReport()) {
        const QString reason = strWriteFailure_.isEmpty() ? QString() : QLatin1Char('\n') + strWriteFailure_;
        Ask(QStringLiteral("Check destinstion folder and re-try") + reason, 16, QStringLiteral("File save error..."));
        return;
    }
    Ask(QStringLiteral("Saved file ") + strReportPath + QStringLiteral(" OK"), 64, QStringLiteral("File saved..."));
    cmdNext->setEnabled(true);
}

void fmrMain::cmdPrint_Click()
{
    if (!SubSerialNumberUsable() || !SaveReport())
        return;
    if (!PrintReport())
        return;
    if (Ask(QStringLiteral("Has the document printed OK?"), 4, QStringLiteral("User print confirmation...")) == 6)
        cmdNext->setEnabled(true);
}

void fmrMain::cmdPrintSetup_Click()
{
    forms::the<frmSettings>().showModal(this);
}
