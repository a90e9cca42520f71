/*
 * Implements the flash control. OpenFile keeps the file's raw bytes, and GetFileInfo and Program
 * parse those bytes again on each call. Program checks its arguments, sets busy_ and runs a
 * Session. The session goes through openChosen, checkProduct, enterBootLoader, sendImage and
 * restart, and stops at the first code that is not Success. Each failure passes through Fail,
 * which stores the code and a shortened detail for GetErrorText. The session closes and reopens
 * device_ as the instrument leaves the bus and returns, and finds it again by the identity it read
 * at the start.
 */
#include "flash/UpGrade.h"

#include "InstrumentChannel.h"

#include "usermode/DeviceIdentity.h"
#include "usermode/DeviceTransport.h"

#include "common/WholeFileRead.h"

#include <QRegularExpression>

#include <thread>

namespace flash {

namespace {

using Outcome = InstrumentChannel::Outcome;

// Program refuses instances outside this range, and findAgain searches all of them.
constexpr int kInstances = 10;  // the link control's instances 0 to 9
// The record pipes carry the commands to the firmware and to the boot loader. The console pipes
// are used only to ask for the version after "reset".
constexpr int kRecordOut = 0, kRecordIn = 1, kConsoleOut = 2, kConsoleIn = 3;
constexpr std::size_t kMaxErrorText = 127;
// An "enquire" answer that starts with this prefix carries the product code, taken as the 61
// characters from index 4 and then trimmed.
constexpr std::string_view kProductCodeRecord = "l:6";
constexpr std::size_t kRecordTextStart = 4, kRecordTextLength = 61;

QString Latin1(std::string_view text)
{
    // Latin-1 maps each byte to one character, so any answer or record converts without failure.
    return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

bool PlainLinkName(const QString& name)
{
    // A letter followed by at most 31 letters or digits: "Quillon" matches, while "Quillon/0" and
    // "9abc" do not.
    static const QRegularExpression word(QStringLiteral("^[A-Za-z][A-Za-z0-9]{0,31}$"));
    return word.match(name).hasMatch();
}

QString GeneralText(std::int16_t code)
{
    // Success and unknown codes give an empty text, which GetErrorText reports as no text.
    switch (code) {
    case UpGrade::NoFile: return QStringLiteral("No upgrade file is open.");
    case UpGrade::InvalidFile: return QStringLiteral("The upgrade file is not valid.");
    case UpGrade::NoInstrument: return QStringLiteral("The instrument cannot be opened.");
    case UpGrade::WrongInstrument: return QStringLiteral("The instrument is not the one chosen.");
    case UpGrade::WrongProduct: return QStringLiteral("The upgrade file is for another product.");
    case UpGrade::NoAnswer: return QStringLiteral("The instrument did not answer in time.");
    case UpGrade::NoBootLoader: return QStringLiteral("The instrument did not start its boot loader.");
    case UpGrade::RecordRefused: return QStringLiteral("The instrument refused a record of the file.");
    case UpGrade::WrongByteCount: return QStringLiteral("The instrument did not take every byte of the file.");
    case UpGrade::InstrumentLost: return QStringLiteral("The instrument was disconnected during programming.");
    case UpGrade::NotBack: return QStringLiteral("The instrument did not come back after its restart.");
    case UpGrade::WrongVersion: return QStringLiteral("The instrument does not run the new firmware.");
    case UpGrade::IsBusy: return QStringLiteral("The flash control is busy.");
    default: return QString();
    }
}

}  // namespace

// One programming run: the instrument's device as it comes and goes, and the
// steps in order.
class UpGrade::Session {
public:
    // image_ is a reference, so the image must outlive the session; Program keeps it local for the
    // whole run.
    Session(UpGrade& owner, const QString& linkName, int instance, const UpgradeImage& image)
        : owner_(owner), linkName_(linkName.toStdString()), instance_(instance), image_(image)
    {
    }

