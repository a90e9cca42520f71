// The preferences dialog: what it reads and writes back, the first start
// with no folders, the Default button, the graticule shade, the folders it
// makes, the pen colours, its keys and the font.
#include "TarnveilFixture.h"

#include "frmPreferences.h"

#include "forms/Keys.h"
#include "frmTesmerMessage.h"
#include "testing/KernelProtections.h"
#include "testing/OrdinaryUser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>

#include <unistd.h>

#include <filesystem>
#include <functional>

namespace {

using Prefs = frmPreferences;

// Fixture for the modal preferences dialog. Each test queues answers on `script`, then opens the
// dialog from the main window, so the queued handler runs while the dialog is shown modally.
class PreferencesTest : public TarnveilFixture {
protected:
    // Answers each modal form opened during the test from what was queued on it. seen() records
    // the modals in the order they were shown, so a test can check their text and title
    // afterwards.
    forms::testing::ModalScript script;

    // Opens the dialog from the Edit menu and runs `inside` while it is shown.
    void WithDialog(const std::function<void(Prefs&)>& inside)
    {
        // The handler has to be queued before the menu click at the end, because it is taken when
        // the dialog opens.
        script.operate([&](const forms::ModalRequest& request) {
            // The dialog arrives as a generic form, and this test assumes it is the preferences
            // form.
            auto& dialog = static_cast<Prefs&>(*request.form);
            inside(dialog);
            // `inside` may already have closed the dialog, for example through OK. Only a dialog
            // still shown is closed here, so that the modal call returns.
            if (dialog.isVisible())
                dialog.closeRequested();
        });
        main->mnuPreferences_Click();
    }
    static QString Documents() { return QDir::homePath() + "/Documents"; }
};

// ---- what is read and written back ----

struct SettingCase {
    // Used as the parameter's test name, so it must be a valid identifier.
    const char* name;
    const char* section;
    const char* key;
    // Written before the dialog opens, because the dialog reads its controls from the settings
    // when it loads.
    const char* stored;
    // Checks the control that the stored text should have selected.
    std::function<bool(Prefs&)> shown;
    // The text that OK is expected to write back, which may differ from `stored` when that text is
    // not recognised.
    const char* saved;
};

class SettingsTableTest : public PreferencesTest, public ::testing::WithParamInterface<SettingCase> {};

TEST_P(SettingsTableTest, LoadShowsTheStoredChoiceAndOkWritesItBack)
{
    const SettingCase& c = GetParam();
    // AppSettings() is written directly, before WithDialog opens the dialog.
    AppSettings().set(c.section, c.key, c.stored);
    WithDialog([&](Prefs& dialog) {
        EXPECT_TRUE(c.shown(dialog));
        dialog.cmdOK_Click();
    });
    // Checked after the modal call returns, once OK has written and closed the dialog.
    EXPECT_EQ(AppSettings().get(c.section, c.key), c.saved);
}

// Unrecognised text falls to a fixed choice. AxisScaleLin "yes" is not "True", so the dialog shows
// log and OK saves "False". PhaseGraph "7" shows the whole cycle and saves "2". DisplayLimits
// "auto" is not "Auto", so it shows manual. Shade "123" is not a step, so the slider shows 0 and
// OK saves 14737632, which is ShadeColour(0).
INSTANTIATE_TEST_SUITE_P(
    Settings, SettingsTableTest,
    ::testing::Values(
        SettingCase{"AmplitudeLinear", "Amplitude", "AxisScaleLin", "True",
                    [](Prefs& d) { return d.optAmplitudeLinear->isChecked(); }, "True"},
        SettingCase{"AmplitudeScaleOtherText", "Amplitude", "AxisScaleLin", "yes",
                    [](Prefs& d) { return d.optAmplitudeLog->isChecked(); }, "False"},
        SettingCase{"AmplitudeAuto", "Amplitude", "AxisScaleAuto", "True",
                    [](Prefs& d) { return d.optAmpScaleAuto->isChecked(); }, "True"},
        SettingCase{"AmplitudeAutoOtherText", "Amplitude", "AxisScaleAuto", "maybe",
                    [](Prefs& d) { return d.optAmpScaleManual->isChecked(); }, "False"},
        SettingCase{"AmplitudePhaseOff", "Amplitude", "PhaseGraph", "0",
                    [](Prefs& d) { return d.optAmplitudePhaseOff->isChecked(); }, "0"},
        SettingCase{"AmplitudePhaseHalf", "Amplitude", "PhaseGraph", "1",
                    [](Prefs& d) { return d.optAmplitudePhaseHalfCycle->isChecked(); }, "1"},
        SettingCase{"AmplitudePhaseOtherText", "Amplitude", "PhaseGraph", "7",
                    [](Prefs& d) { return d.optAmplitudePhaseWholeCycle->isChecked(); }, "2"},
        SettingCase{"ImpedanceHiddenHalfCycle", "ImpedanceAdmittance", "PhaseGraph", "1",
                    [](Prefs& d) {
                        // The half-cycle choice has no option checked here, so the case passes
                        // when neither of the other two impedance phase options is checked.
                        return !d.optImpedanceAdmittancePhaseOff->isChecked() &&
                               !d.optImpedanceAdmittancePhaseWholeCycle->isChecked();
                    },
                    "1"},
        SettingCase{"ImpedanceAutoLimits", "ImpedanceAdmittance", "DisplayLimits", "Auto",
                    [](Prefs& d) { return d.optAutoZScale->isChecked(); }, "Auto"},
        SettingCase{"ImpedanceLimitsOtherText", "ImpedanceAdmittance", "DisplayLimits", "auto",
                    [](Prefs& d) { return d.optManualZScale->isChecked(); }, "Manual"},
        SettingCase{"ReactanceLinearFrequency", "XRGB", "optXFreqLog", "False",
                    [](Prefs& d) { return d.optXFreqLinear->isChecked(); }, "False"},
        SettingCase{"ReactanceImpedanceForm", "XRGB", "optImpedance", "True",
                    [](Prefs& d) { return d.optImpedance->isChecked(); }, "True"},
        SettingCase{"PromptDeviceOn", "Prompts", "PromptDevice", "1",
                    [](Prefs& d) { return d.chkPromptDevice->isChecked(); }, "1"},
        SettingCase{"PromptOverwriteOff", "Prompts", "PromptOverwrite", "0",
                    [](Prefs& d) { return !d.ckhPromptOverwrite->isChecked(); }, "0"},
        SettingCase{"SplashOtherText", "Prompts", "SplashScreen", "x",
                    [](Prefs& d) { return d.chkDisplaySplash->isChecked(); }, "1"},
        SettingCase{"PenColour", "Pens", " 3", "12345",
                    [](Prefs& d) { return d.lblColour[3]->property("colour").toInt() == 12345; }, "12345"},
        SettingCase{"ShadeStep", "Graticule", "Shade", "12105912",
                    [](Prefs& d) { return d.sldGraticuleShade->value() == 4; }, "12105912"},
        SettingCase{"ShadeNotAStep", "Graticule", "Shade", "123",
                    [](Prefs& d) { return d.sldGraticuleShade->value() == 0; }, "14737632"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PreferencesTest, ShadeStepsRunFromLightToDark)
{
    // Each step is 657930 below the one before. For example, step 10 is 14737632 - 10 * 657930 =
    // 8158332.
    const std::int32_t expected[] = {14737632, 14079702, 13421772, 12763842, 12105912, 11447982,
                                     10790052, 10132122, 9474192,  8816262,  8158332};
    for (int k = 0; k <= 10; ++k)
        EXPECT_EQ(Prefs::ShadeColour(k), expected[k]) << k;
    // Beyond step 10 the function returns -1.
    EXPECT_EQ(Prefs::ShadeColour(11), -1);

    frmDocument* doc = NewDocument(TestType::Impedance);
    WithDialog([&](Prefs& dialog) {
        dialog.sldGraticuleShade->setValue(10);
        // Moving the slider recolours the active document's ticks before OK is pressed.
        EXPECT_EQ(doc->sgGraph->TickColor(), 8158332) << "the active document shows the shade at once";
        dialog.closeRequested();
    });
    // The default "none" comes back only if the key is absent. Closing without OK must therefore
    // leave the shade unwritten.
    EXPECT_EQ(AppSettings().get("Graticule", "Shade", "none"), "none") << "written only by OK";
}

// ---- first start and the folders ----

TEST_F(PreferencesTest, FirstStartWithEmptySettingsMakesAndStoresTheDefaultFolders)
{
    // Restarts the fixture with loadInSetUp off, so that the main window is not loaded until the
    // settings have been emptied below.
    TearDown();
    loadInSetUp = false;
    SetUp();
    // Removing both sections and the Morvane folder makes LoadMainWindow take the first-start
    // path.
    AppSettings().removeSection("Paths");
    AppSettings().removeSection("Prompts");
    QDir(Documents() + "/Morvane").removeRecursively();
    script.button(1);
    QStringList shown;
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<Prefs&>(*request.form);
        // On a first start the dialog opens on the file paths tab.
        EXPECT_EQ(dialog.SSTab1->currentIndex(), Prefs::FilePathsTab);
        for (int i = 0; i < 4; ++i)
            shown << dialog.txtFilePaths[i]->text();
        dialog.cmdOK_Click();
    });
    // Loading the main window is what opens the dialog here, so the handlers must already be
    // queued.
    LoadMainWindow();
    // The order matches txtFilePaths indices 0 to 3 and the keys listed below.
    const QStringList expected{Documents() + "/Morvane/Plots", Documents() + "/Morvane/Export",
                               Documents() + "/Morvane/Script", Documents() + "/Morvane/Updates"};
    EXPECT_EQ(shown, expected);
    const char* keys[] = {"PlotFiles", "ExportFiles", "ScriptFiles", "UpdateFiles"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(QString::fromStdString(AppSettings().get("Paths", keys[i])), expected[i]);
        // OK both stores each path and makes its folder.
        EXPECT_TRUE(QFileInfo(expected[i]).isDir()) << expected[i].toStdString();
    }
    // OK on the first start also writes SplashScreen as "1".
    EXPECT_EQ(AppSettings().get("Prompts", "SplashScreen"), "1");
    EXPECT_TRUE(main->isVisible());
}

TEST_F(PreferencesTest, WithoutADocumentsFolderTheDefaultsLieUnderTheHomeFolder)
{
    // HOME is saved so that it can be put back before the assertions below.
    const QByteArray home = qgetenv("HOME");
    const QString blocked = TempFolder("home");
    // A plain file named Documents stands where the Documents folder would be, so that folder
    // cannot be used.
    QFile file(blocked + "/Documents");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    qputenv("HOME", blocked.toLocal8Bit());
    // With no stored UpdateFiles, the dialog must work out a default for field 3.
    AppSettings().removeKey("Paths", "UpdateFiles");
    script.button(1);   // "Error getting the 'My Documents' path"
    QString shown;
    WithDialog([&](Prefs& dialog) { shown = dialog.txtFilePaths[3]->text(); });
    // HOME is restored before any ASSERT can end the test early with HOME still changed.
    qputenv("HOME", home);
    ASSERT_GE(script.seen().size(), 1u);
    EXPECT_EQ(script.seen()[0].text, "Error getting the 'My Documents' path");
    EXPECT_EQ(script.seen()[0].title, "File Path Error");
    // The fallback is the home folder itself, giving blocked + "/Morvane/Updates".
    EXPECT_EQ(shown, blocked + "/Morvane/Updates");
}

TEST_F(PreferencesTest, AFolderThatCannotBeMadeIsReportedOnceAndNothingIsStored)
{
    const QString root = TempFolder("folders");
    // A file named "plain", so that no folder can be made below it.
    QFile file(root + "/plain");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Both values are recorded so that the test can show OK stores neither path when one folder
    // fails.
    const std::string storedExport = AppSettings().get("Paths", "ExportFiles");
    const std::string storedPlots = AppSettings().get("Paths", "PlotFiles");
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<Prefs&>(*request.form);
        dialog.txtFilePaths[0]->setText(root + "/a/b/c");
        dialog.txtFilePaths[1]->setText(root + "/plain/sub/deeper");
        dialog.cmdOK_Click();
    });
    // Answers the error box raised by OK.
    script.button(1);
    main->mnuPreferences_Click();
    // There are two modals, the dialog first and then the one error, so a failing path is reported
    // once.
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].text, "Could not make directory: " + root + "/plain/sub/deeper");
    EXPECT_EQ(script.seen()[1].title, "Directory Create Error");
    // An iconCode of 1 is the stop icon, as the message says.
    EXPECT_EQ(forms::the<frmTesmerMessage>().iconCode(), 1) << "stop icon";
    // Each missing level of a/b/c is made, even though the other path fails.
    EXPECT_TRUE(QFileInfo(root + "/a/b/c").isDir()) << "the other folder is made level by level";
    EXPECT_EQ(AppSettings().get("Paths", "ExportFiles"), storedExport);
    EXPECT_EQ(AppSettings().get("Paths", "PlotFiles"), storedPlots);
}

