#pragma once

#include "forms/Form.h"
#include "forms/Timer.h"

#include <QByteArray>
#include <QProgressBar>
#include <QPushButton>
#include <QString>

#include <cstdint>

// "Send S-Record File": sends a whole file to the instrument after "lsr" CR,
// in pieces as large as the link's send queue takes, each when the queue has
// emptied, with a progress bar and Cancel. One transfer at a time; the dialog
// unloads itself when the transfer ends.
class frmSendFile : public forms::Form {
public:
    frmSendFile();

    forms::Ctl<QPushButton> cmdCancel{this};
    forms::Ctl<QProgressBar> ProgressBar{this};

    // The most the link's send queue takes in one write.
    static constexpr std::int32_t PieceSize = 16383;

    // The whole transfer: open, send, close; returns when it has ended.
    void DownLoadFile(const QString& path);
    // Reads the file for sending; length 0 (after saying why) when it cannot
    // be opened or cannot be sent, and for an empty file.
    void OpenFile(const QString& path, std::int32_t& length);
    // Sends "lsr" CR and the pieces, and says how far a transfer that did not
    // finish got.
    void SendFile(std::int32_t length);
    void SetupProgressBar(std::int32_t amount);
    void cmdCancel_Click();

    // A transfer is under way (from the opening of its file to its end).
    bool Transferring() const { return transferring_; }
    // True, after saying so, while a transfer is under way: a second one
    // cannot start then.
    bool RefuseSecondTransfer() const;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;

private:
    enum class Outcome { Running, Sent, Cancelled, LinkClosed, Refused };
    void tmrSend_Timer();
    void Finish(Outcome outcome);
    void ReportOutcome();
    void CloseFile();

    forms::Ctl<forms::Timer> tmrSend{this};
    QByteArray file_;   // the open file's bytes
    bool bfCancel_ = false;
    bool transferring_ = false;
    std::int32_t length_ = 0;
    std::int32_t sent_ = 0;
    Outcome outcome_ = Outcome::Sent;
};
