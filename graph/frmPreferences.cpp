/*
 * Builds the Preferences dialog's six tabs in code, fills them from the application settings and
 * writes them back as one batch of values. Form_Load calls LoadPreferences, which maps each stored
 * text onto radio buttons, check boxes, pen colour boxes, folder boxes, the font list and the
 * shade slider. SavePreferences reads the same controls back into a Values list and hands it to a
 * single setAll. A chosen pen colour goes straight to the main window, Default writes its values
 * at once, and the shade slider only previews on the active document. bfDialogReady is false while
 * loading, and savedByOK_ tells Form_Unload whether OK already saved.
 */
#include "frmPreferences.h"

#include "DefaultFolders.h"
#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "document/frmDocument.h"
#include "frmMain.h"

#include "chart/ChartTypes.h"
#include "common/Folders.h"
#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "common/WholeFile.h"
#include "forms/App.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/MessageBox.h"
#include "forms/Placement.h"
#include "frmDirSelect.h"
#include "frmTesmerMessage.h"

#include <QFontDatabase>

namespace {

// Indexed by folder box number 0 to 3, so this list must keep the same order as kFolderKinds and
// the captions built in CreateFilePathsTab.
const char* const kFolderCaptions[] = {"Select location for PLOT files", "Select location for EXPORT files",
                                       "Select location for SCRIPT files", "Select location for UPDATE files"};
// The settings key and default path of folder box i both come from kFolderKinds[i];
// LoadPreferences, SavePreferences and cmdDefault_Click all rely on this order.
constexpr DefaultFolders::Kind kFolderKinds[] = {DefaultFolders::Kind::Plots, DefaultFolders::Kind::Export,
                                                 DefaultFolders::Kind::Script, DefaultFolders::Kind::Updates};

// Every read and write in this file goes through MainModule::AppSettings.
r41::SettingsStore settings()
{
    return MainModule::AppSettings();
}

// Reads one text value, passing the fallback on to the store's get.
std::string setting(const char* section, const char* key, const char* fallback)
{
    return settings().get(section, key, fallback);
}

// Values stored together, in one write.
using Values = r41::SettingsStore::Values;

// The counterpart of storedBoolean: these exact spellings are what SavePreferences writes for
// every Boolean key.
const char* booleanText(bool value)
{
    return value ? "True" : "False";
}

// A stored Boolean: "True" or "False" in any letter case, or a number
// (not 0 is True); nothing for any other text.
std::optional<bool> storedBoolean(const std::string& text)
{
    // Trimmed first, so " true " still counts as True.
    const QString value = QString::fromStdString(text).trimmed();
    if (value.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0)
        return false;
    // Parsed from the untrimmed text, so a number is accepted only as far as r41::parseNumber
    // itself allows surrounding spaces.
    if (const auto number = r41::parseNumber(text))
        return *number != 0;
    return std::nullopt;
}

// An option of a frame: frames are rows across the tab, their options side by side.
QRadioButton* option(QWidget* frame, const char* caption, int column)
{
    auto* button = new QRadioButton(QString::fromLatin1(caption), frame);
    // Columns are 1800 units apart from a 120 margin; for example, column 2 starts at 120 + 2 *
    // 1800 = 3720.
    forms::placeControl(button, 120 + column * 1800, 300, 1800, 285);
    return button;
}

QGroupBox* frame(QWidget* page, const char* caption, double left, double top, double width, double height)
{
    auto* box = new QGroupBox(QString::fromLatin1(caption), page);
    forms::placeControl(box, left, top, width, height);
    return box;
}

// The frame of a tab's row: one under the other, across the whole tab.
QGroupBox* row(QWidget* page, const char* caption, int index)
{
    // Rows are 780 units apart, each 690 high; for example, row 2 starts at 60 + 2 * 780 = 1620.
    return frame(page, caption, 60, 60 + index * 780, 5700, 690);
}

// The choice of a "2", "1" or "0" phase setting; other texts leave the choice.
void choosePhase(const std::string& text, QRadioButton* off, QRadioButton* half, QRadioButton* whole)
{
    // Any text other than these three, including an empty one, keeps whatever option the tab
    // already had checked.
    if (text == "2")
        whole->setChecked(true);
    else if (text == "1")
        half->setChecked(true);
    else if (text == "0")
        off->setChecked(true);
}

void addPhase(Values& values, const char* section, QRadioButton* off, QRadioButton* half, QRadioButton* whole)
{
    // When no option is checked, no PhaseGraph value is added, so the stored one is left as it
    // was.
    if (whole->isChecked())
        values.push_back({section, "PhaseGraph", "2"});
    else if (half->isChecked())
        values.push_back({section, "PhaseGraph", "1"});
    else if (off->isChecked())
        values.push_back({section, "PhaseGraph", "0"});
}

// A Boolean pair: True chooses the first option, False the second.
void chooseBoolean(const char* key, const char* fallback, QRadioButton* first, QRadioButton* second)
{
    // Reads from the XRGB section; text that is neither Boolean nor a number checks nothing,
    // leaving the pair as it was.
    if (const auto value = storedBoolean(setting("XRGB", key, fallback)))
        (*value ? first : second)->setChecked(true);
}

// A prompt box: "1" ticks it, "0" clears it, anything else leaves it.
void choosePrompt(const char* key, const char* fallback, QCheckBox* box)
{
    // Text that does not parse gives no value, which equals neither 1 nor 0, so the box keeps its
    // current state.
    const auto value = r41::textToInt32(setting("Prompts", key, fallback));
    if (value == 1)
        box->setChecked(true);
    else if (value == 0)
        box->setChecked(false);
}

}  // namespace

