#pragma once

#include "UpdatePage.h"

#include "forms/Form.h"
#include "forms/Timer.h"
#include "internet/HttpGet.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <cstdint>

// "Web Update": reads the update page, offers the firmware file and the
// program installer it names when they are newer than the instrument's
// firmware and the program, downloads the chosen ones into the update folder
// and hands them to the update dialog to install. Its steps (giCurrentStep):
// 1 check the page, 2 download, 3 hand over, 4 finished.
class frmWebUpgrade : public forms::Form {
public:
    frmWebUpgrade();

    std::int16_t giCurrentStep = 1;

    forms::Ctl<QLabel> imgWebUpdate{this};
    forms::Ctl<QLabel> lblAction{this};
    forms::Ctl<QLabel> lblDownload{this};
    forms::Ctl<QProgressBar> webProgressBar{this};
    forms::Ctl<QCheckBox> chkFirmwareVersion{this};
    forms::Ctl<QCheckBox> chkSoftwareVersion{this};
    forms::Ctl<QPushButton> cmdNext{this};
    forms::Ctl<QPushButton> cmdOkCancel{this};
    forms::Ctl<QPushButton> cmdNewURL{this};
    forms::Ctl<forms::Timer> Timer{this};

    void QueryWebForUpdates();
    void FetchSelectedUpdates();
    void InstallUpdates();
    // Downloads the file of that name from beside the update page into the
    // target; errno 0 when done, 1 when it failed or was stopped (the reason
    // is kept for the finished step's text).
    void DownLoadFile(const QString& url, const QString& filename, std::int16_t& iErrNo);
    // The page's name of an update for a prefix, or "NO_URL".
    QString GetWebUpdateQuery(const QString& strDevice);
    // The version a file name offers for a prefix; nullopt when the name is
    // no update name.
    static std::optional<UpdatePage::FileVersion> GetVersionFromFileName(const QString& name, const QString& prefix);

    void Timer_Timer();
    void cmdNext_Click();
    void cmdOkCancel_Click();

    // The transfers of the page reads and downloads (tests set short limits).
    internet::HttpGet& Internet() { return internet_; }
    internet::Limits pageLimits;
    internet::Limits fileLimits;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& cancel) override;

private:
    bool CheckFirmwareFile(const QString& name);
    bool CheckSoftwareFile(const QString& name);
    void CompareUpdates(const QString& firmwareName, const QString& installerName, bool& found);
    // Downloads one chosen file; the setting names it only when it came whole.
    bool FetchUpdate(const QString& target, const char* settingsSection, const QString& caption);
    void FetchPublishedDigest(const QString& target);
    bool IsFirmwareFile(const QString& filename) const;
    internet::Result DownloadFirmware(const QString& url, const QString& filename, QString& refused);
    void ShowStep(std::int16_t step, const QString& action, bool nextShown);
    // The finished step after a failed or stopped download, with the reason
    // of the first download that failed.
    void ShowDownloadError();
    void ShowProgress(qint64 received, qint64 announced);

    bool bfDownloading = false;
    bool bfStopDownload = false;
    // Where the offered files go, set when the page offered them.
    QString firmwareTarget_;
    QString installerTarget_;
    // Why the first download of this round failed; empty while none has.
    QString downloadFailure_;
    internet::HttpGet internet_;
};
