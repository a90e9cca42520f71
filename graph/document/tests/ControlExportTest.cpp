// The data export through the real link control gives the same file as the
// control's export code without it (the program's offline link).
#include "DocumentDialogFixture.h"

#include "document/frmExportData.h"
#include "QuillonInstrumentLink.h"

#include "forms/App.h"
#include "testing/OrdinaryUser.h"
#include "testing/PipeReader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

// The control writes the file in its own library: a file it cannot write is
// still reported with why, a pipe another user made in a shared folder among
// them (it receives nothing).
TEST_F(ControlExportTest, AFileTheControlCannotWriteIsReportedWithWhy)
{
    frmDocument* doc = NewDocument(TestType::Impedance);
    FillPiezoPen(doc, 0, 50, 1.0);
    main->SetDevice(QuillonInstrumentLink::create());
    frmExportData& dialog = forms::the<frmExportData>();
    struct Case {
        QString path;
        std::string reason;
    };
    std::vector<Case> cases = {{folder + "/missing/data.txt", std::strerror(ENOENT)}};
    std::filesystem::path pipe;
    if (testing_support::canGiveFilesAway()) {
        pipe = testing_support::plantPipe(testing_support::sharedFolder("shared"), "data.txt");
        cases.push_back({QString::fromStdString(pipe.string()), "Another user's file, link, pipe or device in a shared folder"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        std::optional<testing_support::PipeReader> reader;
        if (!pipe.empty())
            reader.emplace(pipe);
        script.button(1);
        EXPECT_FALSE(dialog.ExportTextFile(c.path, false, false, 10, 0, true, false, false));
        ASSERT_FALSE(script.seen().empty());
        EXPECT_EQ(script.seen().back().text,
                  "The data could not be written to " + c.path + "\n" + QString::fromStdString(c.reason));
        if (reader) {
            EXPECT_EQ(reader->bytesRead(), 0u);
        }
    }
}

}  // namespace
