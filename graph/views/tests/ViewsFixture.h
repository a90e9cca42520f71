#pragma once

#include "CountingLink.h"
#include "FakeInstrumentLink.h"
#include "TarnveilFixture.h"

#include "views/frmGvsB.h"

#include "forms/App.h"
#include "sim/Instrument.h"
#include "testing/PumpEvents.h"

#include <QLocale>

#include <chrono>
#include <cmath>

// The main window over a fake link that counts the calculation calls and can
// receive the instrument's records, with an English number format for the
// figures the windows show.
class ViewsFixture : public TarnveilFixture {
protected:
    using Link = CountingLink<FakeInstrumentLink>;

    void SetUp() override
    {
        loadInSetUp = false;
        TarnveilFixture::SetUp();
        auto counting = std::make_unique<Link>();
        link = counting.get();
        device = counting.get();
        main->SetDevice(std::move(counting));
        LoadMainWindow();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }

    void TearDown() override
    {
        MainModule::gbfScriptRunning = false;
        forms::the<frmGvsB>().gbfUnloadOK = false;
        TarnveilFixture::TearDown();
        QLocale::setDefault(QLocale::system());
    }

    // A sweep of the simulated piezo resonator (series resonance 100 kHz)
    // into a pen of the document, linear from `from` to `to` Hz.
    static void SweepPiezo(frmDocument* document, int pen, int points, double from = 90000, double to = 110000,
                           const sim::DeviceUnderTest& dut = {})
    {
        document->gCurrentPen = static_cast<std::int16_t>(pen);
        for (int i = 0; i < points; ++i) {
            const double frequency = points > 1 ? from + (to - from) * i / (points - 1) : from;
            double ohms = 0, phase = 0;
            sim::Instrument::impedanceOf(dut, frequency, ohms, phase);
            document->AddImpedancePoint(frequency, ohms, std::fabs(phase), phase < 0 ? -1 : 1, i);
        }
    }

    // The analytic series resonance of a piezo model: 1 / (2 pi sqrt(L1 C1)).
    static double SeriesResonance(const sim::DeviceUnderTest& dut = {})
    {
        return 1 / (2 * M_PI * std::sqrt(dut.l1 * dut.c1));
    }

    frmGvsB& Loop() { return forms::the<frmGvsB>(); }

    // Runs the window's events until the loop's resonance search has run.
    bool WaitForPeakSearch()
    {
        return testing_support::PumpUntil([this] { return !Loop().Timer->enabled(); }, std::chrono::seconds(5));
    }

    QString Panel(int panel) { return Loop().StatusBar->text(panel); }

    Link* link = nullptr;
    forms::testing::ModalScript script;
};
