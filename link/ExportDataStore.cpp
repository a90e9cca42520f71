/*
 * Collects export rows per subset in flat tables indexed by subset*kPeakPoints+point, and writes
 * them as delimited text. Z and X adds fill the impedance table, store the point in the shared
 * peak table and switch the store to impedance format; A adds fill only the amplitude table. Each
 * accepted add bumps its subset's counter, which later decides the row count and which subsets are
 * written. InitialiseExportData resets the rows, counters, header texts, legends, format flag and
 * peak table, but keeps the file name, delimiter, terminator and header switch. SaveExportFile
 * builds the whole text before the file is replaced.
 */
#include "quillon/ExportDataStore.h"

#include "common/FileReplace.h"
#include "common/NumberText.h"
#include "quillon/SeriesCalc.h"

#include <cerrno>
#include <cmath>

namespace {

// Example: subset 2, point 5 maps to 2*kPeakPoints+5; callers check both ranges first through
// Accept.
std::size_t Index(long subset, long point) { return std::size_t(subset) * kPeakPoints + std::size_t(point); }

const char* const kNotAvailable = "N/A";

}  // namespace

ExportDataStore::ExportDataStore()
    : m_impedance(std::size_t(kPeakSubsets) * kPeakPoints), m_amplitude(std::size_t(kPeakSubsets) * kPeakPoints)
{
}

void ExportDataStore::SetPenLegend(std::string legend, long subset)
{
    // A legend for an out-of-range subset is dropped without notice.
    if (subset >= 0 && subset < kPeakSubsets)
        m_legends[std::size_t(subset)] = std::move(legend);
}

void ExportDataStore::SetExportFormat(std::string delimiter, std::string terminator)
{
    m_delimiter = std::move(delimiter);
    m_terminator = std::move(terminator);
}

void ExportDataStore::InitialiseExportData(PeakTable& peaks)
{
    // The format flag applies to the whole store: after any Z or X add, every subset is written in
    // impedance format and amplitude rows are not written.
    m_impedanceFormat = false;
    m_exportedFrom.clear();
    m_exportedData.clear();
    m_acquiredBy.clear();
    m_graphTitle.clear();
    for (std::string& legend : m_legends)
        legend.clear();
    m_counters.fill(0);
    std::fill(m_impedance.begin(), m_impedance.end(), PeakPoint{});
    std::fill(m_amplitude.begin(), m_amplitude.end(), ExportAmplitudeRecord{});
    peaks.Clear();
}

bool ExportDataStore::Accept(long subset, long point)
{
    if (subset < 0 || subset >= kPeakSubsets || point < 0 || point >= kPeakPoints)
        return false;
    // Counts adds, not distinct points: adding point 3 twice gives 2.
    ++m_counters[std::size_t(subset)];
    return true;
}

void ExportDataStore::AddExportZData(double frequency, double impedance, double phase, long subset, long point,
                                     PeakTable& peaks)
{
    if (!Accept(subset, point))
        return;
    m_impedanceFormat = true;
    PeakPoint record = SeriesCalc::ImpedancePoint(frequency, impedance, phase);
    // The peak table gets the record with SeriesCalc's own validity; only the export copy is
    // forced valid.
    peaks.Store(subset, point, record);
    record.valid = 1;  // every accepted add is a row of the export
    m_impedance[Index(subset, point)] = record;
}

void ExportDataStore::AddExportXData(double frequency, double reactance, double resistance, double conductance,
                                     double susceptance, long subset, long point, PeakTable& peaks)
{
    if (!Accept(subset, point))
        return;
    m_impedanceFormat = true;
    PeakPoint record = SeriesCalc::ReactancePoint(frequency, resistance, reactance, conductance, susceptance);
    peaks.Store(subset, point, record);
    record.valid = 1;
    m_impedance[Index(subset, point)] = record;
}

void ExportDataStore::AddExportAData(double frequency, double amplitude, double phase, long subset, long point)
{
    if (!Accept(subset, point))
        return;
    ExportAmplitudeRecord& record = m_amplitude[Index(subset, point)];
    record.valid = 1;
    record.frequency = frequency;
    record.gain = amplitude;
    // Loss is the negated amplitude; for example amplitude 3 gives gain 3 and loss -3.
    record.loss = -amplitude;
    record.phase = phase;
}

std::string ExportDataStore::Line(std::initializer_list<std::string> fields) const
{
    std::string line;
    bool first = true;
    for (const std::string& field : fields) {
        // The delimiter goes between fields and the terminator after the last one; fields a and b
        // with "," and "\n" give "a,b\n".
        if (!first)
            line += m_delimiter;
        line += field;
        first = false;
    }
    return line + m_terminator;
}

// A value that could not be measured or computed (no phase, a zero impedance)
// is written as N/A rather than as a made-up number.
std::string ExportDataStore::Number(double value) const
{
    // NaN and both infinities become N/A.
    return std::isfinite(value) ? r41::formatExp8(value) : kNotAvailable;
}