// Sets up a fixed dialog of design size 6135 by 4875 and registers it by name with DialogRegistry.
frmPreferences::frmPreferences() : forms::Form(QStringLiteral("frmPreferences"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setDesignSize(6135, 4875);
    // Lets the form's Form_KeyDown see Ctrl+Tab and Escape before the focused control does.
    KeyPreview = true;
    DialogRegistry::Register(name(), this);
}

std::int32_t frmPreferences::ShadeColour(int position)
{
    // Only slider positions 0 to 10 have a colour; SavePreferences skips the shade when -1 comes
    // back.
    if (position < 0 || position > 10)
        return -1;
    // Each step darkens the grey by 10: position 0 gives 224, position 3 gives 194 and position 10
    // gives 124.
    const std::int32_t grey = 224 - 10 * position;
    return chart::rgb(grey, grey, grey);
}

// ---- controls ----

void frmPreferences::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Preferences"));
    auto* tabs = new QTabWidget(window);
    forms::placeControl(tabs, 120, 120, 5895, 4215);
    // All six tabs in one row.
    tabs->setUsesScrollButtons(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 4px 4px; font-size: 8pt; }"));
    // The tabs must be added in this order, because PenColoursTab (0), FilePathsTab (5) and
    // TabCount (6) in the header are indices into it.
    SSTab1 = tabs;
    tabs->addTab(CreatePenColoursTab(), QStringLiteral("Pen Colours"));
    tabs->addTab(CreateAmplitudeTab(), QStringLiteral("Amplitude"));
    tabs->addTab(CreateImpedanceTab(), QStringLiteral("Impedance"));
    tabs->addTab(CreateReactanceTab(), QStringLiteral("Reactance"));
    tabs->addTab(CreateGeneralTab(), QStringLiteral("General"));
    tabs->addTab(CreateFilePathsTab(), QStringLiteral("File paths"));

    auto* defaults = new QPushButton(QStringLiteral("Default"), window);
    forms::placeControl(defaults, 120, 4440, 1095, 375);
    // Auto-default is switched off so that Enter in a text box does not press OK or Default.
    defaults->setAutoDefault(false);
    cmdDefault = defaults;
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    forms::placeControl(ok, 4920, 4440, 1095, 375);
    ok->setAutoDefault(false);
    cmdOK = ok;
    // Both buttons are wired after they are stored in cmdDefault and cmdOK.
    forms::onClick(static_cast<QAbstractButton*>(defaults), [this] { cmdDefault_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(ok), [this] { cmdOK_Click(); });
}

QWidget* frmPreferences::CreatePenColoursTab()
{
    auto* page = new QWidget;
    QGroupBox* box = frame(page, "Default Pen Colours", 120, 120, 5520, 3300);
    for (int i = 0; i < 10; ++i) {
        // There are two rows of five boxes, 1050 units apart; for example, pen 7 (i = 7) sits at
        // left 360 + 2 * 1050 = 2460 and top 1560.
        const double left = 360 + (i % 5) * 1050;
        const double top = i < 5 ? 360 : 1560;
        auto* number = new QLabel(QString::number(i + 1), box);
        number->setObjectName(QStringLiteral("lblPen1_%1").arg(i));
        number->setAlignment(Qt::AlignCenter);
        forms::placeControl(number, left, top, 495, 240);
        auto* colour = new ClickLabel(box);
        forms::placeControl(colour, left, top + 270, 495, 495);
        colour->setToolTip(QStringLiteral("Double click to change colour"));
        // Only a left press opens the colour chooser; i is captured by value, so each box reports
        // its own pen index.
        colour->MouseDown = [this, i](Qt::MouseButton button) {
            if (button == Qt::LeftButton)
                lblColour_Click(i);
        };
        lblColour.setElement(i, colour);
        // Shows the built-in default until LoadPreferences replaces it with the stored colour.
        ShowPenColour(i, MainModule::DefaultPenColours[static_cast<size_t>(i)]);
    }
    auto* hint = new QLabel(QStringLiteral("Click on the colour box to change the default colour"), box);
    forms::placeControl(hint, 240, 2700, 5040, 285);
    return page;
}

QWidget* frmPreferences::CreateAmplitudeTab()
{
    auto* page = new QWidget;
    QGroupBox* scale = row(page, "Frequency axis scale", 0);
    optAmplitudeLog = option(scale, "Logarithmic", 0);
    optAmplitudeLinear = option(scale, "Linear", 1);
    QGroupBox* limits = row(page, "Gain / Loss display limits", 1);
    optAmpScaleAuto = option(limits, "Auto Scale", 0);
    optAmpScaleManual = option(limits, "Manual", 1);
    QGroupBox* phase = row(page, "Phase graph", 2);
    optAmplitudePhaseOff = option(phase, "Off", 0);
    optAmplitudePhaseHalfCycle = option(phase, "0 - 180 Degrees", 1);
    optAmplitudePhaseWholeCycle = option(phase, "0 - 360 Degrees", 2);
    // These are the starting choices; they remain only where LoadPreferences finds no text it
    // recognises.
    optAmplitudeLog.peek()->setChecked(true);
    optAmpScaleManual.peek()->setChecked(true);
    optAmplitudePhaseWholeCycle.peek()->setChecked(true);
    return page;
}

QWidget* frmPreferences::CreateImpedanceTab()
{
    auto* page = new QWidget;
    QGroupBox* scale = row(page, "Frequency axis scale", 0);
    optImpedanceAdmittanceLog = option(scale, "Logarithmic", 0);
    optImpedanceAdmittanceLinear = option(scale, "Linear", 1);
    QGroupBox* limits = row(page, "Impedance / Admittance display limits", 1);
    optAutoZScale = option(limits, "Auto Scale", 0);
    optManualZScale = option(limits, "Manual", 1);
    QGroupBox* phase = row(page, "Phase graph", 2);
    optImpedanceAdmittancePhaseOff = option(phase, "Off", 0);
    optImpedanceAdmittancePhaseWholeCycle = option(phase, "0 - 360 Degrees", 1);
    // The half-cycle view exists for stored settings only: never offered.
    QRadioButton* half = option(phase, "0 - 180 Degrees", 2);
    // The button is hidden and disabled but still in the radio group, so choosePhase can check it
    // and addPhase can store "1" back.
    half->setVisible(false);
    half->setEnabled(false);
    optImpedanceAdmittancePhaseHalfCycle = half;
    optImpedanceAdmittanceLog.peek()->setChecked(true);
    optManualZScale.peek()->setChecked(true);
    optImpedanceAdmittancePhaseWholeCycle.peek()->setChecked(true);
    return page;
}

QWidget* frmPreferences::CreateReactanceTab()
{
    auto* page = new QWidget;
    QGroupBox* scale = row(page, "Frequency axis scale", 0);
    optXFreqLog = option(scale, "Logarithmic", 0);
    optXFreqLinear = option(scale, "Linear", 1);
    QGroupBox* graph = row(page, "Impedance / Admittance graph", 1);
    optImpedance = option(graph, "Impedance", 0);
    optAdmittance = option(graph, "Admittance", 1);
    QGroupBox* reactance = row(page, "Reactance / Susceptance display limits", 2);
    optReactAuto = option(reactance, "Auto Scale", 0);
    optReactManual = option(reactance, "Manual", 1);
    QGroupBox* resistance = row(page, "Resistance / Conductance display limits", 3);
    optResAuto = option(resistance, "Auto Scale", 0);
    optResManual = option(resistance, "Manual", 1);
    // Unlike the other tabs, nothing is checked here, so a pair whose stored text chooseBoolean
    // cannot read is left with neither option checked.
    return page;
}

QWidget* frmPreferences::CreateGeneralTab()
{
    auto* page = new QWidget;
    QGroupBox* prompts = frame(page, "Prompts", 120, 60, 5520, 1980);
    // Rows of check boxes are 285 units apart inside the Prompts frame.
    const auto check = [prompts](const char* caption, int row) {
        auto* box = new QCheckBox(QString::fromLatin1(caption), prompts);
        forms::placeControl(box, 240, 255 + row * 285, 5160, 270);
        return box;
    };
    chkNotifyDevice = check("Notify on device disconnection", 0);
    chkPromptDevice = check("Prompt for device connection", 1);
    chkOpenSettings = check("Open settings dialog on device connection", 2);
    ckhPromptOverwrite = check("Prompt before overwriting a used pen", 3);
    chkLockPenAfterPlot = check("Lock pen after plot", 4);
    chkDisplaySplash = check("Display splash screen", 5);
    ckhPromptOverwrite.peek()->setChecked(true);
    chkDisplaySplash.peek()->setChecked(true);

    QGroupBox* shade = frame(page, "Global Graticule Shade", 120, 2100, 2640, 1080);
    auto* light = new QLabel(QStringLiteral("Light"), shade);
    forms::placeControl(light, 120, 660, 600, 270);
    auto* dark = new QLabel(QStringLiteral("Dark"), shade);
    forms::placeControl(dark, 1920, 660, 600, 270);
    dark->setAlignment(Qt::AlignRight);
    auto* slider = new QSlider(Qt::Horizontal, shade);
    forms::placeControl(slider, 120, 300, 2400, 330);
    // The range 0 to 10 matches ShadeColour, so every slider value has a colour.
    slider->setRange(0, 10);
    slider->setTickPosition(QSlider::TicksBelow);
    sldGraticuleShade = slider;
    // The change handler only previews the shade; the value is stored by SavePreferences.
    forms::onChange(slider, [this] { sldGraticuleShade_Change(); });

    QGroupBox* font = frame(page, "Default Graph Font", 2880, 2100, 2760, 1080);
    auto* fonts = new QComboBox(font);
    forms::placeControl(fonts, 120, 360, 2520, 315);
    combFontSelection = fonts;
    // The font is picked from the list: typed characters are dropped.
    forms::onKeyPress(fonts, [](int& keyAscii) { keyAscii = 0; });
    return page;
}

QWidget* frmPreferences::CreateFilePathsTab()
{
    auto* page = new QWidget;
    const char* captions[] = {"Plot files:", "Export files:", "Script files:", "Update files:"};
    for (int i = 0; i < 4; ++i) {
        const double top = 300 + i * 720;
        auto* caption = new QLabel(QString::fromLatin1(captions[i]), page);
        forms::placeControl(caption, 120, top, 1200, 285);
        auto* text = new QLineEdit(page);
        forms::placeControl(text, 1320, top, 3720, 315);
        txtFilePaths.setElement(i, text);
        auto* browse = new QPushButton(QStringLiteral("..."), page);
        forms::placeControl(browse, 5160, top, 420, 315);
        browse->setToolTip(QStringLiteral("Browse to folder"));
        browse->setAutoDefault(false);
        btnSetPath.setElement(i, browse);
        // i is captured by value, so each "..." button browses for its own folder box.
        forms::onClick(static_cast<QAbstractButton*>(browse), [this, i] { btnSetPath_Click(i); });
    }
    return page;
}

// ---- lifecycle ----

void frmPreferences::Form_Load()
{
    // Reset on every load, since Form_Unload uses it to tell an OK close from any other close.
    savedByOK_ = false;
    frmMain* main = MainModule::gfrmMain;
    // Centred on the main window's scale area while that window is loaded and visible; otherwise
    // centreOver(nullptr) places it.
    if (main && main->isLoaded() && main->isVisible())
        move((main->scaleWidth() - width()) / 2, (main->scaleHeight() - height()) / 2);
    else
        centreOver(nullptr);
    // Controls are filled only after the form is placed; createControls has already built them.
    LoadPreferences();
}

void frmPreferences::Form_Unload(bool&)
{
    // The open tab is always stored, either on its own or together with the full save below.
    const Values tab = {{"View", "PreferencesTab", std::to_string(SSTab1->currentIndex())}};
    // Closed without OK while the folders are not all stored: keep what is shown.
    if (!savedByOK_ && MainModule::gfrmMain && !MainModule::gfrmMain->boolArePathsSet())
        SavePreferences(tab);
    else
        settings().setAll(tab);
}

// Saves before setting savedByOK_, and sets it before unload(), so Form_Unload does not save a
// second time.
void frmPreferences::cmdOK_Click()
{
    SavePreferences();
    savedByOK_ = true;
    unload();
}

void frmPreferences::Form_KeyDown(int& keyCode, int shift)
{
    // Ctrl+Tab wraps around: from the File paths tab (5), (5 + 1) % 6 = 0 returns to Pen Colours.
    // Setting keyCode to 0 consumes the key.
    if (keyCode == forms::KeyCode::Tab && shift == forms::ShiftState::Ctrl) {
        keyCode = 0;
        SSTab1->setCurrentIndex((SSTab1->currentIndex() + 1) % TabCount);
    } else if (keyCode == forms::KeyCode::Escape) {
        keyCode = 0;
        // Escape closes without the OK save; Form_Unload still decides whether to save.
        unload();
    }
}

// ---- pen colours and shade ----

void frmPreferences::ShowPenColour(int pen, std::int32_t colour)
{
    ClickLabel* box = lblColour[pen];
    // The colour is kept in a widget property because the style sheet alone cannot be read back;
    // BoxColour reads this property.
    box->setProperty("colour", colour);
    box->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;")
                           .arg(chart::toQColor(colour).name()));
}

