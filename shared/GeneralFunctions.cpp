/*
 * Keeps dialog positions in a settings store named by the application title, and records next to
 * each form's place where the main window was at that moment. RestoreFormPosition puts a form back
 * exactly only while the main window is where it was; otherwise the form's border style decides
 * where it goes. The rest reads numeric settings with fallbacks to place a main window, asks
 * before overwriting a file, keeps file-name characters out of text boxes, and formats dates and
 * times in the system's locale.
 */
#include "GeneralFunctions.h"

#include "MainModule.h"
#include "frmTesmerMessage.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "forms/App.h"
#include "forms/Form.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"
#include "forms/Screen.h"
#include "forms/Services.h"
#include "forms/Twips.h"

#include <QDate>
#include <QLineEdit>
#include <QLocale>
#include <QRegularExpression>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace GeneralFunctions {
namespace {

// Each call opens the store named by the current title, so saving and restoring share a store only
// while the title stays the same.
r41::SettingsStore positions()
{
    return r41::SettingsStore(forms::App::title().toStdString());
}

std::string twipsText(double twips)
{
    return r41::singleToText(static_cast<float>(twips));
}

float storedSingle(const r41::SettingsStore& store, const std::string& section, const char* key)
{
    // A missing key reads as "0", so a missing coordinate becomes 0 twips.
    return static_cast<float>(r41::val(store.get(section, key, "0")));
}

// The main window's outer rectangle in twips; the screen when there is none.
struct Rect {
    double left, top, width, height;
};

Rect mainWindowRect()
{
    // A main form that exists but is not loaded counts as absent, and the screen's available area
    // in twips is used instead.
    if (forms::Form* main = forms::App::mainForm(); main && main->isLoaded())
        return {main->left(), main->top(), main->width(), main->height()};
    const QRect screen = forms::Screen::availablePixels();
    return {forms::pixelsToTwips(screen.x()), forms::pixelsToTwips(screen.y()), forms::pixelsToTwips(screen.width()),
            forms::pixelsToTwips(screen.height())};
}

bool mainWindowMoved(const r41::SettingsStore& store, const std::string& mainSection)
{
    // A form saved without a main position, or never saved, counts as moved.
    if (!store.contains(mainSection, "Left"))
        return true;
    const Rect main = mainWindowRect();
    // Both sides are narrowed to float, the precision the positions were saved with.
    return storedSingle(store, mainSection, "Left") != static_cast<float>(main.left) ||
           storedSingle(store, mainSection, "Top") != static_cast<float>(main.top);
}

void restoreStored(forms::Form& form, const r41::SettingsStore& store, const std::string& section)
{
    // An unreadable state or one outside 0..2 becomes 0; for example a stored 5 restores as 0.
    const std::int32_t state = r41::toInt32(r41::val(store.get(section, "WindowState", "0"))).value_or(0);
    form.setWindowState(state >= 0 && state <= 2 ? state : 0);
    form.move(storedSingle(store, section, "Left"), storedSingle(store, section, "Top"));
    // A place saved on a screen that is no longer there is brought back.
    forms::keepOnScreen(form.window());
}

void centreOverMain(forms::Form& form)
{
    const Rect main = mainWindowRect();
    // The form is centred when the main window is larger in that direction, otherwise aligned to
    // its edge. For example, main left 1000 and width 9000 with a form width of 3000 gives 1000 +
    // 3000 = 4000.
    const double left = main.width > form.width() ? main.left + (main.width - form.width()) / 2 : main.left;
    const double top = main.height > form.height() ? main.top + (main.height - form.height()) / 2 : main.top;
    form.move(left, top);
}

}  // namespace

void SaveFormPosition(forms::Form& form)
{
    // A minimised form is not saved, so its last normal place survives.
    if (form.windowState() == forms::StateMinimized)
        return;
    const std::string section = form.name().toStdString();
    const Rect main = mainWindowRect();
    positions().setAll({{section, "Top", twipsText(form.top())},
                        {section, "Left", twipsText(form.left())},
                        {section, "WindowState", std::to_string(form.windowState())},
                        {"MainPos" + section, "Top", twipsText(main.top)},
                        {"MainPos" + section, "Left", twipsText(main.left)}});
}

