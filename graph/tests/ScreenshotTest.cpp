// Screenshots of the main window with an impedance document of three pens,
// and of the same document reopened from its plot file.
#include "TarnveilFixture.h"

#include "forms/App.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>

#include <cmath>
#include <complex>

namespace {

class ScreenshotTest : public TarnveilFixture {
protected:
    forms::testing::ModalScript script;

    // The picture of the main window, written as a PNG to the build tree's
    // screenshots folder.
    QImage Shoot(const QString& name)
    {
        forms::DoEvents();
        const QString folder =
            QString::fromStdString((testing_support::TestEnvironment::buildDir() / "screenshots").string());
        QDir().mkpath(folder);
        const QImage image = main->mainWindow()->grab().toImage();
        EXPECT_TRUE(image.save(folder + "/" + name, "PNG"));
        return image;
    }
    QImage ChartImage(frmDocument* doc) { return doc->sgGraph->grab().toImage(); }
};

// A piezo resonator: a series R-L-C branch beside its plate capacitance.
void FillPen(frmDocument* doc, int pen, double capacitanceScale)
{
    doc->gCurrentPen = static_cast<std::int16_t>(pen);
    const double r = 50, l = 0.01, c = 1e-9 * capacitanceScale, c0 = 8e-9;
    for (int i = 0; i < 400; ++i) {
        const double f = 20000 * std::pow(10.0, i / 399.0 * 1.0);
        const double w = 2 * M_PI * f;
        const std::complex<double> series(r, w * l - 1 / (w * c));
        const std::complex<double> plate(0, -1 / (w * c0));
        const std::complex<double> z = series * plate / (series + plate);
        const double phase = std::arg(z) * 180 / M_PI;
        doc->AddImpedancePoint(f, std::abs(z), std::abs(phase), phase < 0 ? -1 : 1, i);
    }
}

TEST_F(ScreenshotTest, ImpedanceDocumentAndItsReopenedPlotFile)
{
    main->setWindowState(forms::StateNormal);
    main->mainWindow()->resize(1100, 800);
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPen(doc, 0, 1.0);
    FillPen(doc, 1, 1.5);
    FillPen(doc, 2, 2.2);
    doc->sgGraph->setMainTitle("Transducer sweep");
    doc->sgGraph->setTXAxisLabel("Tarnveil V1.0.0 | No device connected : 14/12/2026");
    main->penSetActive(1);
    const QString file = TempFolder("shots") + "/transducer";
    script.text(file);
    bool saveAs = true;
    ASSERT_TRUE(doc->fileSave(saveAs, false));
    doc->sgGraph->setSGactions(ChartAction::Redraw);
    const QImage before = Shoot("tarnveil-impedance-three-pens.png");
    const QImage chartBefore = ChartImage(doc);

    main->mnuWindowCloseAll_Click();
    ASSERT_TRUE(main->LoadExistingDocument(doc->GetFileName()));
    frmDocument* back = main->ActiveDocument();
    main->penSetActive(1);
    back->sgGraph->setSGactions(ChartAction::Redraw);
    const QImage after = Shoot("tarnveil-impedance-reopened.png");
    EXPECT_EQ(ChartImage(back), chartBefore);
    EXPECT_EQ(after.size(), before.size());
}

}  // namespace