// A link another user planted in a shared folder, naming a folder of the
// user's: a file path through it is a folder that cannot be made, and nothing
// is made in the user's folder. The kernel's protections are off, so that only
// the program's own rule refuses the link.
// The tests that turn the kernel's protections off run alone (testing/KernelProtections.h).
class PreferencesWithoutKernelProtectionsTest : public PreferencesTest {};

TEST_F(PreferencesWithoutKernelProtectionsTest, NoFolderIsMadeThroughAnotherUsersLink)
{
    // The link can be given to another user only by root.
    if (!testing_support::canGiveFilesAway())
        GTEST_SKIP() << "only root can give a link to another user";
    // This object is kept for the whole test, so that only the program's own rule can refuse the
    // link.
    const testing_support::KernelProtectionsOff protections;
    if (!protections.off())
        GTEST_SKIP() << protections.whyNot();
    const std::filesystem::path shared = testing_support::sharedFolder("shared");
    const QString own = TempFolder("own");
    // The link in the shared folder points at a folder of the user's.
    std::filesystem::create_symlink(own.toStdString(), shared / "mdir");
    // lchown changes the owner of the link itself, not of what it points to.
    ASSERT_EQ(::lchown((shared / "mdir").c_str(), testing_support::otherUserId(), testing_support::otherUserId()), 0);
    // The path leads through the link into the user's folder.
    const QString folder = QString::fromStdString((shared / "mdir" / "sub" / "deeper").string());
    const std::string storedPlots = AppSettings().get("Paths", "PlotFiles");
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<Prefs&>(*request.form);
        dialog.txtFilePaths[0]->setText(folder);
        dialog.cmdOK_Click();
    });
    script.button(1);
    main->mnuPreferences_Click();
    // Hidden entries are listed too, so nothing at all may have been made in the user's folder.
    EXPECT_EQ(QDir(own).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList{})
        << "made in the user's folder through the link";
    EXPECT_EQ(AppSettings().get("Paths", "PlotFiles"), storedPlots);
    ASSERT_EQ(script.seen().size(), 2u);
    EXPECT_EQ(script.seen()[1].text, "Could not make directory: " + folder);
    EXPECT_EQ(script.seen()[1].title, "Directory Create Error");
}

