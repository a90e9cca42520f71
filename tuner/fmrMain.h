#pragma once

#include "DeviceLink.h"
#include "DeviceRecordReader.h"

#include "common/SettingsStore.h"
#include "forms/ControlArray.h"
#include "forms/Form.h"

#include <QComboBox>
#include <QDateTime>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>
#include <functional>
#include <memory>

class DeviceStream;

// The aerial test wizard, the program's only window: page 0 takes the test
// information, pages 1 to 8 each measure one aerial (T1 to T4, R1 to R4) at
// its frequencies A and B, page 9 shows the results table, takes the verdict
// and saves and prints the report. Its parts live in separate files: the
// window and its pages (fmrMain.cpp), the instrument link and the aerial test
// (fmrMainSequence.cpp), and the report (fmrMainReport.cpp).
class fmrMain : public forms::Form {
public:
    fmrMain();
    ~fmrMain() override;

    // The program's title: its settings name and the window's caption.
    static inline const QString AppTitle = QStringLiteral("Veldris");
    static constexpr int AppMajor = 1, AppMinor = 0, AppRevision = 0;
    // The frequencies the instrument can test, in hertz.
    static constexpr double MinFrequency = 10, MaxFrequency = 50000000;

    // ---- the link control ----
    DeviceLink& Device() { return *device_; }
    // Replaces the link control (before the window loads); null makes an offline link.
    void SetDevice(std::unique_ptr<DeviceLink> device);

    // The clock the report reads (tests fix it).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // The program ends when the window has unloaded (not in tests).
    bool QuitOnUnload = false;

    // ---- state ----
    std::int16_t intPage = 0;   // 0 information, 1 to 8 aerial (index intPage - 1), 9 results
    bool bfConnected = false;
    bool bfTestData = false;    // a result was stored since the results were last cleared
    QString strReportPath;      // the last report file written

    // ---- controls ----
    forms::ControlArray<QFrame> Picture1{this};       // 0 information, 1 aerial, 2 results
    forms::ControlArray<QLineEdit> txtInfo{this};
    forms::Ctl<QLabel> lblAerial{this};
    forms::Ctl<QGroupBox> frmTestParameters{this};
    forms::ControlArray<QLabel> lblFreqLabel{this};
    forms::Ctl<QLineEdit> txtFrequencyA{this};
    forms::Ctl<QLineEdit> txtFrequencyB{this};
    forms::Ctl<QPushButton> cmdStart{this};
    forms::Ctl<QPushButton> cmdSaveTestParameters{this};
    forms::ControlArray<QGroupBox> fmResults{this};
    forms::Ctl<QLabel> lblPhaseResultA{this};
    forms::Ctl<QLabel> lblImpedanceResultA{this};
    forms::Ctl<QLabel> lblPhaseResultB{this};
    forms::Ctl<QLabel> lblImpedanceResultB{this};
    forms::Ctl<QProgressBar> ProgressBar{this};
    forms::ControlArray<QLabel> lblAFreq{this};
    forms::ControlArray<QLabel> lblBFreq{this};
    forms::ControlArray<QLabel> lblPhaseA{this};
    forms::ControlArray<QLabel> lblPhaseB{this};
    forms::ControlArray<QLabel> lblImpedanceA{this};
    forms::ControlArray<QLabel> lblImpedanceB{this};
    forms::Ctl<QComboBox> cmbTestResult{this};
    forms::Ctl<QPushButton> cmdSave{this};
    forms::Ctl<QPushButton> cmdPrintSetup{this};
    forms::Ctl<QPushButton> cmdPrint{this};
    forms::Ctl<QPushButton> cmdManual{this};
    forms::Ctl<QPushButton> cmdBack{this};
    forms::Ctl<QPushButton> cmdNext{this};
    forms::Ctl<QLabel> lblVersion{this};
    forms::Ctl<QLabel> lblR41Serial{this};
    forms::Ctl<QLabel> lblR41Version{this};
    forms::Ctl<QLabel> lblProgress{this};