    std::int16_t run()
    {
        // device_ is closed whatever the outcome, so a failed run does not leave the instrument
        // open.
        std::int16_t code = openChosen();
        if (code == Success)
            code = checkProduct();
        if (code == Success)
            code = enterBootLoader();
        if (code == Success)
            code = sendImage();
        if (code == Success)
            code = restart();
        device_.close();
        if (code == Success)
            note(QStringLiteral("-- programmed %1 %2").arg(Latin1(image_.header.productCode), Version()));
        return code;
    }

private:
    // "Quillon" and instance 0 give "Quillon0". The name changes when findAgain finds the
    // instrument at another instance.
    QString Name() const { return Latin1(linkName_) + QString::number(instance_); }
    QString Version() const
    {
        return Latin1(versionText(image_.header.major, image_.header.minor, image_.header.build));
    }
    void note(const QString& line)
    {
        if (owner_.Transcript)
            owner_.Transcript(line);
    }
    // A failure met while the device host is left alone for not answering in time
    // (usermode::DeviceTransport::silence) has that for its detail.
    std::int16_t fail(std::int16_t code, const QString& detail)
    {
        const std::string silence = usermode::deviceTransport()->silence();
        // A non-empty silence text from the transport replaces detail, with a period added.
        return owner_.Fail(code, silence.empty() ? detail : QString::fromStdString(silence) + QLatin1Char('.'));
    }

    bool open(int instance, std::uint32_t& error)
    {
        // error receives the open's error code, which openChosen uses to recognise a sharing
        // violation.
        device_ = usermode::DeviceFile::open(usermode::devicePath(linkName_, instance),
                                             usermode::kGenericRead | usermode::kGenericWrite, usermode::kShareNone,
                                             &error);
        return device_.isValid();
    }

    // The device at the instance, which must be the instrument chosen.
    std::int16_t openChosen()
    {
        // An empty expected serial accepts whatever instrument is found. identity_ is kept so
        // findAgain can recognise the instrument after each restart.
        std::uint32_t error = 0;
        if (!open(instance_, error))
            return fail(NoInstrument, error == usermode::error::SharingViolation
                                          ? QStringLiteral("%1 is in use by another program.").arg(Name())
                                          : QStringLiteral("No instrument answers at %1.").arg(Name()));
        if (!usermode::queryDeviceIdentity(device_, instance_, identity_))
            return fail(NoInstrument, QStringLiteral("The instrument at %1 does not identify itself.").arg(Name()));
        const QString serial = QString::fromStdU16String(identity_);
        if (!owner_.expectedSerial_.isEmpty() && serial != owner_.expectedSerial_)
            return fail(WrongInstrument,
                        QStringLiteral("%1 is %2, not %3.").arg(Name(), serial, owner_.expectedSerial_));
        note(QStringLiteral("-- %1 at %2").arg(serial, Name()));
        return Success;
    }

    std::int16_t sendOrFail(InstrumentChannel& channel, const std::string& command)
    {
        // The command is noted before it is sent, so the transcript shows it even when the send
        // fails.
        note(QStringLiteral("%1 > %2").arg(Name(), Latin1(command)));
        const Outcome sent = channel.send(command, owner_.timing.answer);
        if (sent == Outcome::Lost)
            return fail(InstrumentLost, QStringLiteral("%1 was disconnected during programming.").arg(Name()));
        if (sent == Outcome::TimedOut)
            return fail(NoAnswer, QStringLiteral("%1 did not take \"%2\" in time.").arg(Name(), Latin1(command)));
        return Success;
    }

