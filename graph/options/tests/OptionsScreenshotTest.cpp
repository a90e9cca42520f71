// Screenshots of the graph view options over an impedance and a reactance
// document, and of an impedance document with an upper and a lower mask.
#include "OptionsFixture.h"

#include "maskline.h"

#include "testing/KeptFiles.h"

#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QPainter>

namespace {

class OptionsScreenshotTest : public OptionsFixture {
protected:
    void SetUp() override
    {
        OptionsFixture::SetUp();
        main->setWindowState(forms::StateNormal);
        main->mainWindow()->resize(1100, 800);
    }
    // The main window with a dialog drawn over it where it stands on screen,
    // under a plain title bar with its caption (the offscreen screens draw no
    // window frames).
    static QImage Over(QWidget* mainWindow, QWidget* dialog)
    {
        forms::DoEvents();
        QImage image = mainWindow->grab().toImage();
        QPainter painter(&image);
        const QPoint at = dialog->frameGeometry().topLeft() - mainWindow->frameGeometry().topLeft();
        const QRect title(at.x(), at.y() - 24, dialog->width(), 24);
        painter.fillRect(title, QColor(0x30, 0x50, 0x90));
        painter.setPen(Qt::white);
        painter.drawText(title.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, dialog->windowTitle());
        painter.drawImage(at, dialog->grab().toImage());
        painter.setPen(QColor(0x30, 0x50, 0x90));
        painter.drawRect(QRect(title.topLeft(), QSize(dialog->width() - 1, dialog->height() + 23)));
        return image;
    }
    // Leaves the picture as a PNG in the build tree's screenshots folder.
    void Save(const QImage& image, const QString& name)
    {
        EXPECT_FALSE(testing_support::KeepPicture(image, "screenshots", name).isEmpty()) << name.toStdString();
    }

    frmDocument* ImpedanceDocument()
    {
        frmDocument* doc = NewDocument(TestType::Impedance);
        FillPiezoPen(doc, 0, 400, 1.0);
        FillPiezoPen(doc, 1, 400, 1.5);
        doc->sgGraph->setMainTitle("Transducer sweep");
        doc->sgGraph->setManualMinX(10000);
        doc->sgGraph->setManualMaxX(300000);
        doc->sgGraph->setSGactions(ChartAction::FullView);
        return doc;
    }
};

TEST_F(OptionsScreenshotTest, OptionsOverAnImpedanceDocument)
{
    ImpedanceDocument();
    const char* names[] = {"pen", "display", "axes", "style", "mask"};
    WithOptions([&](frmOptions& dialog) {
        for (int tab = 1; tab <= frmOptions::TabCount; ++tab) {
            dialog.SelectTab(tab);
            Save(Over(main->mainWindow(), dialog.windowIfLoaded()),
                 QStringLiteral("tarnveil-options-impedance-%1.png").arg(names[tab - 1]));
        }
    });
}

TEST_F(OptionsScreenshotTest, ReactanceOptionsOverAReactanceDocument)
{
    frmDocument* doc = NewDocument(TestType::Reactance);
    FillPiezoPen(doc, 0, 400, 1.0);
    FillPiezoPen(doc, 1, 400, 1.5);
    doc->sgGraph->setMainTitle("Transducer reactance");
    doc->sgGraph->setManualMinX(10000);
    doc->sgGraph->setManualMaxX(300000);
    doc->sgGraph->setSGactions(ChartAction::FullView);
    const char* names[] = {"pen", "display", "axes", "style"};
    WithXRGB([&](GraphViewXRGB& dialog) {
        for (int tab = 0; tab < GraphViewXRGB::TabCount; ++tab) {
            dialog.TabStrip->setCurrentIndex(tab);
            Save(Over(main->mainWindow(), dialog.windowIfLoaded()),
                 QStringLiteral("tarnveil-options-reactance-%1.png").arg(names[tab]));
        }
    });
}

TEST_F(OptionsScreenshotTest, ImpedanceDocumentWithUpperAndLowerMasks)
{
    frmDocument* doc = ImpedanceDocument();
    struct MaskPoint {
        const char* frequency;
        const char* value;
    };
    // An envelope round the resonance of pen 1: the upper mask above it, the
    // lower below it.
    const MaskPoint upper[] = {{"10k", "5k"}, {"30k", "5k"}, {"35k", "20k"}, {"70k", "20k"}, {"80k", "1k"}, {"300k", "1k"}};
    const MaskPoint lower[] = {{"10k", "200"}, {"30k", "200"}, {"35k", "10"}, {"70k", "10"}, {"80k", "50"}, {"300k", "50"}};
    WithOptions([&](frmOptions& dialog) {
        dialog.SelectTab(2);
        dialog.optOff->click();
        dialog.SelectTab(5);
        script.button(forms::MsgResult::OK);
        forms::setCheckValue(dialog.chkEnableMasks.get(), 1);
        const auto enter = [&](int item, const MaskPoint* points, int count) {
            for (int i = 0; i < count; ++i) {
                dialog.txtUpperMaskFrequency[item]->setText(points[i].frequency);
                dialog.txtUpperMaskDataPoint[item]->setText(points[i].value);
                dialog.cmdUpperMaskStepFwd[item]->click();
            }
        };
        enter(maskline::UpperMask, upper, std::size(upper));
        enter(maskline::LowerMask, lower, std::size(lower));
        // Back to the last point entered; stepping over it changes nothing.
        dialog.cmdUpperMaskStepBack[maskline::UpperMask]->click();
        dialog.cmdUpperMaskStepBack[maskline::LowerMask]->click();
        Save(Over(main->mainWindow(), dialog.windowIfLoaded()), "tarnveil-options-impedance-mask-entry.png");
    });
    main->penSetActive(0);
    doc->sgGraph->setSGactions(ChartAction::Redraw);
    forms::DoEvents();
    Save(main->mainWindow()->grab().toImage(), "tarnveil-impedance-masks.png");
    // The masks drawn are the masks tested.
    script.button(forms::MsgResult::OK);
    main->mnuCheckMask_Click();
    EXPECT_EQ(LastMessage(), "Pen 1 is within mask");
}

}  // namespace
