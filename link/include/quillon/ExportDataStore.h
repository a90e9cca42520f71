#pragma once

#include "quillon/PeakTable.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One amplitude point of the export.
struct ExportAmplitudeRecord {
    std::int32_t valid = 0;
    double frequency = 0;
    double gain = 0;
    double loss = 0;
    double phase = 0;
};

// The data of one text export (ExportText) and the writer of the file. The
// host fills it point by point, asks for each pen's resonance, then saves.
// Texts are 8-bit, one byte per character.
class ExportDataStore {
public:
    ExportDataStore();

    void SetExportFileName(std::string name) { m_fileName = std::move(name); }
    void SetExportedFrom(std::string text) { m_exportedFrom = std::move(text); }
    void SetExportedData(std::string text) { m_exportedData = std::move(text); }
    void SetExportSource(std::string text) { m_acquiredBy = std::move(text); }
    void SetGraphTitle(std::string text) { m_graphTitle = std::move(text); }
    void SetPenLegend(std::string legend, long subset);
    void SetExportFormat(std::string delimiter, std::string terminator);
    void SetExportHeader(long writeHeader) { m_header = writeHeader != 0; }

    // Clears the data, the texts and legends and the peak tables; the file
    // name, delimiter, terminator and header flag stay.
    void InitialiseExportData(PeakTable& peaks);

    void AddExportZData(double frequency, double impedance, double phase, long subset, long point,
                        PeakTable& peaks);
    void AddExportXData(double frequency, double reactance, double resistance, double conductance,
                        double susceptance, long subset, long point, PeakTable& peaks);
    void AddExportAData(double frequency, double amplitude, double phase, long subset, long point);

    // Writes the file for one subset (0 to 9) or, with 10 or more, for every
    // subset holding points. The file is replaced as a whole (nothing of an
    // earlier, longer export stays); when the text cannot be written in full
    // the earlier file stays as it was. True when the whole file was written;
    // false with errno set otherwise (common/WriteFailure.h says why).
    bool SaveExportFile(long subset, PeakTable& peaks, QuillonProperties& properties);

private:
    bool Accept(long subset, long point);
    std::string Line(std::initializer_list<std::string> fields) const;
    std::string Number(double value) const;
    std::string ImpedanceRow(const PeakPoint& point) const;
    std::string AmplitudeRow(const ExportAmplitudeRecord& record) const;
    std::string HeaderText() const;
    std::string BlockText(int subset, PeakTable& peaks, QuillonProperties& properties) const;
    void AppendImpedanceBlock(std::string& text, int subset, PeakTable& peaks, QuillonProperties& properties) const;
    void AppendAmplitudeBlock(std::string& text, int subset) const;
    int RowCount(int subset) const;

    std::string m_fileName;
    std::string m_exportedFrom;
    std::string m_exportedData;
    std::string m_acquiredBy;
    std::string m_graphTitle;
    std::array<std::string, kPeakSubsets> m_legends;
    std::string m_delimiter = ", ";
    std::string m_terminator = "\r\n";
    bool m_header = false;
    bool m_impedanceFormat = false;
    std::array<std::int32_t, kPeakSubsets> m_counters{};
    std::vector<PeakPoint> m_impedance;
    std::vector<ExportAmplitudeRecord> m_amplitude;
};