    // Sends a command and reads lines until one is accepted.
    std::int16_t ask(InstrumentChannel& channel, const std::string& command,
                     const std::function<bool(const std::string&)>& accept, std::string& answer)
    {
        if (const std::int16_t code = sendOrFail(channel, command); code != Success)
            return code;
        // One deadline covers every line read, so lines that are not accepted do not extend the
        // wait. They are dropped without being noted.
        const auto deadline = std::chrono::steady_clock::now() + owner_.timing.answer;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            // Once the deadline has passed, no read is issued and the result is a time-out.
            const Outcome read = left.count() > 0 ? channel.readLine(answer, left) : Outcome::TimedOut;
            if (read == Outcome::Lost)
                return fail(InstrumentLost, QStringLiteral("%1 was disconnected during programming.").arg(Name()));
            if (read == Outcome::TimedOut)
                return fail(NoAnswer,
                            QStringLiteral("%1 did not answer \"%2\" in time.").arg(Name(), Latin1(command)));
            if (accept(answer)) {
                note(QStringLiteral("%1 < %2").arg(Name(), Latin1(answer)));
                return Success;
            }
        }
    }

    // The instrument's product code ("l" record 6 of its state) must be the file's.
    std::int16_t checkProduct()
    {
        InstrumentChannel channel(device_, kRecordOut, kRecordIn);
        std::string record;
        // rfind with position 0 tests for a prefix only.
        const auto isProductCode = [](const std::string& line) { return line.rfind(kProductCodeRecord, 0) == 0; };
        if (const std::int16_t code = ask(channel, "enquire", isProductCode, record); code != Success)
            return code;
        // For an answer "l:6 ABC12   ", the text from index 4 is "ABC12   ", which trims to
        // "ABC12".
        const QString product = Latin1(record).mid(kRecordTextStart, kRecordTextLength).trimmed();
        if (product != Latin1(image_.header.productCode))
            return fail(WrongProduct, QStringLiteral("The file is for %1; the instrument is %2.")
                                          .arg(Latin1(image_.header.productCode), product));
        return Success;
    }

    // Sends the command that makes the instrument leave the bus, waits until
    // it has gone and until it is back (by its identity, at any instance).
    std::int16_t leaveAndReturn(const std::string& command, const std::string& answer)
    {
        InstrumentChannel channel(device_, kRecordOut, kRecordIn);
        std::string line;
        // The answer must match exactly, so "Entering boot mode " with a trailing space is not
        // accepted.
        const auto isAnswer = [&](const std::string& text) { return text == answer; };
        if (const std::int16_t code = ask(channel, command, isAnswer, line); code != Success)
            return code;
        // The instrument must leave the bus within timing.leave. After both "boot" and "reset", a
        // failure here is reported as NoBootLoader.
        if (channel.waitUntilGone(owner_.timing.leave) != Outcome::Done)
            return fail(NoBootLoader, QStringLiteral("%1 did not restart after \"%2\".").arg(Name(), Latin1(command)));
        // The old handle belongs to the device that left, so it is closed before the search.
        device_.close();
        note(QStringLiteral("-- %1 left the bus").arg(Name()));
        return findAgain();
    }

    // Looks until the time is up, or until the device host is left alone for not
    // answering in time.
    std::int16_t findAgain()
    {
        const QString serial = QString::fromStdU16String(identity_);
        const QString notBack = QStringLiteral("%1 did not come back after its restart.").arg(serial);
        const auto deadline = std::chrono::steady_clock::now() + owner_.timing.back;
        // Each pass tries every instance. A match updates instance_, so Name and later steps use
        // the new place.
        while (std::chrono::steady_clock::now() < deadline) {
            for (int instance = 0; instance < kInstances; ++instance) {
                std::uint32_t error = 0;
                std::u16string identity;
                if (open(instance, error) && usermode::queryDeviceIdentity(device_, instance, identity) &&
                    identity == identity_) {
                    instance_ = instance;
                    note(QStringLiteral("-- %1 is back at %2").arg(serial, Name()));
                    return Success;
                }
                device_.close();
                // A non-empty silence text from the transport ends the search at once instead of
                // waiting out timing.back.
                if (!usermode::deviceTransport()->silence().empty())
                    return fail(NotBack, notBack);
            }
            std::this_thread::sleep_for(owner_.timing.poll);
        }
        return fail(NotBack, notBack);
    }