    // ---- the wizard (fmrMain.cpp) ----
    static QString AerialName(std::int16_t index);
    // A column caption of the results table: the aerial's name, a blank, the frequency and "Hz".
    static QString FrequencyCaption(std::int16_t index, const QString& strFrequency);
    void ShowPage();
    void ClearResults();
    void LoadFrequencyLabels();
    bool CheckInformation();
    void SaveAerialFrequencies(std::int16_t index);
    void LoadAerialPage(std::int16_t index);
    // True while an aerial test runs (the Start button reads "&Stop").
    bool TestRunning();
    void cmdNext_Click();
    void cmdBack_Click();
    void cmdStart_Click();
    void cmdSaveTestParameters_Click();
    void cmdManual_Click();
    void txtFrequencyA_KeyPress(int& KeyAscii);
    void txtFrequencyB_KeyPress(int& KeyAscii);
    void txtInfo_KeyPress(int Index, int& KeyAscii);
    // The settings of the program, and the stored frequency of an aerial.
    static r41::SettingsStore AppSettings();
    static QString StoredFrequencyA(std::int16_t index);
    static QString StoredFrequencyB(std::int16_t index);

    // ---- the instrument link and the aerial test (fmrMainSequence.cpp) ----
    bool OpenFirstDeviceFound();
    bool StartAerialTest(std::int16_t index);
    void Device_Connect();
    void Device_Disconnect();
    void Device_DataReceived();
    void ProcessRecord(std::int32_t length);
    void DispatchRecord(char letter);
    void OnImpedancePoint();
    void OnFirmwareVersion();
    void OnSerialNumber();
    void OnStatusText();
    void OnTestEnded();
    double GetRecordNumber(int position) const { return strReceiveBuffer.GetRecordNumber(position); }
    QString GetRecordText() const { return strReceiveBuffer.GetRecordText(); }
    // The received text not yet handled (a part of a record).
    const std::string& PendingText() const { return strReceiveBuffer.PendingText(); }

    // ---- the report (fmrMainReport.cpp) ----
    // The folder reports go to: the program's setting, else the main
    // program's export folder, else the default folder in the documents folder.
    static QString ExportFolder();
    bool SaveReport();
    void AppendResultBlock(QString& strReport, std::int16_t iFirst);
    static QString PadRight(QString& strText, std::int16_t iWidth);
    bool WriteTextFile(const QString& strPath, const QString& strText);
    bool PrintReport();
    void cmdSave_Click();
    void cmdPrint_Click();
    void cmdPrintSetup_Click();
    // The report file's name for a Sub S/N and a time (no folder).
    static QString ReportFileName(const QString& strSubSerial, const QDateTime& when);
    // True when the Sub S/N can be part of a file name; otherwise says so.
    bool SubSerialNumberUsable();

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& cancel) override;

private:
    void CreateInformationPage(QWidget* page);
    void CreateAerialPage(QWidget* page);
    void CreateResultsPage(QWidget* page);
    void CreateCommonControls(QWidget* window);
    void WireDeviceEvents();
    // Locks or unlocks the aerial page's parameters and navigation.
    void LockTestParameters(bool locked);
    // Writes a command line (the text and CR); false when the link refused it.
    // An "enquire" written is counted until its answer arrives.
    bool Send(const std::string& line);
    // True while an "enquire" written is unanswered: the records arriving are
    // from before it.
    bool StaleRecords() const { return iEnquiriesOutstanding_ > 0; }
    std::int16_t Ask(const QString& strText, std::int32_t intButtons, const QString& strTitle);
    void txtInfo_Change(int Index);
    void ShowImpedancePoint(bool frequencyB, double dblImpedance, double dblPhase);

    std::unique_ptr<DeviceLink> device_;
    // The receive buffer: the shared reader keeps the text of a record that
    // has not arrived whole and reads the fields of the record handled.
    DeviceRecordReader strReceiveBuffer;
    // The running test: its aerial and the frequencies sent for it.
    std::int16_t iTestAerial_ = -1;
    double dblSentFrequencyA_ = 0;
    double dblSentFrequencyB_ = 0;
    // The "enquire" lines written on this link whose answers have not arrived.
    // The instrument answers in order, so while one is outstanding the records
    // arriving belong to what it did before: a test stopped since, whose points
    // and progress are not the running test's.
    std::int32_t iEnquiriesOutstanding_ = 0;
    // Why the last report file could not be written; empty after a write, and
    // when the save stopped before writing.
    QString strWriteFailure_;
};