void RestoreFormPosition(forms::Form& form)
{
    const r41::SettingsStore store = positions();
    const std::string section = form.name().toStdString();
    // An exact restore needs both an unmoved main window and a stored state.
    if (!mainWindowMoved(store, "MainPos" + section) && store.contains(section, "WindowState")) {
        restoreStored(form, store, section);
        return;
    }
    // Once the main window has moved, fixed dialogs still return to their stored place (kept on
    // screen), sizable windows go to the top left, and all others are centred over the main
    // window.
    switch (form.borderStyle()) {
    case forms::BorderStyle::FixedDialog:
        restoreStored(form, store, section);
        break;
    case forms::BorderStyle::Sizable:
    case forms::BorderStyle::SizableToolWindow:
        form.move(0, 0);
        break;
    default:
        centreOverMain(form);
        break;
    }
}

double SettingNumber(const r41::SettingsStore& store, const char* section, const char* key, const char* fallback)
{
    // Text that does not parse, or parses to infinity or NaN, falls back to the fallback text read
    // by r41::val.
    if (const auto number = r41::parseNumber(store.get(section, key, fallback)); number && std::isfinite(*number))
        return *number;
    return r41::val(fallback);
}

void RestoreWindowPlacement(forms::Form& form, const r41::SettingsStore& store, const char* section)
{
    form.setLeft(SettingNumber(store, section, "Left", "0"));
    form.setTop(SettingNumber(store, section, "Top", "0"));
    form.setWidth(SettingNumber(store, section, "Width", "10000"));
    form.setHeight(SettingNumber(store, section, "Height", "8000"));
    // A state that does not fit in an int32 becomes 0.
    form.setWindowState(r41::toInt32(SettingNumber(store, section, "State", "2")).value_or(0));
}

bool ConfirmOverwrite(const QString& path)
{
    std::error_code error;
    const auto status = std::filesystem::status(path.toStdString(), error);
    // Only a not_found type counts as missing, so any error other than that leads to the question.
    const bool missing = status.type() == std::filesystem::file_type::not_found;
    if (missing)
        return true;
    // The file exists, or it cannot be examined: either way, ask.
    const QString question = "File: '" + path + "'\r\nAlready exists. Do you want to overwrite it?";
    const auto answer =
        forms::the<frmTesmerMessage>().message(forms::App::mainForm(), question, forms::MsgStyle::YesNo, "File Save");
    return answer == forms::MsgResult::Yes;
}

QString StripQuotes(QString& text)
{
    text.remove('"');
    return text;
}

QString ShortDateText(const QDate& date)
{
    return QLocale::system().toString(date, QLocale::ShortFormat);
}

QString LongTimeText(const QTime& time)
{
    QString format = QLocale::system().timeFormat(QLocale::LongFormat);
    // Strips the format's time-zone letters (t) and the whitespace before them, so for example
    // "HH:mm:ss t" becomes "HH:mm:ss".
    format.remove(QRegularExpression(QStringLiteral("\\s*t+")));
    return QLocale::system().toString(time, format.trimmed());
}

QString DefaultExportFolder()
{
    return forms::documentsFolder() + QStringLiteral("/Morvane/Export");
}

void FileNameKeyFilter(int& KeyAscii)
{
    // Zero or negative codes are left alone; 0 is also the value that drops the key.
    if (KeyAscii > 0 && MainModule::IsRefusedFileNameCharacter(QChar(KeyAscii)))
        KeyAscii = 0;
}

void FileNameTextFilter(QLineEdit& text)
{
    QString filtered = text.text();
    filtered.removeIf(MainModule::IsRefusedFileNameCharacter);
    if (filtered != text.text()) {
        // Moves the cursor back by the number of characters removed, clamped at 0; for example a
        // cursor at 3 in "a:b" becomes 2 if ':' is refused.
        const int cursor = text.cursorPosition() - static_cast<int>(text.text().size() - filtered.size());
        text.setText(filtered);
        text.setCursorPosition(std::max(0, cursor));
    }
}

}  // namespace GeneralFunctions

