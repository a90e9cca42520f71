#pragma once

#include <QString>

#include <cstdint>
#include <functional>

// The flash control: programs a firmware upgrade file into an instrument that
// the link driver exposes under a link name and an instance number. The
// program's own link to the instrument must be closed meanwhile.
//
// The members are those a firmware wizard calls, with the results it relies
// on; UpGrade is the control itself, tests put a double in its place.
namespace flash {

class FlashControl {
public:
    virtual ~FlashControl() = default;

    // True when the file can be read; until CloseFile its bytes are the
    // control's current file (read once: later changes to the file on disk
    // are not seen). False when it cannot (missing, not a regular file, too
    // large): GetErrorText of the code for no file (UpGrade::NoFile) then
    // says why.
    virtual bool OpenFile(const QString& path) = 0;
    // True when the current file is a valid upgrade file; then its version
    // and notes are filled in.
    virtual bool GetFileInfo(std::int32_t& major, std::int32_t& minor, std::int32_t& build, QString& notes) = 0;
    // The serial number the instrument to program must have, as the user
    // chose it (empty: the one found at the instance).
    virtual void ExpectSerialNumber(const QString& serialNumber) = 0;
    // Checks the current file whole and programs exactly those bytes into the
    // instrument; returns 0 on success, else an error code. Raises the
    // progress events while it runs and returns only when done.
    virtual std::int16_t Program(const QString& linkName, std::int16_t instance) = 0;
    virtual void CloseFile() = 0;
    // True when there is a text for the code (at most 127 characters).
    virtual bool GetErrorText(std::int16_t code, QString& text) = 0;
    // True while an operation is under way.
    virtual bool Busy() = 0;

    // Events: the number of steps of the programming (0: none), then each
    // step done.
    std::function<void(std::int16_t count)> ProgressRange;
    std::function<void(std::int16_t value)> ProgressValue;

protected:
    void raiseProgressRange(std::int16_t count)
    {
        if (ProgressRange)
            ProgressRange(count);
    }
    void raiseProgressValue(std::int16_t value)
    {
        if (ProgressValue)
            ProgressValue(value);
    }
};

}  // namespace flash
