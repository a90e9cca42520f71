#pragma once

#include "instrument/UpgradeWizardView.h"

#include "flash/FlashControl.h"
#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <cstdint>
#include <memory>

// "Firmware Upgrade": a four-page wizard that writes a firmware upgrade file
// (".rfw") into an instrument through the flash control. Page 0 picks the
// file and shows its version and notes, page 1 the instrument by its serial
// number, page 2 shows the instrument's current version and programs it,
// page 3 says it is done. The wizard closes the program's link before it
// programs and does not open it again.
class frmUpgrade : public forms::Form, public UpgradeWizardView {
public:
    frmUpgrade();
    ~frmUpgrade() override;

    static constexpr int PageFile = 0, PageInstrument = 1, PageProgram = 2, PageDone = 3;

    // The page shown while the wizard is open, else 0.
    std::int16_t giCurrentPage = 0;

    // The flash control (made when first needed); tests put another in its place.
    flash::FlashControl& UpGrade();
    void SetFlashControl(std::unique_ptr<flash::FlashControl> control);

    forms::Ctl<QLabel> imgUpgrade{this};
    forms::ControlArray<QWidget> picWizard{this};
    forms::Ctl<QLineEdit> txtFirmware{this};
    forms::Ctl<QPushButton> cmdBrowse{this};
    forms::Ctl<QComboBox> lstDevice{this};
    forms::Ctl<QProgressBar> ProgressBar{this};
    forms::ControlArray<QLabel> lblVersion{this};
    forms::ControlArray<QLabel> lblInformation{this};
    forms::ControlArray<QLabel> lblCurrentVersion{this};
    forms::ControlArray<QPushButton> cmdNext{this};
    forms::ControlArray<QPushButton> cmdBack{this};
    forms::ControlArray<QPushButton> cmdCancel{this};
    forms::Ctl<QPushButton> cmdFinish{this};

    void ShowPage(int page);
    void ReadUpgradeFileInfo();
    void FillInstrumentList();
    bool ProgramInstrument(std::int16_t instance);

    void cmdBrowse_Click();
    void cmdNext_Click(int Index);
    void cmdBack_Click(int Index);
    void cmdCancel_Click(int Index);
    void cmdFinish_Click();
    void UpGrade_ProgressRange(std::int16_t count);
    void UpGrade_ProgressValue(std::int16_t value);

    // What the record reader asks of the wizard.
    std::int16_t CurrentPage() override { return giCurrentPage; }
    void ShowCurrentVersion(const QString& strVersion) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& cancel) override;

private:
    QWidget* CreatePage(QWidget* window, int page, const QString& text);
    void CreateFileInfo(QWidget* page, int index, int top);
    void CreateButtons(QWidget* page, int page_);
    void ShowFileInfo(int index, const QString& version, const QString& notes);
    void ShowFailure(const QString& text);
    // Why the flash control could not open the file, on a line of its own;
    // empty when it does not say.
    QString OpenFailure();

    std::unique_ptr<flash::FlashControl> upgrade_;
    QString chosenSerial_;
};