// ---- Default, colours, keys and font ----

TEST_F(PreferencesTest, DefaultResetsPensViewsPromptsAndFoldersButNotTheRest)
{
    // Each of these settings is set away from its default, so the test can tell which ones Default
    // resets.
    AppSettings().set("Pens", " 1", "999");
    AppSettings().set("Amplitude", "PhaseGraph", "0");
    AppSettings().set("Prompts", "LockPenAfterPlot", "1");
    AppSettings().set("XRGB", "optXFreqLog", "False");
    AppSettings().set("Preferences", "DefaultFont", "Some Face");
    AppSettings().set("Graticule", "Shade", "8158332");
    // Loads the pen colours from the settings into the pen bar, so the reset below is visible
    // there.
    main->penInitialise();
    QDir(Documents() + "/Morvane").removeRecursively();
    WithDialog([&](Prefs& dialog) {
        // Default writes the settings at once, without OK, and refreshes the pen bar, the globals
        // and the dialog's own controls.
        dialog.cmdDefault_Click();
        EXPECT_EQ(AppSettings().get("Pens", " 1"), "64");
        EXPECT_EQ(main->PenLabelColour(1), 64) << "the pen bar takes the default colours at once";
        EXPECT_EQ(MainModule::glPenColour[1], 64);
        EXPECT_EQ(dialog.lblColour[1]->property("colour").toInt(), 64);
        EXPECT_EQ(AppSettings().get("Amplitude", "PhaseGraph"), "2");
        EXPECT_TRUE(dialog.optAmplitudePhaseWholeCycle->isChecked());
        EXPECT_EQ(AppSettings().get("Prompts", "LockPenAfterPlot"), "0");
        EXPECT_EQ(QString::fromStdString(AppSettings().get("Paths", "PlotFiles")), Documents() + "/Morvane/Plots");
        EXPECT_FALSE(QFileInfo(Documents() + "/Morvane/Plots").exists()) << "Default makes no folder";
        // The reactance frequency setting, the font and the shade are outside what Default resets.
        // Shade 8158332 is step 10, which is why the slider is expected at 10.
        EXPECT_EQ(AppSettings().get("XRGB", "optXFreqLog"), "False");
        EXPECT_TRUE(dialog.optXFreqLinear->isChecked());
        EXPECT_EQ(AppSettings().get("Preferences", "DefaultFont"), "Some Face");
        EXPECT_EQ(dialog.sldGraticuleShade->value(), 10);
    });
}

