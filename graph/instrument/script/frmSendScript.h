#pragma once

#include "forms/Form.h"

#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>

// "Send Test Script": downloads a script file into the instrument with
// "loadscript" and its length, then the file's characters in pieces of at
// most 1024, each written only when the link has sent everything before it.
// Every script goes with its bare LFs made CRs, the line end the instrument
// reads (ScriptLineEnds.h), as the checker read it.
// The progress bar follows the characters sent; Cancel ends the download
// after the piece in progress.
class frmSendScript : public forms::Form {
public:
    enum class Outcome { Complete, FileRefused, Cancelled, LinkClosed, WriteFailed };

    frmSendScript();

    forms::Ctl<QProgressBar> ProgressBar{this};
    forms::Ctl<QPushButton> cmdCancel{this};
    bool bfCancelled = false;

    // Reads the file once and sends what was read, with its line ends as the
    // instrument reads them. A file that cannot be sent is reported to the user
    // here, before anything goes to the instrument.
    Outcome DownLoadFile(const QString& a_FileName);
    // The text to send of a regular file that holds no NUL character, kept its
    // size while it was read and is no longer than the instrument takes: the
    // whole content with its line ends as the instrument reads them. Empty (and
    // refusal says why) otherwise.
    static std::optional<std::string> OpenFile(const QString& a_FileName, QString& refusal);
    Outcome SendFile(const std::string& content);
    void SetupProgressBar(std::int32_t a_lAmount);

    void cmdCancel_Click() { bfCancelled = true; }

    static constexpr std::size_t PieceLength = 1024;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override { bfCancelled = false; }
};