std::int32_t frmPreferences::BoxColour(int pen)
{
    return lblColour[pen]->property("colour").toInt();
}

void frmPreferences::lblColour_Click(int Index)
{
    // ChooseColour edits colour in place and returns false when the user cancels, which leaves the
    // box and the main window unchanged.
    frmMain& main = *MainModule::gfrmMain;
    std::int32_t colour = BoxColour(Index);
    if (!main.ChooseColour(colour))
        return;
    ShowPenColour(Index, colour);
    // Passed to the main window at once rather than on OK; SavePreferences stores the box colour
    // again in any case.
    main.SetDefaultPenColour(Index, colour);
}

void frmPreferences::sldGraticuleShade_Change()
{
    // While LoadPreferences sets the slider, bfDialogReady is false, so loading does not repaint
    // the active document.
    if (!bfDialogReady || !MainModule::gfrmMain)
        return;
    // Only the active document's tick colour changes.
    if (frmDocument* document = MainModule::gfrmMain->ActiveDocument())
        document->graphSetTickColour(ShadeColour(sldGraticuleShade->value()));
}

// ---- folders ----

void frmPreferences::btnSetPath_Click(int Index)
{
    frmDirSelect& picker = forms::the<frmDirSelect>();
    // The picker starts at whatever the box shows, even if it is unsaved.
    picker.SetPath(txtFilePaths[Index]->text());
    picker.setCaption(QString::fromLatin1(kFolderCaptions[Index]));
    picker.showModal(this);
    // Only Status 1 copies the chosen folder into the box; any other outcome leaves the text
    // alone.
    if (picker.Status == 1)
        txtFilePaths[Index]->setText(picker.Dir1->path());
}

