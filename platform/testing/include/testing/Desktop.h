#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

// A run of Qt tests on a desktop of its own, as the environment sets it:
//   R41_DESKTOP_FONT  the desktop's font as GTK names it ("DejaVu Sans 11"). It
//                     is written to the GTK settings (gtk-3.0/settings.ini) of
//                     the run's own XDG_CONFIG_HOME, and Qt takes it through
//                     its GTK platform theme, as on a GNOME desktop;
//   QT_SCALE_FACTOR   the desktop's scale factor, as Qt reads it;
//   R41_DESKTOP_SCREEN the X server's screen in pixels ("1024x768"); without
//                     it the screen is 1280 x 1024 at the scale factor (as
//                     many pixels again at a factor of 2).
// Such a run draws on a private X server with that screen. When the font is
// set, the run holds one more test, DesktopRun.QtTookTheDesktopsFont: a run
// whose application font is not the desktop's would prove nothing about that
// font; when the screen is set, DesktopRun.QtTookTheDesktopsScreen likewise.
class Desktop {
public:
    static bool fontRequested();

    // Before the application is made: the GTK settings in `configHome` and
    // the platform theme. False with `error` when the font name is not one.
    static bool prepare(const std::filesystem::path& configHome, std::string& error);

    // The X server's screen in pixels; false with `error` when
    // R41_DESKTOP_SCREEN names no size.
    static bool screenSize(int& width, int& height, std::string& error);

    // Right after the application is made: notes the font it took and
    // registers the test that compares it with the desktop's.
    static void applicationStarted();
};

}  // namespace testing_support