    // The first question after the instrument came back. A device that the
    // bus takes away again while it settles is looked for once more.
    std::int16_t askOnReturn(int outPipe, int inPipe, const std::string& command,
                             const std::function<bool(const std::string&)>& accept, std::string& answer)
    {
        // Only InstrumentLost leads to one more search and a single retry; any other result is
        // returned as it is.
        InstrumentChannel channel(device_, outPipe, inPipe);
        std::int16_t code = ask(channel, command, accept, answer);
        if (code != InstrumentLost)
            return code;
        device_.close();
        if (code = findAgain(); code != Success)
            return code;
        InstrumentChannel again(device_, outPipe, inPipe);
        return ask(again, command, accept, answer);
    }

    std::int16_t enterBootLoader()
    {
        if (const std::int16_t code = leaveAndReturn("boot", "Entering boot mode"); code != Success)
            return code;
        std::string answer;
        // Any non-empty line is taken here, and the check for "BOOT " follows below.
        const auto anyAnswer = [](const std::string& line) { return !line.empty(); };
        if (const std::int16_t code = askOnReturn(kRecordOut, kRecordIn, "ver", anyAnswer, answer); code != Success)
            return code;
        if (answer.rfind("BOOT ", 0) != 0)
            return fail(NoBootLoader, QStringLiteral("%1 answered \"%2\" instead of its boot loader's version.")
                                          .arg(Name(), Latin1(answer)));
        return Success;
    }

    // "erase", then every record; the end record is answered with the number
    // of data bytes the instrument took.
    std::int16_t sendImage()
    {
        // One channel serves every record, so text buffered after one answer carries over to the
        // next ask.
        InstrumentChannel channel(device_, kRecordOut, kRecordIn);
        std::string answer;
        const auto anyAnswer = [](const std::string& line) { return !line.empty(); };
        if (const std::int16_t code = ask(channel, "erase", anyAnswer, answer); code != Success)
            return code;
        if (answer != "OK")
            return fail(RecordRefused, QStringLiteral("%1 could not erase its flash: %2").arg(Name(), Latin1(answer)));
        const std::size_t count = image_.records.size();
        // Progress is an int16. With 40000 records, steps is 32767, and after record 20000 the
        // value is 20000 * 32767 / 40000 = 16383.
        const auto steps = static_cast<std::int16_t>(std::min<std::size_t>(count, 32767));
        owner_.raiseProgressRange(steps);
        for (std::size_t i = 0; i < count; ++i) {
            if (const std::int16_t code = ask(channel, image_.records[i], anyAnswer, answer); code != Success)
                return code;
            const bool last = i + 1 == count;
            // The end record's answer must start with "DONE "; every other record must be answered
            // with exactly "OK".
            const bool accepted = last ? answer.rfind("DONE ", 0) == 0 : answer == "OK";
            if (!accepted)
                return fail(RecordRefused, QStringLiteral("%1 refused record %2 of %3: %4")
                                               .arg(Name())
                                               .arg(i + 1)
                                               .arg(count)
                                               .arg(Latin1(answer)));
            owner_.raiseProgressValue(static_cast<std::int16_t>((i + 1) * static_cast<std::size_t>(steps) / count));
        }
        // The text after "DONE " is compared as a decimal string: "DONE 1024" passes for 1024 data
        // bytes, and "DONE 01024" does not.
        const std::string taken = answer.substr(5);
        if (taken != std::to_string(image_.dataBytes))
            return fail(WrongByteCount, QStringLiteral("%1 took %2 bytes of %3.")
                                            .arg(Name(), Latin1(taken))
                                            .arg(image_.dataBytes));
        return Success;
    }