std::string ExportDataStore::ImpedanceRow(const PeakPoint& point) const
{
    const bool phase = !SeriesCalc::IsMissingPhase(point.phase);
    // With a missing phase, the phase and R, X, G and B columns become N/A, while frequency,
    // impedance and admittance are still written as numbers.
    auto measured = [&](double value) { return phase ? Number(value) : std::string(kNotAvailable); };
    return Line({Number(point.frequency), Number(point.impedance), Number(point.admittance), measured(point.phase),
                 measured(point.R), measured(point.X), measured(point.G), measured(point.B)});
}

std::string ExportDataStore::AmplitudeRow(const ExportAmplitudeRecord& record) const
{
    const std::string phase =
        SeriesCalc::IsMissingPhase(record.phase) ? std::string(kNotAvailable) : Number(record.phase);
    return Line({Number(record.frequency), Number(record.loss), Number(record.gain), phase});
}

std::string ExportDataStore::HeaderText() const
{
    return "Exported from: " + m_exportedFrom + m_terminator + "Acquired by  : " + m_acquiredBy + m_terminator +
           "Graph title  : " + m_graphTitle + m_terminator;
}

// Rows run from the last point added down to point 0; a counter beyond the
// table (the same point added again and again) never reads past it.
int ExportDataStore::RowCount(int subset) const
{
    return std::min<int>(m_counters[std::size_t(subset)], kPeakPoints);
}

std::string ExportDataStore::BlockText(int subset, PeakTable& peaks, QuillonProperties& properties) const
{
    // The Points line shows the raw counter, which can be larger than the number of rows written.
    std::string text = "Points       : " + std::to_string(m_counters[std::size_t(subset)]) + m_terminator +
                       "Pen legend   : " + m_legends[std::size_t(subset)] + m_terminator;
    if (m_impedanceFormat)
        AppendImpedanceBlock(text, subset, peaks, properties);
    else
        AppendAmplitudeBlock(text, subset);
    return text;
}

void ExportDataStore::AppendImpedanceBlock(std::string& text, int subset, PeakTable& peaks,
                                           QuillonProperties& properties) const
{
    const PeakResult& peak = peaks.Result(subset);
    if (peak.valid) {
        text += "Resonance    : F1:" + r41::formatExp8(peak.upper) + " F2:" + r41::formatExp8(peak.lower) +
                " Fr:" + r41::formatExp8(peak.Fr) + " Zr:" + r41::formatExp8(peak.Zr) +
                " Q:" + r41::formatExp8(peak.Q) + m_terminator;
    } else {
        text += "Resonance    : N/A" + m_terminator;
    }
    // Computes the capacitance during the save and reads it back from properties for this line.
    if (peaks.CalcCapacitance(subset, properties)) {
        text += "Capacitance  : " + r41::formatExp8(properties.dblCapacitance) + " F at " +
                r41::formatExp8(properties.dblCMeasureFreq) + " Hz" + m_terminator;
    } else {
        text += "Capacitance  : N/A" + m_terminator;
    }
    text += Line({"Frequency (Hz)", "Impedance (Ohms)", "Admittance (S)", "Phase angle (Degrees)",
                  "Resistance (Ohms)", "Reactance (Ohms)", "Conductance (S)", "Susceptance (S)"});
    for (int point = RowCount(subset) - 1; point >= 0; --point)
        text += ImpedanceRow(m_impedance[Index(subset, point)]);
}

void ExportDataStore::AppendAmplitudeBlock(std::string& text, int subset) const
{
    text += Line({"Frequency (Hz)", "Loss (dB)", "Gain (dB)", "Phase angle (Degrees)"});
    for (int point = RowCount(subset) - 1; point >= 0; --point)
        text += AmplitudeRow(m_amplitude[Index(subset, point)]);
}

bool ExportDataStore::SaveExportFile(long subset, PeakTable& peaks, QuillonProperties& properties)
{
    // Without a file name the save fails with errno set to ENOENT and no file is touched.
    if (m_fileName.empty()) {
        errno = ENOENT;   // as the writer says of an empty path
        return false;
    }
    std::string text = m_header ? HeaderText() : std::string();
    // An in-range subset writes only that subset, and only if it has adds; kPeakSubsets or more
    // writes every subset that has adds; a negative subset writes at most the header. Even empty
    // text replaces the file.
    if (subset >= 0 && subset < kPeakSubsets) {
        if (m_counters[std::size_t(subset)] != 0)
            text += BlockText(int(subset), peaks, properties);
    } else if (subset >= kPeakSubsets) {
        for (int s = 0; s < kPeakSubsets; ++s) {
            if (m_counters[std::size_t(s)] != 0)
                text += BlockText(s, peaks, properties);
        }
    }
    // The new text replaces the file as a whole: a failed export leaves the
    // file it would have replaced as it was.
    return r41::replaceFileContent(m_fileName, text);
}