TEST_F(PreferencesTest, ColourBoxSetsTheDefaultAtOnceAndEscapeKeepsIt)
{
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<Prefs&>(*request.form);
        // This change is expected to be dropped when Escape closes the dialog.
        dialog.chkLockPenAfterPlot->setChecked(true);
        // Opens the colour box, which is answered from script.colour queued below. The colour is
        // stored at once.
        dialog.lblColour_Click(3);
        EXPECT_EQ(dialog.lblColour[3]->property("colour").toInt(), 16711680);
        // Form_KeyDown takes the key by reference, so a variable is passed.
        int key = forms::KeyCode::Escape;
        dialog.Form_KeyDown(key, 0);
        EXPECT_FALSE(dialog.isLoaded());
    });
    // The colour is taken by the colour box opened inside the dialog's handler.
    script.colour(16711680);
    main->mnuPreferences_Click();
    EXPECT_EQ(AppSettings().get("Pens", " 3"), "16711680");
    EXPECT_EQ(main->PenLabelColour(3), 16711680);
    EXPECT_EQ(MainModule::glPenColour[3], 16711680);
    // Only the colour survives Escape; the lock option is never written.
    EXPECT_FALSE(AppSettings().contains("Prompts", "LockPenAfterPlot")) << "other changes are dropped";
}

