// The calculation and export members of the control: thin hand-overs to the
// peak tables and the export store, which hold the work.
#include "quillon/CQuillonCtrl.h"
#include "quillon/EngineeringScale.h"

namespace {
// Host texts end at their first zero character.
std::string TextBeforeZero(const std::string& text)
{
    // Keeps everything before the first zero with no length limit, unlike the 64-character cut
    // used for link configuration texts.
    return std::string(r41::automation::textBeforeZero(text));
}
}  // namespace

void CQuillonCtrl::CalcSeriesXRGB(double dblImpedance, double dblPhaseAngle)
{
    // The results land in m_calc's properties, where the host reads the series values.
    m_calc.CalcSeriesXRGB(dblImpedance, dblPhaseAngle);
}

void CQuillonCtrl::CalcSeriesZ(double dblReactance, double dblResistance)
{
    m_calc.CalcSeriesZ(dblReactance, dblResistance);
}

void CQuillonCtrl::CalcSeriesXRGBPeak(double dblFrequency, double dblImpedance, double dblPhaseAngle,
                                      std::int32_t lSubSet, std::int32_t lPoint)
{
    // Besides the series values, the point is stored in m_calc.peaks under subset and point when
    // SeriesCalc marks it valid.
    m_calc.CalcSeriesXRGBPeak(dblFrequency, dblImpedance, dblPhaseAngle, lSubSet, lPoint);
}

void CQuillonCtrl::CalcSeriesZPeak(double dblFrequency, double dblResistance, double dblReactance,
                                   double dblConductance, double dblSusceptance, std::int32_t lSubSet,
                                   std::int32_t lPoint)
{
    m_calc.CalcSeriesZPeak(dblFrequency, dblResistance, dblReactance, dblConductance, dblSusceptance, lSubSet,
                           lPoint);
}

void CQuillonCtrl::InitCalcSeriesXRGBPeak()
{
    m_calc.InitCalcSeriesXRGBPeak();
}

bool CQuillonCtrl::CalcPeak(std::int32_t lSubSet, std::int32_t lResonantPoint)
{
    // Works on the points gathered in m_calc.peaks by the peak calculations and by the Z and X
    // export adds.
    return m_calc.CalcPeak(lSubSet, lResonantPoint);
}

bool CQuillonCtrl::CalcCapacitance(std::int32_t lSubSet)
{
    return m_calc.CalcCapacitance(lSubSet);
}

std::string CQuillonCtrl::EngineeringScale(double dblValue)
{
    // The qualified name calls the free formatting function, not this member.
    return ::EngineeringScale(dblValue);
}

void CQuillonCtrl::SetExportFileName(const std::string& pszFileName)
{
    // Like the other export texts, anything after a zero character is dropped before the text is
    // stored.
    m_export.SetExportFileName(TextBeforeZero(pszFileName));
}

void CQuillonCtrl::SetExportedFrom(const std::string& pszExportedFrom)
{
    m_export.SetExportedFrom(TextBeforeZero(pszExportedFrom));
}

void CQuillonCtrl::SetExportedData(const std::string& pszExportedData)
{
    m_export.SetExportedData(TextBeforeZero(pszExportedData));
}

void CQuillonCtrl::SetGraphTitle(const std::string& pszGraphTitle)
{
    m_export.SetGraphTitle(TextBeforeZero(pszGraphTitle));
}

void CQuillonCtrl::SetExportSource(const std::string& pszAcquiredBy)
{
    m_export.SetExportSource(TextBeforeZero(pszAcquiredBy));
}

void CQuillonCtrl::SetPenLegend(const std::string& pszPenLegend, std::int16_t sSubSet)
{
    m_export.SetPenLegend(TextBeforeZero(pszPenLegend), sSubSet);
}

void CQuillonCtrl::SetExportFormat(const std::string& pszDelimiter, const std::string& pszTerminator)
{
    // Because of the cut at zero, neither the delimiter nor the terminator can contain a zero
    // character.
    m_export.SetExportFormat(TextBeforeZero(pszDelimiter), TextBeforeZero(pszTerminator));
}

void CQuillonCtrl::SetExportHeader(std::int16_t sWriteHeader)
{
    m_export.SetExportHeader(sWriteHeader);
}

void CQuillonCtrl::InitialiseExportData()
{
    // Also clears the peak table shared with the calculations, so export and peak data start over
    // together.
    m_export.InitialiseExportData(m_calc.peaks);
}

void CQuillonCtrl::AddExportZData(double dblFrequency, double dblImpedance, double dblPhaseAngle,
                                  std::int32_t lSubSet, std::int32_t lPoint)
{
    // Z and X adds store their points in the same peak table that CalcPeak reads; amplitude adds
    // leave it untouched.
    m_export.AddExportZData(dblFrequency, dblImpedance, dblPhaseAngle, lSubSet, lPoint, m_calc.peaks);
}

void CQuillonCtrl::AddExportAData(double dblFrequency, double dblAmplitude, double dblPhaseAngle,
                                  std::int32_t lSubSet, std::int32_t lPoint)
{
    m_export.AddExportAData(dblFrequency, dblAmplitude, dblPhaseAngle, lSubSet, lPoint);
}

void CQuillonCtrl::AddExportXData(double dblFrequency, double dblReactance, double dblResistance,
                                  double dblConductance, double dblSusceptance, std::int32_t lSubSet,
                                  std::int32_t lPoint)
{
    m_export.AddExportXData(dblFrequency, dblReactance, dblResistance, dblConductance, dblSusceptance, lSubSet,
                            lPoint, m_calc.peaks);
}

bool CQuillonCtrl::SaveExportFile(std::int32_t lSubSet)
{
    // The export's capacitance line is computed during the save and written into
    // m_calc.properties.
    return m_export.SaveExportFile(lSubSet, m_calc.peaks, m_calc.properties);
}
