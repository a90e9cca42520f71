// The admittance loop and the resonance analysis after an impedance sweep of
// the simulated piezo resonator through a device host: the resonance they
// find against the model's own, and a picture of the loop window at the size
// it gives itself, its read-out whole
// (tarnveil-screenshots/admittance-loop-piezo.png in the build tree).
#include "DeviceHostSupport.h"

#include "views/AnalysisResultLine.h"
#include "views/frmAnalysis.h"
#include "views/frmGvsB.h"

#include "forms/testing/CaptionFit.h"
#include "sim/Instrument.h"
#include "testing/ImageColours.h"

#include <QDir>
#include <QImage>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

class PiezoOnDeviceHost : public DeviceHostFixture {
protected:
    void SetUp() override
    {
        DeviceHostFixture::SetUp();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));
    }
    void TearDown() override
    {
        DeviceHostFixture::TearDown();
        QLocale::setDefault(QLocale::system());
    }

    // A linear impedance sweep into a new document.
    frmDocument* SweepThePiezo(int from, int to, std::int16_t points)
    {
        EXPECT_TRUE(WaitForSettingsExchange());
        main->Device().WriteString("startfreq  " + std::to_string(from) + "\r");
        main->Device().WriteString("endfreq  " + std::to_string(to) + "\r");
        main->Device().WriteString("linear  1\r");
        DeviceModule::state().iNumPoints = points;
        DeviceModule::state().iSweepMode = 0;
        frmDocument* document = NewDocument(TestType::Impedance);
        document->gbfSendZoom = false;
        EXPECT_TRUE(StartSweep());
        EXPECT_TRUE(WaitForSweepEnd());
        EXPECT_EQ(PointsInPen(*document), points);
        return document;
    }

    static double SeriesResonance()
    {
        const sim::DeviceUnderTest piezo;
        return 1 / (2 * M_PI * std::sqrt(piezo.l1 * piezo.c1));
    }

    frmGvsB& Loop() { return forms::the<frmGvsB>(); }
    bool WaitForPeakSearch()
    {
        return PumpUntil([this] { return !Loop().Timer->enabled(); });
    }
    // A figure of a status panel or label ("Fr:100,010.05 Hz" gives 100010.05).
    static double Figure(QString text)
    {
        text.remove(QRegularExpression("^[A-Za-z0-9]*:")).remove(QRegularExpression("[^0-9.,-]"));
        return QLocale().toDouble(text);
    }

    forms::testing::ModalScript script;
};

TEST_F(PiezoOnDeviceHost, TheAnalysedResonanceIsTheModelsSeriesResonance)
{
    SweepThePiezo(90000, 110000, 200);
    const double fs = SeriesResonance();
    // The closed loop window did not follow the sweep; shown, it searches the
    // resonance of the whole sweep.
    EXPECT_FALSE(Loop().isLoaded());
    Loop().RefreshGraph();
    Loop().show(main.get());
    ASSERT_TRUE(WaitForPeakSearch());
    EXPECT_NEAR(Figure(Loop().StatusBar->text(frmGvsB::PanelFr)), fs, 0.005 * fs);

    double analysed = 0;
    script.operate([&](const forms::ModalRequest&) {
        frmAnalysis& dialog = forms::the<frmAnalysis>();
        analysed = Figure(dialog.lblFr[0]->text());
        EXPECT_TRUE(dialog.optResParams[0]->isChecked());
        EXPECT_NE(dialog.lblCap[0]->text(), "N/A");
        dialog.cmdOK_Click();
    });
    main->mnuAnalysis_Click();
    EXPECT_NEAR(analysed, fs, 0.005 * fs) << "the model resonates at " << fs << " Hz";
}

TEST_F(PiezoOnDeviceHost, ScreenshotOfTheLoopAfterASweep)
{
    // The main window at the size it first takes when not maximised: the loop
    // window, a square as high as its inside, is then at its smallest.
    MainAtFirstSize();
    frmDocument* document = SweepThePiezo(97000, 103000, 300);
    document->sgGraph->setMainTitle("Piezo resonator PT-100");
    Loop().RefreshGraph();
    Loop().show(main.get());
    ASSERT_TRUE(WaitForPeakSearch());
    const PeakInfo& peak = Loop().Peak(0);
    ASSERT_TRUE(peak.bfPeakValid);
    Loop().sgGraph_DataPointHover(0, peak.lResonantPoint);
    for (int panel = frmGvsB::PanelPen; panel <= frmGvsB::PanelB; ++panel)
        EXPECT_FALSE(Loop().StatusBar->text(panel).contains("N/A")) << panel;
    EXPECT_EQ(Loop().StatusBar->text(frmGvsB::PanelPen), " 1");
    PumpUntil([] { return false; }, std::chrono::milliseconds(100));
    const auto cuts = forms::testing::cutCaptions(Loop().window());
    EXPECT_TRUE(cuts.empty()) << forms::testing::describe(cuts);

    const QString file = KeepScreenshot(Loop().window()->grab().toImage(), "admittance-loop-piezo.png");
    ASSERT_FALSE(file.isEmpty());
    const QImage image(file);
    EXPECT_GT(testing_support::DistinctColours(image, 3), 8) << "not a blank render";
    Loop().unload();
}

}  // namespace