TEST_F(PreferencesTest, PenBarColourRefreshesTheOpenDialog)
{
    script.operate([&](const forms::ModalRequest& request) {
        auto& dialog = static_cast<Prefs&>(*request.form);
        // A right click on pen bar label 6 picks a colour (4242 from the script), and the open
        // dialog's box 6 follows it.
        main->lblPen_MouseDown(6, Qt::RightButton);
        EXPECT_EQ(dialog.lblColour[6]->property("colour").toInt(), 4242);
        dialog.closeRequested();
    });
    script.colour(4242);
    main->mnuPreferences_Click();
}

TEST_F(PreferencesTest, CtrlTabWrapsAndTheTabShownIsKept)
{
    WithDialog([&](Prefs& dialog) {
        // The test starts on the file paths tab, the one from which Ctrl+Tab wraps round.
        dialog.SSTab1->setCurrentIndex(Prefs::FilePathsTab);
        int key = forms::KeyCode::Tab;
        dialog.Form_KeyDown(key, forms::ShiftState::Ctrl);
        // Ctrl+Tab from the file paths tab goes to the pen colours tab, and a second press goes on
        // to tab 1.
        EXPECT_EQ(dialog.SSTab1->currentIndex(), Prefs::PenColoursTab);
        key = forms::KeyCode::Tab;
        dialog.Form_KeyDown(key, forms::ShiftState::Ctrl);
        EXPECT_EQ(dialog.SSTab1->currentIndex(), 1);
    });
    // WithDialog closes without OK, yet the tab shown is still stored.
    EXPECT_EQ(AppSettings().get("View", "PreferencesTab"), "1");
    // The stored tab is the one the dialog opens on next time.
    WithDialog([&](Prefs& dialog) { EXPECT_EQ(dialog.SSTab1->currentIndex(), 1); });
}

TEST_F(PreferencesTest, OkWithNoFontSelectedKeepsTheStoredFont)
{
    AppSettings().set("Preferences", "DefaultFont", "No Such Face");
    WithDialog([&](Prefs& dialog) {
        // A face not found in the font list leaves no entry selected.
        EXPECT_EQ(dialog.combFontSelection->currentIndex(), -1);
        dialog.cmdOK_Click();
    });
    // With no entry selected, OK keeps the stored font.
    EXPECT_EQ(AppSettings().get("Preferences", "DefaultFont"), "No Such Face");

    // Any installed family will do; the last one is used.
    const QStringList families = QFontDatabase::families();
    ASSERT_FALSE(families.isEmpty());
    WithDialog([&](Prefs& dialog) {
        dialog.SetCurrentFont(families.last());
        dialog.cmdOK_Click();
    });
    EXPECT_EQ(QString::fromStdString(AppSettings().get("Preferences", "DefaultFont")), families.last());
}

}  // namespace
