#pragma once

#include "automation/ControlBase.h"
#include "quillon/QuillonIds.h"

#include <QObject>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// A stand-in for the Quillon control behind the terminal's QuillonClient: the
// members the terminal calls, by the control's dispatch ids, with the
// control's rules (Connect inside Open, Disconnect posted after Close and on
// a lost link, DataReceived posted once per arming, a send queue of 16383
// characters, text cut at a NUL byte). Instruments are instance numbers with
// identities; the send queue drains only when the test says so.
class FakeQuillonCtrl : public r41::automation::ControlImpl<FakeQuillonCtrl> {
public:
    FakeQuillonCtrl();
    ~FakeQuillonCtrl() override;

    static const r41::automation::MemberTable<FakeQuillonCtrl>& memberTable();

    // ---- what the test sets ----
    std::map<int, std::string> instruments;   // instance -> identity
    // Called after each text queued (the text as queued).
    std::function<void(const std::string&)> onWrite;
    // Pending() empties the queue after reporting it (a writer that keeps up).
    bool drainOnPoll = true;
    // The most one ReadString moves (a receive queue that runs short).
    std::int32_t readLimit = 1 << 30;

    // ---- what the test reads ----
    std::vector<std::string> writes;            // every text queued, in order
    std::vector<std::int32_t> pendingAtWrite;   // the queue's count when each was queued
    std::vector<std::string> calls;             // configuration and open/close calls
    std::vector<std::int32_t> readCounts;       // the count asked of each ReadString
    bool open = false;
    std::int16_t inPipe = 1, outPipe = 0, instance = 0, shareMode = 0;
    std::string serialNumber;
    std::int32_t pending = 0;
    int openedInstance = -1;

    // ---- what the instrument does ----
    void Receive(const std::string& text);   // characters arrive
    void LoseLink();                         // the instrument goes away
    std::string AllWritten() const;

    // ---- members ----
    bool SetConfiguration(const std::string& linkName, std::int16_t in, std::int16_t out, std::int16_t inst,
                          const std::string& serial);
    bool SetShareAccess(std::int16_t mode);
    bool Open();
    void Close();
    bool IsOpen() const { return open; }
    std::int32_t Scan();
    bool GetSerialNumber(std::int16_t slot, r41::automation::StringRef destination, std::int32_t length);
    bool WriteString(const std::string& text);
    std::int32_t ReadString(r41::automation::StringRef destination, std::int32_t count);
    std::int32_t Available() const { return open ? static_cast<std::int32_t>(received_.size()) : 0; }
    std::int32_t Pending();
    std::int32_t FreeWriteBuffer() const { return QueueSize - pending; }
    void EnableDataReceived();
    void DisableDataReceived() { armed_ = false; }
    void AboutBox() { calls.push_back("AboutBox"); }

    static constexpr std::int32_t QueueSize = 16383;

private:
    bool OpenLink();
    void Post(int event);

    QObject context_;   // posted events die with the fake
    std::string received_;
    bool armed_ = true;
    std::array<std::string, 10> scanned_;
};
