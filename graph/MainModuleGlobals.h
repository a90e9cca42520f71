#pragma once

#include "MainModule.h"

#include "common/SettingsStore.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class DocumentCollection;
class frmMain;

// The program's start-up and its globals, shared by the main window and the
// documents.
namespace MainModule {

// The running program's version, as the provenance stamp names it.
constexpr int AppMajor = 1, AppMinor = 0, AppRevision = 0;
// The program's name and version as stamps and exports give them: gsAppName,
// " V" and the three numbers joined by "." ("Tarnveil V1.0.0").
QString ProgramVersionText();

extern frmMain* gfrmMain;
extern std::unique_ptr<DocumentCollection> gcolDocuments;   // null until the main window has loaded
extern QString gsAppName;
extern std::int16_t giNewTestType;
extern std::int32_t glDocumentCount;
extern bool gbfTesting;
extern bool gbfScriptRunning;
extern bool gbfAllowDocumentUnload;
extern bool gbfReverseSweep;
extern bool gbfSplashShown;
extern std::array<std::int32_t, 10> glPenColour;

// The colours pens 1 to 10 have until the user chooses others.
constexpr std::array<std::int32_t, 10> DefaultPenColours{0,     64,       255,     33023,   65535,
                                                         65280, 16711680, 8388736, 8421504, 16711935};
// The key of pen i's default colour in section "Pens": the index with a
// leading blank (" 0" to " 9").
std::string PenSettingKey(int pen);

void InitGlobals();

// The program's three settings names: the title before instance numbering
// (gsAppName) for most sections; the running title, numbered in a further
// instance, for placements and per-instance choices; the executable's name for
// the recent-file list.
r41::SettingsStore AppSettings();
r41::SettingsStore RunningTitleSettings();
r41::SettingsStore RecentFileSettings();

// A stored whole number (an index or a size) brought into first..last: a
// number outside is taken to the nearer end, a text that is no number (or a
// missing key) gives the fallback.
int StoredWholeNumber(const r41::SettingsStore& store, const char* section, const char* key, int fallback, int first,
                      int last);

// What the command line asks for at start.
struct StartupRequest {
    QString path;             // the whole text, quotes removed; empty when nothing applies
    bool plotFile = false;    // its extension is ".gad", ".gzd" or ".gxd"
    bool scriptFile = false;  // its extension is ".tvs"
    bool rerun = false;       // the text is the word "-rerun"
};

// Reads the words after the program's name as one text. Only a path whose
// file name ends in a known extension, or the word "-rerun", counts.
StartupRequest CommandLine(const QStringList& arguments);

// The program's entry: splash, command line, instance title, main window,
// then the start-up request. Returns when the main window is shown. From here
// on a settings write that fails is told to the user once.
void Main(const QStringList& arguments);

// Acts on a start-up request with the main window shown.
void RunStartupRequest(const StartupRequest& request);

}  // namespace MainModule
