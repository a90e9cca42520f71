#pragma once

#include "DeviceRecordText.h"
#include "FakeInstrumentLink.h"
#include "fmrMain.h"

#include "common/SettingsStore.h"
#include "forms/testing/ModalScript.h"
#include "forms/testing/QtPrinters.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>

#include <memory>
#include <string>
#include <vector>

// The wizard over a fake link that answers at instance 0, with a fixed
// clock, a fixed list of printers that write PDF files, the report folder in a
// folder of the test's own and empty settings otherwise. The window is loaded
// and shown unless loadInSetUp is false.
class TunerFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Loads and shows the window; the instrument answers the "enquire" of a
    // link opened at start-up.
    void LoadWindow();
    // The instrument's answer to "enquire", as far as the window reads it:
    // its firmware version, then its serial number.
    void AnswerEnquiry() { Receive(Record('O', 0, 1, 16, 3, 2) + TextRecord('V', 0, "R41-00042")); }
    // Text arriving from the instrument.
    void Receive(const std::string& text) { instrument->Receive(text); }
    // What the window wrote to the instrument since the last ClearSent.
    const std::vector<std::string>& Sent() const { return instrument->writes; }
    void ClearSent() { instrument->writes.clear(); }
    // Shows a page as the wizard's navigation does.
    void ShowPage(int page);
    // Starts the test of the page's aerial, answering the connection question
    // with OK; the instrument answers the test's "enquire" unless told not to.
    void StartTest(int page, bool answerEnquiry = true);
    // An impedance point record: frequency, impedance, phase magnitude and sign.
    static std::string Point(double hertz, double ohms, double degrees, int sign)
    {
        return Record('F', 1, hertz, ohms, degrees, sign, 0);
    }
    QString TempFolder(const char* prefix) const;

    static inline const QDateTime FixedTime{QDate(2024, 3, 5), QTime(14, 22, 33)};
    static r41::SettingsStore Settings() { return fmrMain::AppSettings(); }

    bool loadInSetUp = true;
    forms::testing::ModalScript script;
    std::unique_ptr<fmrMain> main;
    FakeInstrumentLink* instrument = nullptr;
    QString reportFolder;
    QString printFolder;
    forms::testing::ServiceRecorder services;
};