QStringList frmPreferences::DefaultFolderTexts()
{
    bool documentsFound = false;
    const QString base = DefaultFolders::Base(documentsFound);
    // The message is only a warning: folders are still built from whatever base came back.
    if (!documentsFound)
        forms::the<frmTesmerMessage>().message(forms::App::mainForm(),
                                               QStringLiteral("Error getting the 'My Documents' path"),
                                               forms::MsgStyle::Critical, QStringLiteral("File Path Error"));
    QStringList folders;
    // The result has exactly one entry per kFolderKinds entry, so indices 0 to 3 match the folder
    // boxes.
    for (DefaultFolders::Kind kind : kFolderKinds)
        folders << DefaultFolders::Folder(kind, base);
    return folders;
}

bool frmPreferences::MakeFolders(const QStringList& folders)
{
    // Stays true only if every folder was made; one message is shown for each folder that fails,
    // and all of them are still tried.
    bool made = true;
    for (const QString& folder : folders) {
        // Made by the writer's rules: never through a link another user
        // planted in a shared folder.
        if (folder.isEmpty() || r41::makeFolders(r41::nativePath(folder)))
            continue;
        forms::the<frmTesmerMessage>().message(forms::App::mainForm(),
                                               QStringLiteral("Could not make directory: ") + folder,
                                               forms::MsgStyle::Critical, QStringLiteral("Directory Create Error"));
        made = false;
    }
    return made;
}

