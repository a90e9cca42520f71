// The console: version and platform texts, the escape requests of the terminal,
// soft reset, S-record loading, and the boot mode used for firmware programming.
#include <cctype>

#include "Firmware.h"

namespace sim {

namespace {

// Written after the two command listings, and after a finished S-record load when the pipe counts
// as console input.
constexpr std::string_view kPrompt = "> ";
constexpr std::string_view kBootVersion = "BOOT V1.00";

// Strips leading blanks, tabs and '@', but only blanks and tabs at the end, so "@ exe 0 " becomes
// "exe 0". All-blank input gives an empty string. A found first character is never blank, so last
// is never before first.
std::string trimmedConsoleText(const std::string& text)
{
    size_t first = text.find_first_not_of(" \t@");
    if (first == std::string::npos) {
        return {};
    }
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Digits at pos, moved past; -1 when there are none.
int digitsAt(const std::string& text, size_t& pos)
{
    // Reads at most six digits, so std::stoi never overflows an int.
    size_t start = pos;
    while (pos < text.size() && pos - start < 6 && std::isdigit(static_cast<unsigned char>(text[pos]))) {
        ++pos;
    }
    return pos == start ? -1 : std::stoi(text.substr(start, pos - start));
}

// The version an image names in its header record: "... V1.17 Build 5".
bool imageVersion(const std::string& header, InstrumentOptions& options)
{
    // Tries each 'V' in turn and takes the first one followed by digits, a dot and digits. For
    // "DEV V1.17 Build 5" the 'V' in "DEV" is followed by a blank and is skipped, and the next
    // gives major 1, minor 17 and build 5.
    for (size_t v = header.find('V'); v != std::string::npos; v = header.find('V', v + 1)) {
        size_t pos = v + 1;
        int major = digitsAt(header, pos);
        if (major < 0 || pos >= header.size() || header[pos] != '.') {
            continue;
        }
        ++pos;
        int minor = digitsAt(header, pos);
        if (minor < 0) {
            continue;
        }
        // Nothing is written until both major and minor have parsed. Without a " Build N" suffix
        // the earlier build number stays.
        options.firmwareMajor = major;
        options.firmwareMinor = minor;
        constexpr std::string_view kBuild = " Build ";
        if (header.compare(pos, kBuild.size(), kBuild) == 0) {
            pos += kBuild.size();
            int build = digitsAt(header, pos);
            if (build >= 0) {
                options.firmwareBuild = build;
            }
        }
        return true;
    }
    return false;
}

}  // namespace

// Any pipe other than 0 counts as console input. Pipe 0 counts only while its echo is on, which
// ver, platform and any escape request switch on.
bool Firmware::consoleInput(int outPipe) const
{
    return outPipe != 0 || linkInput_.echo();
}

void Firmware::consoleText(int outPipe, std::string_view text)
{
    // Pipe 0 answers on the record pipe, and every other pipe answers on the console pipe.
    writer_.text(outPipe == 0 ? RecordWriter::kRecordPipe : RecordWriter::kConsolePipe, text);
}

void Firmware::prompt(int outPipe)
{
    consoleText(outPipe, kPrompt);
}

void Firmware::onVer(int outPipe, const std::string&)
{
    if (outPipe == 0) {
        linkInput_.setEcho(true);  // a terminal on the first pipe pair
    }
    const auto& o = state_.options;
    // Only the prefix depends on the debug flag. The minor is printed as a plain integer, so major
    // 1, minor 5, build 3 gives "R41 firmware V1.5 Build 3".
    consoleText(outPipe, std::string(o.debugFirmware ? "R41 DEBUG firmware V" : "R41 firmware V") +
                             std::to_string(o.firmwareMajor) + "." +
                             std::to_string(o.firmwareMinor) + " Build " +
                             std::to_string(o.firmwareBuild) + "\r\n");
}

void Firmware::onPlatform(int outPipe, const std::string&)
{
    if (outPipe == 0) {
        linkInput_.setEcho(true);
    }
    const auto& o = state_.options;
    consoleText(outPipe, "R41 hardware V" + std::to_string(o.hardwareVersion) + ", serial " +
                             o.serialNumber + "\r\n");
}

void Firmware::onHelp(int outPipe, const std::string&)
{
    // "help" gives the same answer as the escape request for built-in commands.
    escapeRequest(outPipe, "[12");
}

void Firmware::escapeRequest(int outPipe, const std::string& request)
{
    // Each pipe has its own LineInput, and the repeat requests below use the last line of that
    // pipe.
    LineInput& input = outPipe == 0 ? linkInput_ : consoleInput_;
    if (outPipe == 0) {
        input.setEcho(true);
    }
    if (request == "[11") {
        consoleText(outPipe,
                    "Device commands:\r\n"
                    "  startfreq endfreq idlefreq spotfreq points atten repeat sweepmode\r\n"
                    "  period phase linear setpin imptest amptest ampspot impspot y x\r\n"
                    "  calibrate phasecal zerocal diagnose setfreqcomp calon loopback\r\n"
                    "  setserial setvref setvdut setcaldut default save loadscript run enquire\r\n");
        prompt(outPipe);
    } else if (request == "[12") {
        consoleText(outPipe, "Built in commands:\r\n  ver platform exe lsr boot help\r\n");
        prompt(outPipe);
    } else if (request == "[13") {
        // Recall only refills the line being typed, with no prompt. An unknown request gets no
        // answer at all.
        input.recallLastLine();
    } else if (request == "[14") {
        std::string line = input.lastLine();
        consoleText(outPipe, line + "\r\n");
        // The repeated line goes through the normal line handling, as if it had been typed again.
        lineEntered(outPipe, line);
    }
}

void Firmware::onExe(int outPipe, const std::string& argument)
{
    // Only the trimmed argument "0" restarts, so "exe 10" and a bare "exe" both get "Bad address".
    if (trimmedConsoleText(argument) != "0") {
        consoleText(outPipe, "Bad address\r\n");
        return;
    }
    consoleText(outPipe, "Restarting\r\n");
    leaveBus();
}

void Firmware::onLsr(int outPipe, const std::string&)
{
    consoleText(outPipe, "Ready for S-records\r\n");
    // A new loader replaces any load that is still running.
    lsrLoad_ = std::make_unique<SRecordLoader>();
    lsrPipe_ = outPipe;
    // The echo setting is saved here so it can be restored when the load completes or is
    // abandoned, and echo stays off during the load.
    lsrEchoWas_ = (outPipe == 0 ? linkInput_ : consoleInput_).echo();
    (outPipe == 0 ? linkInput_ : consoleInput_).setEcho(false);
}

// While an "lsr" load runs, lines are S-records until the end record; any other
// line ends the load and is read as a command.
bool Firmware::loadingSRecords(int outPipe, const std::string& line)
{
    // Returns false when no load is running or the line came from another pipe, and the caller
    // then handles the line as a command. Blank lines are taken in and ignored.
    if (!lsrLoad_ || outPipe != lsrPipe_) {
        return false;
    }
    std::string text = trimmedConsoleText(line);
    if (text.empty()) {
        return true;
    }
    LineInput& input = outPipe == 0 ? linkInput_ : consoleInput_;
    // A line that is not an S-record ends the load and restores echo. Returning false makes the
    // caller run that same line as a command.
    if (text[0] != 'S') {
        consoleText(outPipe, "S-record load abandoned\r\n");
        lsrLoad_.reset();
        input.setEcho(lsrEchoWas_);
        return false;
    }
    std::string error;
    // A bad record is reported, but the load goes on, and only the loader's complete() ends it.
    if (!lsrLoad_->add(text, error)) {
        consoleText(outPipe, "S-record error: " + error + "\r\n");
    }
    if (lsrLoad_->complete()) {
        consoleText(outPipe, "Loaded " + std::to_string(lsrLoad_->records()) + " records, " +
                                 std::to_string(lsrLoad_->dataBytes()) + " bytes\r\n");
        lsrLoad_.reset();
        input.setEcho(lsrEchoWas_);
        if (consoleInput(outPipe)) {
            prompt(outPipe);
        }
    }
    return true;
}

void Firmware::onBoot(int outPipe, const std::string&)
{
    consoleText(outPipe, "Entering boot mode\r\n");
    // The flag is set before leaving the bus, so the instrument is already in boot mode when it
    // comes back.
    bootMode_ = true;
    leaveBus();
}

// Boot mode: S-records program the flash, "exe 0" (or "reset") starts the
// firmware again, with the version named by the image's header when the image
// was complete.
void Firmware::bootLine(int outPipe, const std::string& line)
{
    std::string text = trimmedConsoleText(line);
    if (text.empty()) {
        return;
    }
    if (text == "ver") {
        consoleText(outPipe, std::string(kBootVersion) + "\r\n");
    } else if (text == "erase") {
        // "erase" starts from an empty loader and drops every record taken so far.
        bootLoad_ = std::make_unique<SRecordLoader>();
        consoleText(outPipe, "OK\r\n");
    } else if (text[0] == 'S') {
        // An S-record that arrives without an earlier "erase" starts a loader of its own.
        if (!bootLoad_) {
            bootLoad_ = std::make_unique<SRecordLoader>();
        }
        std::string error;
        if (!bootLoad_->add(text, error)) {
            consoleText(outPipe, "ERROR " + error + "\r\n");
        } else if (bootLoad_->complete()) {
            consoleText(outPipe, "DONE " + std::to_string(bootLoad_->dataBytes()) + "\r\n");
        } else {
            consoleText(outPipe, "OK\r\n");
        }
    } else if (text == "exe 0" || text == "reset") {
        // The version changes and is published only when the image is complete and its header
        // names a version. Boot mode ends in every case.
        if (bootLoad_ && bootLoad_->complete() && imageVersion(bootLoad_->header(), state_.options)) {
            publishOptions();
        }
        bootMode_ = false;
        consoleText(outPipe, "RESTART\r\n");
        leaveBus();
    } else {
        consoleText(outPipe, "ERROR unknown command\r\n");
    }
}

void Firmware::leaveBus()
{
    // Leaving the bus means re-enumerating after the resetAwayMs from the options.
    writer_.reenumerate(state_.options.resetAwayMs);
}

}  // namespace sim
