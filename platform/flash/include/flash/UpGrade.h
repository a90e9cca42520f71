#pragma once

#include "flash/FlashControl.h"
#include "flash/UpgradeFile.h"

#include <chrono>
#include <optional>
#include <string>

// The flash control: reads ".rfw" upgrade files (flash/UpgradeFile.h) and
// programs them into an instrument through its boot loader, over the
// instrument's device (\\.\<link name><instance>) and the device-file facade.
//
// Programming, each step with its time-out:
//   1. the file is checked whole (the bytes read by OpenFile are the bytes sent);
//   2. the device at the instance is opened; its serial number must be the one
//      expected; "enquire" must report the file's product code;
//   3. "boot": the instrument leaves the bus and comes back in its boot loader
//      ("ver" answers "BOOT ..."), found again by its serial number among the
//      ten instances;
//   4. "erase", then every record, each answered "OK" (the end record: "DONE"
//      and the number of data bytes, which must be the file's);
//   5. "reset": the instrument leaves the bus again and comes back, by its
//      serial number, running the file's version (asked with "ver" on its
//      console pipes).
// Every failure has an error code and a text that says what went wrong.
namespace flash {

class UpGrade : public FlashControl {
public:
    enum Error : std::int16_t {
        Success = 0,
        NoFile = 1,
        InvalidFile = 2,
        NoInstrument = 3,
        WrongInstrument = 4,
        WrongProduct = 5,
        NoAnswer = 6,
        NoBootLoader = 7,
        RecordRefused = 8,
        WrongByteCount = 9,
        InstrumentLost = 10,
        NotBack = 11,
        WrongVersion = 12,
        IsBusy = 13,
    };

    // How long each step may take.
    struct Timing {
        std::chrono::milliseconds answer{3000};  // an answer to one line
        std::chrono::milliseconds leave{5000};   // the instrument leaving the bus
        std::chrono::milliseconds back{15000};   // the instrument coming back
        std::chrono::milliseconds poll{50};      // between looks for it
    };

    UpGrade() = default;

    bool OpenFile(const QString& path) override;
    bool GetFileInfo(std::int32_t& major, std::int32_t& minor, std::int32_t& build, QString& notes) override;
    void ExpectSerialNumber(const QString& serialNumber) override { expectedSerial_ = serialNumber; }
    std::int16_t Program(const QString& linkName, std::int16_t instance) override;
    void CloseFile() override { file_.reset(); }
    bool GetErrorText(std::int16_t code, QString& text) override;
    bool Busy() override { return busy_; }

    Timing timing;
    // Every line sent and received while programming, and each step, as text
    // ("Quillon0 > boot", "Quillon0 < Entering boot mode", "-- ...").
    std::function<void(const QString& line)> Transcript;

private:
    class Session;

    std::int16_t Fail(std::int16_t code, const QString& detail);

    std::optional<std::string> file_;
    QString expectedSerial_;
    bool busy_ = false;
    std::int16_t lastError_ = Success;
    QString lastErrorText_;
};

}  // namespace flash
