// The settings dialog: the printer list, the printer set-up, the report
// folder and its picker.
#include "TunerFixture.h"

#include "frmDirSelect.h"
#include "frmSettings.h"

#include "forms/Services.h"
#include "printing/PrinterSetupWindow.h"
#include "printing/Printers.h"

#include <QDir>

namespace {

// Printers that may change while the program runs.
class ChangingPrinters : public printing::PrinterSource {
public:
    // Keeps a pointer to a vector owned by the fixture and copies it on each read, so changes to
    // that vector appear at the next read. The vector must outlive this source.
    explicit ChangingPrinters(std::vector<printing::PrinterDescription>* printers) : printers_(printers) {}
    std::vector<printing::PrinterDescription> installedPrinters() const override { return *printers_; }

private:
    std::vector<printing::PrinterDescription>* printers_;
};

class SettingsDialog : public TunerFixture {
protected:
    void SetUp() override
    {
        TunerFixture::SetUp();
        installed.resize(2);
        installed[0].deviceName = "Office Laser";
        installed[0].port = "LPT1:";
        installed[1].deviceName = "Label Printer";
        installed[1].port = "USB2:";
        installed[1].isDefault = true;
        // This replaces the fixture's fixed printer source, letting tests add or clear printers
        // after set-up. Page 9 is the results page, and its Setup button opens the dialog.
        printing::Printers::setSource(std::make_unique<ChangingPrinters>(&installed));
        ShowPage(9);
    }

    // Opens the dialog with the results page's Setup button; while it is
    // shown, operate runs and then OK is pressed.
    void WithDialog(const std::function<void()>& operate)
    {
        // Runs when the modal settings dialog is shown. The OK click closes the dialog, which lets
        // the click on the results page's Setup button return.
        script.operate([&, operate](const forms::ModalRequest& request) {
            EXPECT_EQ(request.title, "Settings");
            operate();
            dialog.OKButton->click();
        });
        main->cmdPrintSetup->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    QStringList Listed()
    {
        QStringList names;
        for (int i = 0; i < dialog.comboPrinterList->count(); ++i)
            names << dialog.comboPrinterList->itemText(i);
        return names;
    }

    std::vector<printing::PrinterDescription> installed;
    // These are the single shared form instances, so a second WithDialog sees the state the first
    // one left.
    frmSettings& dialog = forms::the<frmSettings>();
    frmDirSelect& picker = forms::the<frmDirSelect>();
};

TEST_F(SettingsDialog, ListsThePrintersWithTheCurrentOneAndItsPort)
{
    WithDialog([&] {
        EXPECT_EQ(Listed(), (QStringList{"Office Laser", "Label Printer"}));
        // The printer marked as default is selected, and the status label shows its port.
        EXPECT_EQ(dialog.comboPrinterList->currentText(), "Label Printer");
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "USB2:");
        EXPECT_EQ(dialog.txtExportFolder->text(), reportFolder);
        dialog.comboPrinterList->setCurrentIndex(0);
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "LPT1:");
    });
    // OK makes the selected printer the current one.
    EXPECT_EQ(printing::Printers::current()->deviceName(), "Office Laser");
    EXPECT_FALSE(dialog.window()->windowFlags() & Qt::WindowCloseButtonHint);
}

TEST_F(SettingsDialog, NoPrinterInstalledLeavesTheListAndStatusEmpty)
{
    installed.clear();
    // Refresh makes Printers read the emptied vector before the dialog opens.
    printing::Printers::refresh();
    WithDialog([&] {
        EXPECT_EQ(dialog.comboPrinterList->count(), 0);
        EXPECT_TRUE(dialog.lblPrinterStatus->text().isEmpty());
    });
}

TEST_F(SettingsDialog, AConfirmedPrintSetUpRefillsTheListAndACancelledOneDoesNot)
{
    WithDialog([&] {
        installed.push_back(printing::PrinterDescription{});
        installed.back().deviceName = "New Inkjet";
        installed.back().port = "USB9:";
        // The printer added above must not be listed until a set-up is confirmed, and this cancel
        // leaves the list untouched.
        script.cancel();
        dialog.cmdPrintSetup->click();
        EXPECT_EQ(Listed().size(), 2) << "a cancelled set-up changes nothing";
        script.operate(
            [](const forms::ModalRequest& request) {
                // The request's dialog is the printer set-up window. This handler selects Office
                // Laser there and accepts, and the refilled list then keeps that choice with port
                // LPT1:.
                auto* window = static_cast<printing::PrinterSetupWindow*>(request.dialog);
                window->printerList()->setCurrentIndex(window->printerList()->findText("Office Laser"));
                window->accept();
            },
            forms::ModalKind::PrinterSetup);
        dialog.cmdPrintSetup->click();
        EXPECT_EQ(Listed(), (QStringList{"Office Laser", "Label Printer", "New Inkjet"}));
        EXPECT_EQ(dialog.comboPrinterList->currentText(), "Office Laser");
        EXPECT_EQ(dialog.lblPrinterStatus->text(), "LPT1:");
    });
}

TEST_F(SettingsDialog, TheFolderIsStoredOnlyByOkAndBrowseFollowsThePicker)
{
    const QString chosen = TempFolder("chosen");
    WithDialog([&] {
        script.operate([&](const forms::ModalRequest& request) {
            EXPECT_EQ(request.form, &picker);
            // The picker is owned by the settings dialog.
            EXPECT_EQ(picker.owner(), &dialog);
            picker.btnCancel->click();
        });
        dialog.cmdBrowse->click();
        EXPECT_EQ(dialog.txtExportFolder->text(), reportFolder) << "Cancel leaves the text";
        // The next picker returns this folder, which updates only the text box; the setting keeps
        // its old value until OK.
        script.text(chosen);
        dialog.cmdBrowse->click();
        EXPECT_EQ(dialog.txtExportFolder->text(), chosen);
        EXPECT_EQ(Settings().get("Export", "Path"), reportFolder.toStdString()) << "stored only by OK";
    });
    EXPECT_EQ(Settings().get("Export", "Path"), chosen.toStdString());

    // Shown again in the same run: as it was left, not loaded anew.
    WithDialog([&] {
        EXPECT_EQ(dialog.txtExportFolder->text(), chosen);
        EXPECT_EQ(picker.Dir1->path(), chosen) << "the picker opens where it was left";
        // An emptied folder is stored as an empty string. The export folder then falls back to
        // Morvane/Export under the documents folder.
        dialog.txtExportFolder->clear();
    });
    EXPECT_EQ(Settings().read("Export", "Path"), std::optional<std::string>("")) << "empty is stored as empty";
    EXPECT_EQ(fmrMain::ExportFolder(), forms::documentsFolder() + "/Morvane/Export") << "an empty folder falls back";
}

}  // namespace
