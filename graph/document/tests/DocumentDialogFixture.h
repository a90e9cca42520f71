/*
 * Test support for the document dialogs. ExportRecordingLink sits in place of the device link:
 * each export call is first written into exportCalls as a line of text and then passed on to
 * FakeDeviceLink, which does the actual work. Tests can then check both the order and the
 * arguments of the export sequence. DocumentDialogFixture installs this link into the loaded main
 * window, gives each test its own folder, and replaces the printer source with two fixed printers
 * that write PDF files into that folder. A run of consecutive points of one pen is folded into a
 * single line, so a 400-point pen gives one entry.
 */
#pragma once

#include "TarnveilFixture.h"

#include "forms/testing/ModalScript.h"
#include "printing/Printers.h"

#include <QFile>
#include <QString>

#include <string>
#include <vector>

// The fake link of the main window fixture that also records every export
// call, then lets the control's own export store do the work.
class ExportRecordingLink : public FakeDeviceLink {
public:
    // The entries are in call order. Each override appends its entry before delegating, so a call
    // is recorded even when the base call fails.
    std::vector<std::string> exportCalls;

    void InitialiseExportData() override
    {
        exportCalls.push_back("InitialiseExportData");
        FakeDeviceLink::InitialiseExportData();
    }
    void SetExportFileName(const std::string& fileName) override
    {
        exportCalls.push_back("SetExportFileName");
        FakeDeviceLink::SetExportFileName(fileName);
    }
    void SetExportFormat(const std::string& delimiter, const std::string& terminator) override
    {
        exportCalls.push_back("SetExportFormat [" + delimiter + "] [" + terminator + "]");
        FakeDeviceLink::SetExportFormat(delimiter, terminator);
    }
    void SetExportHeader(std::int16_t writeHeader) override
    {
        exportCalls.push_back("SetExportHeader " + std::to_string(writeHeader));
        FakeDeviceLink::SetExportHeader(writeHeader);
    }
    void SetExportedFrom(const std::string& text) override
    {
        exportCalls.push_back("SetExportedFrom " + text);
        FakeDeviceLink::SetExportedFrom(text);
    }
    void SetExportSource(const std::string& acquiredBy) override
    {
        exportCalls.push_back("SetExportSource " + acquiredBy);
        FakeDeviceLink::SetExportSource(acquiredBy);
    }
    void SetGraphTitle(const std::string& title) override
    {
        exportCalls.push_back("SetGraphTitle " + title);
        FakeDeviceLink::SetGraphTitle(title);
    }
    void SetPenLegend(const std::string& legend, std::int16_t subset) override
    {
        exportCalls.push_back("SetPenLegend " + legend + " " + std::to_string(subset));
        FakeDeviceLink::SetPenLegend(legend, subset);
    }
    // Points are counted per pen rather than listed.
    void AddExportAData(double frequency, double amplitude, double phase, std::int32_t subset,
                        std::int32_t point) override
    {
        CountPoint("A", subset, point);
        FakeDeviceLink::AddExportAData(frequency, amplitude, phase, subset, point);
    }
    void AddExportZData(double frequency, double impedance, double phase, std::int32_t subset,
                        std::int32_t point) override
    {
        CountPoint("Z", subset, point);
        FakeDeviceLink::AddExportZData(frequency, impedance, phase, subset, point);
    }
    void AddExportXData(double frequency, double reactance, double resistance, double conductance,
                        double susceptance, std::int32_t subset, std::int32_t point) override
    {
        CountPoint("X", subset, point);
        FakeDeviceLink::AddExportXData(frequency, reactance, resistance, conductance, susceptance, subset, point);
    }
    bool CalcPeak(std::int32_t subset, std::int32_t resonantPoint) override
    {
        exportCalls.push_back("CalcPeak " + std::to_string(subset) + " " + std::to_string(resonantPoint));
        return FakeDeviceLink::CalcPeak(subset, resonantPoint);
    }
    bool SaveExportFile(std::int32_t subset) override
    {
        exportCalls.push_back("SaveExportFile " + std::to_string(subset));
        return FakeDeviceLink::SaveExportFile(subset);
    }

private:
    // "AddExportZData pen 2: points 0-399"
    void CountPoint(const char* kind, std::int32_t subset, std::int32_t point)
    {
        // Worked example: points 0, 1 and 2 of Z pen 2 give "points 0-0", which becomes "0-1" and
        // then "0-2". A following point 0 of pen 3 starts a new line.
        const std::string head = std::string("AddExport") + kind + "Data pen " + std::to_string(subset) + ": points 0-";
        // A point extends the last line only if that line is for the same kind and pen and ends
        // exactly at point - 1.
        if (point > 0 && !exportCalls.empty() && exportCalls.back().rfind(head, 0) == 0 &&
            exportCalls.back() == head + std::to_string(point - 1)) {
            exportCalls.back() = head + std::to_string(point);
            return;
        }
        // A run that does not start at 0 is marked "0-? (n)". The next point cannot extend that
        // line, so each later point of such a run gets its own line.
        exportCalls.push_back(point == 0 ? head + "0" : head + "? (" + std::to_string(point) + ")");
    }
};

// A loaded main window with the recording link, a folder of the test's own and
// printers that write PDF files into it.
class DocumentDialogFixture : public TarnveilFixture {
protected:
    void SetUp() override
    {
        TarnveilFixture::SetUp();
        // Both raw pointers are taken before the unique_ptr is moved into the main window, which
        // owns the link from then on.
        auto link = std::make_unique<ExportRecordingLink>();
        exports = link.get();
        device = link.get();
        main->SetDevice(std::move(link));
        folder = TempFolder("documents");
        using printing::PrinterDescription;
        // The source is replaced by a fixed list, so printing tests do not depend on the machine's
        // printers. The two entries differ in port and in their boolean fields, and each prints
        // into a PDF file in the test's folder.
        printing::Printers::setSource(std::make_unique<printing::FixedPrinterSource>(std::vector<PrinterDescription>{
            {"Office Laser", "PCL Laser", "LPT1:", true, true, true, folder + "/laser.pdf"},
            {"Plotter", "HPGL", "COM2:", false, false, true, folder + "/plotter.pdf"},
        }));
    }

    // An impedance document of three transducers, shown over the swept range:
    // what the pictures of a print and of an export show.
    frmDocument* TransducerDocument()
    {
        // Pens 0 to 2 each get 400 points, built with the factors 1.0, 1.5 and 2.2.
        frmDocument* doc = NewDocument(TestType::Impedance);
        FillPiezoPen(doc, 0, 400, 1.0);
        FillPiezoPen(doc, 1, 400, 1.5);
        FillPiezoPen(doc, 2, 400, 2.2);
        doc->sgGraph->setMainTitle("Transducer sweep");
        // The manual X range of 10000 to 300000 is set first, and then the FullView action is
        // requested on the chart.
        doc->sgGraph->setManualMinX(10000);
        doc->sgGraph->setManualMaxX(300000);
        doc->sgGraph->setSGactions(ChartAction::FullView);
        return doc;
    }

    static QByteArray ReadAll(const QString& path)
    {
        QFile file(path);
        // A missing or unreadable file gives an empty array, so a comparison fails instead of
        // throwing.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Tests queue the answer to the next message box with button() before the call, then read what
    // was shown through seen().
    forms::testing::ModalScript script;
    ExportRecordingLink* exports = nullptr;
    QString folder;
};
