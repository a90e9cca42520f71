/*
 * Starts the program and reads its command line. Main installs the settings-failure reporter, sets
 * the title and shows the log window. It then records the window's link control in g_objDevice
 * before ParseCommandLine runs. ParseCommandLine stores the -d=, -i= and -o= values in the
 * window's fields and then calls the window's open/close command. EndProgram uses gbfEndsProgram
 * to choose between ending the program and only destroying the forms.
 */
#include "modMain.h"

#include "LogWindow.h"

#include "SettingsFailureReport.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/MessageBox.h"

#include <optional>

namespace modMain {

bool g_fOptionsGiven = false;
QuillonClient* g_objDevice = nullptr;
bool gbfEndsProgram = false;

namespace {

// The value of an option word: the text after its first "=" read as a leading
// decimal number (no "&H" or "&O" prefix, no "D" exponent) and rounded half to
// even; none when it does not fit 16 bits.
std::optional<std::int16_t> OptionValue(const QString& word)
{
    // Only words that begin with a known three-character option reach here, so the text starts
    // after the '='; "-d=3.5" gives "3.5", which becomes 4.
    const QString text = word.mid(word.indexOf(QLatin1Char('=')) + 1);
    return r41::toInt16(r41::leadingDecimalNumber(text.toStdString()));
}

}  // namespace

void Main(const QStringList& arguments)
{
    SettingsFailureReport::Install([](const QString& strText, const QString& strTitle) {
        forms::MsgBox(strText, forms::MsgStyle::Exclamation, strTitle);
    });
    forms::App::setTitle(ProgramTitle);
    const QString commandLine = arguments.join(QLatin1Char(' '));
    LogWindow& window = forms::the<LogWindow>();
    forms::App::setMainForm(&window);
    window.show();
    // Set before ParseCommandLine opens the link, so the dialogs find the window's control.
    g_objDevice = &window.Device();
    ParseCommandLine(commandLine);
}

void SplitWords(const QString& text, QStringList& words)
{
    // "-d=3  -o=2" yields "-d=3", "" and "-o=2"; the empty word is then skipped as too short.
    words = text.split(QLatin1Char(' '), Qt::KeepEmptyParts);
}

void ParseCommandLine(const QString& text)
{
    LogWindow& window = forms::the<LogWindow>();
    QStringList words;
    SplitWords(text, words);
    g_fOptionsGiven = false;
    for (const QString& word : words) {
        // Words of at most two characters, such as "" or "-d", are ignored and leave the flag as
        // it was.
        if (word.size() <= 2)
            continue;
        // Each longer word sets the flag and an invalid word clears it, so the last such word
        // decides: "-d=1 foo" falls back to the defaults, while "foo -d=3" keeps instance 3.
        g_fOptionsGiven = true;
        const QString option = word.left(3);
        std::int16_t* target = nullptr;
        // The comparison is case sensitive, so "-D=3" is reported as invalid.
        if (option == QLatin1String("-d="))
            target = &window.g_iInstance;
        else if (option == QLatin1String("-i="))
            target = &window.g_iInIndex;
        else if (option == QLatin1String("-o="))
            target = &window.g_iOutIndex;
        const std::optional<std::int16_t> value = target ? OptionValue(word) : std::nullopt;
        if (value) {
            *target = *value;
            continue;
        }
        // An unknown word, or a value outside the 16-bit range.
        forms::MsgBox(QStringLiteral("Invalid command line option") + word, forms::MsgStyle::Information,
                      QStringLiteral("Command Line"));
        g_fOptionsGiven = false;
    }
    // The defaults overwrite every field, including values that earlier valid words stored.
    if (!g_fOptionsGiven) {
        window.g_iInstance = 0;
        window.g_iInIndex = 1;
        window.g_iOutIndex = 0;
    }
    // The link is opened whatever the command line held.
    window.mnuOpenClose_Click();
}

r41::SettingsStore ProgramSettings()
{
    return r41::SettingsStore(ProgramTitle.toStdString());
}

void EndProgram()
{
    if (gbfEndsProgram)
        forms::endProgram();
    else
        forms::destroyAllForms();
}

}  // namespace modMain