bool frmPreferences::MakeDefaultDirectories()
{
    QStringList folders;
    // Uses the text now in the boxes, not the stored paths, so folders are made before they are
    // saved.
    for (int i = 0; i < 4; ++i)
        folders << txtFilePaths[i]->text();
    return MakeFolders(folders);
}

// ---- fonts ----

void frmPreferences::PopulateTheFontSelectWindow()
{
    combFontSelection->clear();
    // The full family list of the desktop, in the order QFontDatabase gives.
    combFontSelection->addItems(QFontDatabase::families());
    // No entry is selected until SetCurrentFont finds a match.
    combFontSelection->setCurrentIndex(-1);
}

void frmPreferences::SetCurrentFont(const QString& strFontName)
{
    // The match must be exact and case-sensitive; for example, "tahoma" does not select "Tahoma"
    // and leaves no font chosen.
    const int index = combFontSelection->findText(strFontName, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index >= 0)
        combFontSelection->setCurrentIndex(index);
}

// ---- loading, saving and the defaults ----

void frmPreferences::LoadPreferences()
{
    // Cleared first so that any slider change signalled while settings are applied is ignored by
    // sldGraticuleShade_Change.
    bfDialogReady = false;
    for (int i = 0; i < 10; ++i) {
        const std::int32_t fallback = MainModule::DefaultPenColours[static_cast<size_t>(i)];
        const auto colour = r41::textToInt32(setting("Pens", MainModule::PenSettingKey(i).c_str(), ""));
        // A stored colour is used only if it parses and lies in 0 to 0xFFFFFF; empty text or "-1"
        // falls back to the built-in pen default.
        ShowPenColour(i, colour && *colour >= 0 && *colour <= 0xFFFFFF ? *colour : fallback);
    }

    (setting("Amplitude", "AxisScaleLin", "False") == "True" ? optAmplitudeLinear : optAmplitudeLog)->setChecked(true);
    // Only the exact texts "False" and "True" change the choice here; anything else keeps the
    // tab's starting Manual.
    if (const std::string scale = setting("Amplitude", "AxisScaleAuto", "False"); scale == "False")
        optAmpScaleManual->setChecked(true);
    else if (scale == "True")
        optAmpScaleAuto->setChecked(true);
    choosePhase(setting("Amplitude", "PhaseGraph", "2"), optAmplitudePhaseOff.get(), optAmplitudePhaseHalfCycle.get(),
                optAmplitudePhaseWholeCycle.get());

    (setting("ImpedanceAdmittance", "AxisScaleLin", "False") == "True" ? optImpedanceAdmittanceLinear
                                                                        : optImpedanceAdmittanceLog)
        ->setChecked(true);
    // This key stores the words "Auto" or "Manual" rather than a Boolean, matching what
    // SavePreferences writes.
    if (const std::string limits = setting("ImpedanceAdmittance", "DisplayLimits", "Manual"); limits == "Auto")
        optAutoZScale->setChecked(true);
    else if (limits == "Manual")
        optManualZScale->setChecked(true);
    choosePhase(setting("ImpedanceAdmittance", "PhaseGraph", "2"), optImpedanceAdmittancePhaseOff.get(),
                optImpedanceAdmittancePhaseHalfCycle.get(), optImpedanceAdmittancePhaseWholeCycle.get());

    chooseBoolean("optXFreqLog", "True", optXFreqLog.get(), optXFreqLinear.get());
    chooseBoolean("optImpedance", "False", optImpedance.get(), optAdmittance.get());
    chooseBoolean("optReactAuto", "True", optReactAuto.get(), optReactManual.get());
    chooseBoolean("optResAuto", "True", optResAuto.get(), optResManual.get());

    choosePrompt("NotifyDevice", "0", chkNotifyDevice.get());
    choosePrompt("PromptDevice", "0", chkPromptDevice.get());
    choosePrompt("PromptOverwrite", "1", ckhPromptOverwrite.get());
    choosePrompt("LockPenAfterPlot", "0", chkLockPenAfterPlot.get());
    choosePrompt("SplashScreen", "1", chkDisplaySplash.get());
    choosePrompt("OpenSettings", "1", chkOpenSettings.get());

    // The defaults are worked out even when every path is stored, so a missing documents folder is
    // reported on every load.
    const QStringList defaults = DefaultFolderTexts();
    for (int i = 0; i < 4; ++i)
        txtFilePaths[i]->setText(QString::fromStdString(
            setting("Paths", DefaultFolders::SettingKey(kFolderKinds[i]), defaults[i].toStdString().c_str())));

    PopulateTheFontSelectWindow();
    // If the stored face is not on this desktop, the list stays with no selection, and
    // SavePreferences then keeps the stored font.
    SetCurrentFont(QString::fromStdString(setting("Preferences", "DefaultFont", "Tahoma")));

    // The stored colour text is compared with the text of each ShadeColour(k); a stored value
    // matching none of the 11 leaves the slider at 0.
    const std::string shade = setting("Graticule", "Shade", "14737632");
    int position = 0;
    for (int k = 0; k <= 10; ++k)
        if (shade == std::to_string(ShadeColour(k)))
            position = k;
    sldGraticuleShade->setValue(position);

    const auto tab = r41::textToInt16(setting("View", "PreferencesTab", "0"));
    // Only a stored tab index from 0 to 5 is used; anything else leaves the first tab showing.
    if (tab && *tab >= 0 && *tab < TabCount)
        SSTab1->setCurrentIndex(*tab);
    // Set last, so the shade preview is active only after every control holds its loaded value.
    bfDialogReady = true;
}