    // "reset": back from the boot loader, running the file's version.
    std::int16_t restart()
    {
        if (const std::int16_t code = leaveAndReturn("reset", "RESTART"); code != Success)
            return code;
        // A line matches if it contains the version anywhere. captured(0) gives only the version
        // part, so "App V1.17 Build 5 ready" yields "V1.17 Build 5".
        static const QRegularExpression version(QStringLiteral("V(\\d+)\\.(\\d+) Build (\\d+)"));
        const auto namesVersion = [](const std::string& line) {
            return version.match(Latin1(line)).hasMatch();
        };
        std::string answer;
        if (const std::int16_t code = askOnReturn(kConsoleOut, kConsoleIn, "ver", namesVersion, answer);
            code != Success)
            return code;
        const QString running = version.match(Latin1(answer)).captured(0);
        // The comparison is textual, so "V01.17 Build 5" does not equal the file's "V1.17 Build
        // 5".
        if (running != Version())
            return fail(WrongVersion, QStringLiteral("%1 runs %2, not %3.").arg(Name(), running, Version()));
        return Success;
    }

    UpGrade& owner_;
    std::string linkName_;
    int instance_;
    const UpgradeImage& image_;
    // Replaced each time the instrument is opened again at an instance.
    usermode::DeviceFile device_;
    std::u16string identity_;
};

bool UpGrade::OpenFile(const QString& path)
{
    // The previous file is dropped first, so a failed open leaves no current file.
    file_.reset();
    r41::ReadRefusal refusal;
    file_ = r41::readWholeFile(r41::nativePath(path), kMaxUpgradeFileBytes, &refusal);
    if (!file_) {
        Fail(NoFile, QStringLiteral("The upgrade file cannot be read: %1.").arg(r41::readRefusalText(refusal)));
        return false;
    }
    return true;
}

bool UpGrade::GetFileInfo(std::int32_t& major, std::int32_t& minor, std::int32_t& build, QString& notes)
{
    UpgradeImage image;
    std::string reason;
    // The file is parsed again on each call. When it is missing or invalid, the outputs are left
    // unchanged.
    if (!file_ || !readUpgradeFile(*file_, image, reason))
        return false;
    major = image.header.major;
    minor = image.header.minor;
    build = image.header.build;
    notes = Latin1(image.header.notes);
    return true;
}

std::int16_t UpGrade::Program(const QString& linkName, std::int16_t instance)
{
    // These checks run in order and none of them sets busy_. Program returns only when the run is
    // done, so Busy is true only inside Transcript and progress callbacks.
    if (busy_)
        return Fail(IsBusy, GeneralText(IsBusy));
    if (!file_)
        return Fail(NoFile, GeneralText(NoFile));
    UpgradeImage image;
    std::string reason;
    if (!readUpgradeFile(*file_, image, reason))
        return Fail(InvalidFile, QStringLiteral("The upgrade file is not valid: %1.").arg(Latin1(reason)));
    if (!PlainLinkName(linkName) || instance < 0 || instance >= kInstances)
        return Fail(NoInstrument, QStringLiteral("There is no instrument %1%2.").arg(linkName).arg(instance));
    busy_ = true;
    Session session(*this, linkName, instance, image);
    const std::int16_t code = session.run();
    busy_ = false;
    // Success resets lastError_, so GetErrorText goes back to the general texts. A failure has
    // already recorded its code through Fail.
    if (code == Success)
        lastError_ = Success;
    return code;
}

std::int16_t UpGrade::Fail(std::int16_t code, const QString& detail)
{
    lastError_ = code;
    // Only the stored text is cut to 127 characters; Transcript gets the full detail.
    lastErrorText_ = detail.left(kMaxErrorText);
    if (Transcript)
        Transcript(QStringLiteral("-- error %1: %2").arg(code).arg(detail));
    return code;
}

bool UpGrade::GetErrorText(std::int16_t code, QString& text)
{
    const QString general = GeneralText(code);
    if (general.isEmpty())
        return false;
    // After a NoInstrument failure with "No instrument answers at Quillon0.", code 3 gives that
    // detail and code 6 gives its general text.
    text = code == lastError_ ? lastErrorText_ : general;
    return true;
}

}  // namespace flash
