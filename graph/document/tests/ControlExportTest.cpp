// The data export through the real link control gives the same file as the
// control's export code without it (the program's offline link).
#include "DocumentDialogFixture.h"

#include "document/frmExportData.h"
#include "QuillonInstrumentLink.h"

#include "forms/App.h"

namespace {

class ControlExportTest : public DocumentDialogFixture {};

TEST_F(ControlExportTest, TheControlWritesTheSameFile)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 300, 1.0);
    FillPiezoPen(doc, 4, 120, 2.0);
    doc->sgGraph->setMainTitle("Crystal");
    frmExportData& dialog = forms::the<frmExportData>();
    const QString offline = folder + "/offline.txt";
    ASSERT_TRUE(dialog.ExportTextFile(offline, false, false, 10, 0, true, false, false));

    std::unique_ptr<QuillonInstrumentLink> control = QuillonInstrumentLink::create();
    ASSERT_NE(control, nullptr);
    main->SetDevice(std::move(control));
    const QString viaControl = folder + "/control.txt";
    ASSERT_TRUE(dialog.ExportTextFile(viaControl, false, false, 10, 0, true, false, false));
    const QByteArray text = ReadAll(viaControl);
    EXPECT_EQ(text, ReadAll(offline));
    EXPECT_TRUE(text.contains("Resonance    : F1:"));   // the piezo pens have a resonance
    EXPECT_TRUE(text.contains("Points       : 120"));
}

}  // namespace
