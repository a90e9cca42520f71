/*
 * Reads the desktop's font and screen size from the environment, writes the font into a GTK
 * settings file so Qt's GTK platform theme picks it up, and works out the size of the X server's
 * screen. The calls have a fixed order: prepare and screenSize run before the QApplication exists,
 * and applicationStarted runs right after it is made. applicationStarted keeps the font Qt chose
 * in a static and registers tests that compare that font, and the screen Qt reports, with what the
 * environment asked for.
 */
#include "testing/Desktop.h"

#include <QApplication>
#include <QFont>
#include <QScreen>
#include <QStringList>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

namespace fs = std::filesystem;

namespace testing_support {
namespace {

// The screen used when R41_DESKTOP_SCREEN is unset, in logical pixels; screenSize multiplies it by
// the scale factor.
constexpr int kLogicalWidth = 1280;
constexpr int kLogicalHeight = 1024;

std::string environmentText(const char* name)
{
    const char* value = std::getenv(name);
    // An unset variable reads as empty, and callers take empty to mean nothing was requested.
    return value ? value : "";
}

std::string fontName()
{
    return environmentText("R41_DESKTOP_FONT");
}

std::string screenName()
{
    return environmentText("R41_DESKTOP_SCREEN");
}

// A screen size: the width, "x" and the height in pixels.
bool parseScreen(const std::string& name, int& width, int& height)
{
    // "1024x768" splits into "1024" and "768". Text such as "1024x768x24" gives three parts and
    // fails, and a part that is not a number leaves its flag false.
    const QStringList sides = QString::fromStdString(name).split(QLatin1Char('x'));
    bool wide = false;
    bool high = false;
    if (sides.size() == 2) {
        width = sides[0].toInt(&wide);
        height = sides[1].toInt(&high);
    }
    // width and height can already be overwritten when this returns false.
    return wide && high && width > 0 && height > 0;
}

// A GTK font name: the family, a blank and the size in points.
struct FontName {
    QString family;
    double points = 0;
};

bool parse(const std::string& name, FontName& font)
{
    const QString text = QString::fromStdString(name).trimmed();
    // The size follows the last blank, so the family may hold blanks: "DejaVu Sans 11" gives
    // family "DejaVu Sans" and 11 points. Text with no blank, or a blank only at the start, gives
    // 0 points and fails.
    const int blank = text.lastIndexOf(QLatin1Char(' '));
    bool number = false;
    font.points = blank > 0 ? text.mid(blank + 1).toDouble(&number) : 0;
    font.family = text.left(blank);
    return number && font.points > 0;
}

double scaleFactor()
{
    const char* value = std::getenv("QT_SCALE_FACTOR");
    // atof yields 0 for text that is not a number, so that value, like any factor of zero or less,
    // falls back to 1.
    const double factor = value ? std::atof(value) : 1;
    return factor > 0 ? factor : 1;
}

QFont& startFont()
{
    // A copy of the application's font taken at start, so a test that later changes the
    // application font does not change what FontTakenTest checks.
    static QFont font;
    return font;
}

// The screen Qt shows the windows on: the X server's pixels at the scale factor.
class ScreenTakenTest : public ::testing::Test {
public:
    void TestBody() override
    {
        int width = 0;
        int height = 0;
        ASSERT_TRUE(parseScreen(screenName(), width, height)) << screenName();
        const QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        // Qt reports the geometry in logical pixels, the device pixels divided by the factor: 2560
        // pixels at a factor of 2 should read as 1280.
        EXPECT_EQ(screen->geometry().width(), std::lround(width / scaleFactor()));
        EXPECT_EQ(screen->geometry().height(), std::lround(height / scaleFactor()));
    }
};

class FontTakenTest : public ::testing::Test {
public:
    void TestBody() override
    {
        FontName wanted;
        ASSERT_TRUE(parse(fontName(), wanted)) << fontName();
        EXPECT_EQ(startFont().family().toStdString(), wanted.family.toStdString());
        EXPECT_EQ(startFont().pointSizeF(), wanted.points)
            << "the application's font is " << startFont().toString().toStdString();
    }
};

}  // namespace

bool Desktop::fontRequested()
{
    return !fontName().empty();
}

bool Desktop::prepare(const fs::path& configHome, std::string& error)
{
    FontName font;
    if (!parse(fontName(), font)) {
        error = "R41_DESKTOP_FONT is no font name (family and points): " + fontName();
        return false;
    }
    const fs::path folder = configHome / "gtk-3.0";
    // The throwing overload is used, so a folder that cannot be made raises
    // std::filesystem::filesystem_error instead of returning false.
    fs::create_directories(folder);
    std::ofstream settings(folder / "settings.ini", std::ios::trunc);
    settings << "[Settings]\ngtk-font-name=" << fontName() << "\n";
    // Checked after the write, so this catches both a file that failed to open and a write that
    // failed.
    if (!settings) {
        error = "cannot write " + (folder / "settings.ini").string();
        return false;
    }
    ::setenv("QT_QPA_PLATFORMTHEME", "gtk3", 1);
    // No accessibility bus is running: GTK would wait for it and warn.
    ::setenv("NO_AT_BRIDGE", "1", 1);
    return true;
}

bool Desktop::screenSize(int& width, int& height, std::string& error)
{
    if (screenName().empty()) {
        // At a factor of 1.5 this gives 1920 x 1536.
        width = static_cast<int>(std::lround(kLogicalWidth * scaleFactor()));
        height = static_cast<int>(std::lround(kLogicalHeight * scaleFactor()));
        return true;
    }
    if (parseScreen(screenName(), width, height))
        return true;
    error = "R41_DESKTOP_SCREEN is no screen size (width x height): " + screenName();
    return false;
}

void Desktop::applicationStarted()
{
    // Must run after the QApplication is constructed and before RUN_ALL_TESTS, because GoogleTest
    // only runs tests registered before that call.
    startFont() = QApplication::font();
    if (fontRequested())
        ::testing::RegisterTest("DesktopRun", "QtTookTheDesktopsFont", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new FontTakenTest; });
    if (!screenName().empty())
        ::testing::RegisterTest("DesktopRun", "QtTookTheDesktopsScreen", nullptr, nullptr, __FILE__, __LINE__,
                                []() -> ::testing::Test* { return new ScreenTakenTest; });
}

}  // namespace testing_support
