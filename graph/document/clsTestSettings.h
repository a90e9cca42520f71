#pragma once

#include <QString>

#include <cstdint>

// The sweep settings a document was measured with, kept as one text
// (TestSettingsString): the eight fields in order, joined by ",".
class clsTestSettings {
public:
    double dblUpperFrequency = 0;
    double dblLowerFrequency = 0;
    bool boolUseXAxisExtents = false;
    bool boolInvertSweep = false;
    std::int32_t lPoints = 0;
    double dblIdleOutputFrequency = 0;
    double dblSweepSpeed = 0;
    double dblOutputLevel = 0;

    QString SaveToString() const;
    // Reads the fields in order; a whole-number or Boolean field that does not
    // convert, or a number beyond the range of a Double, throws
    // std::invalid_argument (the fields read before it stay set).
    std::int16_t InitaliseFromString(const QString& strValues);

private:
    static QString ReadField(const QString& text, int& position);
    static double ReadDoubleField(const QString& text, int& position);
    static std::int32_t ReadLongField(const QString& text, int& position);
    static bool ReadBooleanField(const QString& text, int& position);
};
