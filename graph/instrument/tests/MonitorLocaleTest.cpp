// The monitor's readings in the settings window, written as the user's locale
// writes numbers. Labelled 'locale': CI runs it in its own locale and once
// more under de_DE.UTF-8, where "," marks the decimals and "." groups the
// thousands.
#include "InstrumentTestSupport.h"

#include <QLocale>

namespace {

// The labels for the readings of the test, as each locale writes them.
struct LocaleTexts {
    const char* locale;   // the locale's name as the program sees it
    const char* amplitudeLevel;   // -20.5 dB
    const char* amplitudePhase;   // 45 degrees
    const char* impedanceLevel;   // 1234567.5 ohms
    const char* impedancePhase;   // -30.25 degrees
};

constexpr LocaleTexts kLocales[] = {
    {"de_DE", "-20,50 dB", "45,00 Deg", "1.234.567,50 Ohms", "-30,25 Deg"},
    {"C", "-20.50 dB", "45.00 Deg", "1,234,567.50 Ohms", "-30.25 Deg"},
    {"en_US", "-20.50 dB", "45.00 Deg", "1,234,567.50 Ohms", "-30.25 Deg"},
    {"en_GB", "-20.50 dB", "45.00 Deg", "1,234,567.50 Ohms", "-30.25 Deg"},
};

const LocaleTexts* TextsOfTheUsersLocale()
{
    const QString name = QLocale::system().name();
    for (const LocaleTexts& texts : kLocales) {
        if (name == QLatin1String(texts.locale))
            return &texts;
    }
    return nullptr;
}

class MonitorLocale : public SettingsFixture {};

TEST_F(MonitorLocale, ReadingsAreWrittenAsTheUsersLocaleWritesNumbers)
{
    const LocaleTexts* texts = TextsOfTheUsersLocale();
    if (!texts)
        GTEST_SKIP() << "no label texts for the locale " << QLocale::system().name().toStdString();
    frmSettings& settings = ShowSettings();
    settings.optMonitorAmplitude->setChecked(true);
    settings.chkMonitor->setChecked(true);

    // The instrument's readings, their numbers written with "." whatever the locale.
    Receive(Record('G', 0, 0, -20.5, 45, 1));
    EXPECT_EQ(settings.lblRxLevel->text().toStdString(), texts->amplitudeLevel);
    EXPECT_EQ(settings.lblRxPhase->text().toStdString(), texts->amplitudePhase);

    settings.optMonitorImpedance->setChecked(true);
    Receive(Record('I', 0, 0, 1234567.5, 30.25, -1));
    EXPECT_EQ(settings.lblRxLevel->text().toStdString(), texts->impedanceLevel);
    EXPECT_EQ(settings.lblRxPhase->text().toStdString(), texts->impedancePhase);
}

}  // namespace