// values arrives holding what the caller wants written in the same batch; Form_Unload passes the
// tab index here.
void frmPreferences::SavePreferences(Values values)
{
    for (int i = 0; i < 10; ++i)
        values.push_back({"Pens", MainModule::PenSettingKey(i), std::to_string(BoxColour(i))});

    values.push_back({"Amplitude", "AxisScaleLin", booleanText(optAmplitudeLinear->isChecked())});
    values.push_back({"Amplitude", "AxisScaleAuto", booleanText(optAmpScaleAuto->isChecked())});
    addPhase(values, "Amplitude", optAmplitudePhaseOff.get(), optAmplitudePhaseHalfCycle.get(),
             optAmplitudePhaseWholeCycle.get());

    values.push_back({"ImpedanceAdmittance", "AxisScaleLin", booleanText(optImpedanceAdmittanceLinear->isChecked())});
    values.push_back({"ImpedanceAdmittance", "DisplayLimits", optAutoZScale->isChecked() ? "Auto" : "Manual"});
    addPhase(values, "ImpedanceAdmittance", optImpedanceAdmittancePhaseOff.get(),
             optImpedanceAdmittancePhaseHalfCycle.get(), optImpedanceAdmittancePhaseWholeCycle.get());

    values.push_back({"XRGB", "optXFreqLog", booleanText(optXFreqLog->isChecked())});
    values.push_back({"XRGB", "optImpedance", booleanText(optImpedance->isChecked())});
    values.push_back({"XRGB", "optReactAuto", booleanText(optReactAuto->isChecked())});
    values.push_back({"XRGB", "optResAuto", booleanText(optResAuto->isChecked())});

    const std::pair<const char*, QCheckBox*> prompts[] = {
        {"NotifyDevice", chkNotifyDevice.get()},        {"PromptDevice", chkPromptDevice.get()},
        {"PromptOverwrite", ckhPromptOverwrite.get()},  {"LockPenAfterPlot", chkLockPenAfterPlot.get()},
        {"SplashScreen", chkDisplaySplash.get()},       {"OpenSettings", chkOpenSettings.get()},
    };
    for (const auto& [key, box] : prompts)
        values.push_back({"Prompts", key, box->isChecked() ? "1" : "0"});

    // If any folder cannot be made, none of the four paths is stored, so the earlier stored paths
    // remain.
    if (MakeDefaultDirectories()) {
        for (int i = 0; i < 4; ++i)
            values.push_back(
                {"Paths", DefaultFolders::SettingKey(kFolderKinds[i]), txtFilePaths[i]->text().toStdString()});
    }

    // The slider's 0 to 10 range means ShadeColour never returns -1 here.
    if (const std::int32_t shade = ShadeColour(sldGraticuleShade->value()); shade >= 0)
        values.push_back({"Graticule", "Shade", std::to_string(shade)});
    // With no font chosen (the stored face is not a font of this desktop) the stored font stays.
    if (combFontSelection->currentIndex() >= 0)
        values.push_back({"Preferences", "DefaultFont", combFontSelection->currentText().toStdString()});
    // Everything is written in one setAll call.
    settings().setAll(values);
}

