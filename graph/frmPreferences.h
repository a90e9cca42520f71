#pragma once

#include "ClickLabel.h"

#include "common/SettingsStore.h"
#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStringList>
#include <QTabWidget>

#include <cstdint>

// "Preferences": the user's standing choices in six tabs (default pen
// colours, the view defaults of amplitude, impedance and reactance documents,
// prompts, graticule shade and graph font, and the four file folders), kept in
// the settings under MainModule::gsAppName. The dialog is made each time it
// is shown and reads the settings then; OK writes them back. Closing it any
// other way writes them too while the four folders are not all stored yet.
// A pen colour, Default and the shade preview take effect at once.
class frmPreferences : public forms::Form {
public:
    frmPreferences();

    static constexpr int PenColoursTab = 0, FilePathsTab = 5, TabCount = 6;

    // ---- tabs and buttons ----
    forms::Ctl<QTabWidget> SSTab1{this};
    forms::Ctl<QPushButton> cmdDefault{this};
    forms::Ctl<QPushButton> cmdOK{this};
    // Pen Colours
    forms::ControlArray<ClickLabel> lblColour{this};
    // Amplitude
    forms::Ctl<QRadioButton> optAmplitudeLog{this}, optAmplitudeLinear{this};
    forms::Ctl<QRadioButton> optAmpScaleAuto{this}, optAmpScaleManual{this};
    forms::Ctl<QRadioButton> optAmplitudePhaseOff{this}, optAmplitudePhaseHalfCycle{this},
        optAmplitudePhaseWholeCycle{this};
    // Impedance
    forms::Ctl<QRadioButton> optImpedanceAdmittanceLog{this}, optImpedanceAdmittanceLinear{this};
    forms::Ctl<QRadioButton> optAutoZScale{this}, optManualZScale{this};
    forms::Ctl<QRadioButton> optImpedanceAdmittancePhaseOff{this}, optImpedanceAdmittancePhaseHalfCycle{this},
        optImpedanceAdmittancePhaseWholeCycle{this};
    // Reactance
    forms::Ctl<QRadioButton> optXFreqLog{this}, optXFreqLinear{this};
    forms::Ctl<QRadioButton> optImpedance{this}, optAdmittance{this};
    forms::Ctl<QRadioButton> optReactAuto{this}, optReactManual{this};
    forms::Ctl<QRadioButton> optResAuto{this}, optResManual{this};
    // General
    forms::Ctl<QCheckBox> chkNotifyDevice{this}, chkPromptDevice{this}, chkOpenSettings{this},
        ckhPromptOverwrite{this}, chkLockPenAfterPlot{this}, chkDisplaySplash{this};
    forms::Ctl<QSlider> sldGraticuleShade{this};
    forms::Ctl<QComboBox> combFontSelection{this};
    // File paths
    forms::ControlArray<QLineEdit> txtFilePaths{this};
    forms::ControlArray<QPushButton> btnSetPath{this};

    // ---- public operations ----
    void LoadPreferences();
    // Stores what the dialog shows, in one write with `alongside`.
    void SavePreferences(r41::SettingsStore::Values alongside = {});
    // Makes every missing folder of the four folder boxes; true when nothing failed.
    bool MakeDefaultDirectories();
    void cmdDefault_Click();
    void PopulateTheFontSelectWindow();
    void SetCurrentFont(const QString& strFontName);

    // Makes every missing level of each folder by the writer's rules (never
    // through a link another user planted in a shared folder), reporting a
    // folder that cannot be made once, with its path; true when nothing failed.
    static bool MakeFolders(const QStringList& folders);

    // The graticule colour of a slider position (0 light to 10 dark); -1 outside.
    static std::int32_t ShadeColour(int position);

    // ---- handlers ----
    void lblColour_Click(int Index);
    void sldGraticuleShade_Change();
    void btnSetPath_Click(int Index);
    void cmdOK_Click();
    void Form_KeyDown(int& keyCode, int shift) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_Unload(bool& cancel) override;

private:
    QWidget* CreatePenColoursTab();
    QWidget* CreateAmplitudeTab();
    QWidget* CreateImpedanceTab();
    QWidget* CreateReactanceTab();
    QWidget* CreateGeneralTab();
    QWidget* CreateFilePathsTab();
    void ShowPenColour(int pen, std::int32_t colour);
    std::int32_t BoxColour(int pen);
    // The four default folders under the documents folder, after telling the
    // user when there is none.
    QStringList DefaultFolderTexts();

    bool bfDialogReady = false;
    bool savedByOK_ = false;
};
