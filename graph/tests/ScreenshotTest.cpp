// Screenshots of the main window with an impedance document of three pens,
// and of the same document reopened from its plot file.
#include "TarnveilFixture.h"

#include "forms/App.h"
#include "testing/TestEnvironment.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QMdiArea>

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

TEST_F(ScreenshotTest, ImpedanceDocumentAndItsReopenedPlotFile)
{
    main->setWindowState(forms::StateNormal);
    main->mainWindow()->resize(1100, 800);
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 400, 1.0);
    FillPiezoPen(doc, 1, 400, 1.5);
    FillPiezoPen(doc, 2, 400, 2.2);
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