void frmPreferences::cmdDefault_Click()
{
    // Only pens, Amplitude, ImpedanceAdmittance, Prompts and Paths are reset; XRGB, Graticule, the
    // font and View keep their stored values.
    Values values;
    for (int i = 0; i < 10; ++i)
        values.push_back(
            {"Pens", MainModule::PenSettingKey(i), std::to_string(MainModule::DefaultPenColours[static_cast<size_t>(i)])});
    values.insert(values.end(), {{"Amplitude", "AxisScaleLin", "False"},
                                 {"Amplitude", "AxisScaleAuto", "False"},
                                 {"Amplitude", "PhaseGraph", "2"},
                                 {"ImpedanceAdmittance", "AxisScaleLin", "False"},
                                 {"ImpedanceAdmittance", "DisplayLimits", "Manual"},
                                 {"ImpedanceAdmittance", "PhaseGraph", "2"}});
    for (const auto& [key, value] : {std::pair{"NotifyDevice", "0"}, {"PromptDevice", "0"}, {"PromptOverwrite", "1"},
                                     {"LockPenAfterPlot", "0"}, {"SplashScreen", "1"}, {"OpenSettings", "1"}})
        values.push_back({"Prompts", key, value});
    // Default folders are written without being made; the folders are made later by
    // SavePreferences.
    const QStringList folders = DefaultFolderTexts();
    for (int i = 0; i < 4; ++i)
        values.push_back({"Paths", DefaultFolders::SettingKey(kFolderKinds[i]), folders[i].toStdString()});
    settings().setAll(values);
    if (MainModule::gfrmMain)
        MainModule::gfrmMain->penInitialise();
    // Reloads the dialog from the settings just written, so every control shows the defaults along
    // with the keys left untouched.
    LoadPreferences();
}
