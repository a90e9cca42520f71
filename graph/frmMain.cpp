// The main window: its controls, menus and bars, and its lifecycle from load
// to the fixed unload order at the end of the program.
#include "frmMain.h"

#include "DialogRegistry.h"
#include "DocumentCollection.h"
#include "MainModuleGlobals.h"
#include "ClickLabel.h"
#include "document/frmDocument.h"
#include "frmPreferences.h"
#include "imlToolbarIcons.h"
#include "instrument/DeviceModule.h"
#include "instrument/InstrumentDialogs.h"
#include "update/UpdateDialogs.h"

#include "GeneralFunctions.h"
#include "NoInstrumentReason.h"

#include "common/NumberText.h"
#include "common/SettingsStore.h"
#include "ferrow/FerrowClient.h"
#include "forms/App.h"
#include "forms/Twips.h"
#include "frmTesmerMessage.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QToolBar>

// The frame starts with an offline device link, so `Device()` has an object to return before any
// instrument is chosen.
frmMain::frmMain() : forms::MdiFrame(QStringLiteral("frmMain")), device_(std::make_unique<OfflineDeviceLink>())
{
    setDesignSize(8445, 6075);
    setAcceptFiles(true);
    WireDeviceEvents();
}

frmMain::~frmMain() = default;

// A null device falls back to a new offline link. The events are wired again because they belong
// to the link that has just replaced the old one.
void frmMain::SetDevice(std::unique_ptr<DeviceLink> device)
{
    device_ = device ? std::move(device) : std::make_unique<OfflineDeviceLink>();
    WireDeviceEvents();
}

// The client is created and `create()` is called on first use only. Later calls return the same
// client.
ferrow::FerrowClient& frmMain::Ferrow()
{
    if (!ferrow_) {
        ferrow_ = std::make_unique<ferrow::FerrowClient>();
        ferrow_->create();
    }
    return *ferrow_;
}

frmDocument* frmMain::ActiveDocument() const
{
    // This is null when no form is active or when the active form is not a document.
    return dynamic_cast<frmDocument*>(ActiveForm());
}

// ---- controls ----

void frmMain::createControls(QWidget* window)
{
    window->setWindowTitle(MainModule::AppTitle);
    CreateMenus(window);
    CreateToolBar(window);
    CreatePenBar(window);
    CreateStatusBar(window);
    // Activating a window that is not a document, or none at all, forgets the last active
    // document.
    QObject::connect(mdiArea(), &QMdiArea::subWindowActivated, window, [this](QMdiSubWindow*) {
        if (ActiveDocument() == nullptr)
            lastActive_ = nullptr;
    });
}

void frmMain::CreateMenus(QWidget* window)
{
    auto* bar = new forms::MenuBar(window);
    menuBar = bar;
    using Handler = void (frmMain::*)();
    // Wraps a member-function handler as the menu's callback and ignores the index it receives.
    // The reference it returns lets callers keep pointers such as `mnuEditUndo` or tick an item.
    const auto item = [&](forms::MenuItem& menu, const char* name, const char* caption, const char* shortcut,
                          Handler handler) -> forms::MenuItem& {
        return bar->addItem(menu, QString::fromLatin1(name), QString::fromUtf8(caption), QString::fromLatin1(shortcut),
                            [this, handler](int) { (this->*handler)(); });
    };

    forms::MenuItem& file = bar->addMenu(QStringLiteral("mnuFile"), QStringLiteral("&File"));
    item(file, "mnuFileNew", "&New", "Ctrl+N", &frmMain::mnuFileNew_Click);
    item(file, "mnuFileOpen", "&Open...", "Ctrl+O", &frmMain::mnuFileOpen_Click);
    item(file, "mnuFileClose", "&Close", "Ctrl+F4", &frmMain::mnuFileClose_Click);
    bar->addSeparator(file, QStringLiteral("mnuFileBar1"));
    item(file, "mnuFileSave", "&Save", "Ctrl+S", &frmMain::mnuFileSave_Click);
    item(file, "mnuFileSaveAs", "Save &As...", "Ctrl+A", &frmMain::mnuFileSaveAs_Click);
    item(file, "mnuFileSaveAll", "Save A&ll", "Ctrl+L", &frmMain::mnuFileSaveAll_Click);
    bar->addSeparator(file, QStringLiteral("mnuFileBar2"));
    item(file, "mnuFileProperties", "Propert&ies...", "Ctrl+I", &frmMain::mnuFileProperties_Click);
    item(file, "mnuFilePrint", "&Print...", "Ctrl+P", &frmMain::mnuFilePrint_Click);
    item(file, "mnuFileExport", "&Export...", "Ctrl+E", &frmMain::mnuFileExport_Click);
    mnuFileBar4 = &bar->addSeparator(file, QStringLiteral("mnuFileBar4"));
    // Three array items, indices 1 to 3 with empty captions, follow `mnuFileBar4`. Each passes its
    // own index to `mnuFileMRU_Click`.
    for (int i = 1; i <= 3; ++i)
        mnuFileMRU.setElement(i, &bar->addArrayItem(file, QStringLiteral("mnuFileMRU"), i, QString(),
                                                    [this](int index) { mnuFileMRU_Click(index); }));
    bar->addSeparator(file, QStringLiteral("mnuFileBar5"));
    item(file, "mnuFileExit", "E&xit", "", &frmMain::mnuFileExit_Click);

    forms::MenuItem& edit = bar->addMenu(QStringLiteral("mnuEdit"), QStringLiteral("&Edit"));
    mnuEditUndo = &item(edit, "mnuEditUndo", "&Undo zoom", "Ctrl+Z", &frmMain::mnuEditUndo_Click);
    mnuEditRedo = &item(edit, "mnuEditRedo", "&Redo zoom", "Ctrl+Y", &frmMain::mnuEditRedo_Click);
    bar->addSeparator(edit, QStringLiteral("mnuEditBar1"));
    item(edit, "mnuEditCut", "Cu&t", "Ctrl+X", &frmMain::mnuEditCut_Click);
    item(edit, "mnuEditCopy", "&Copy", "Ctrl+C", &frmMain::mnuEditCopy_Click);
    mnuEditPaste = &item(edit, "mnuEditPaste", "&Paste", "Ctrl+V", &frmMain::mnuEditPaste_Click);
    // Paste is enabled when a document finds pen data it can take on the clipboard.
    mnuEditPaste->setEnabled(false);
    bar->addSeparator(edit, QStringLiteral("mnuEditBar2"));
    item(edit, "mnuPreferences", "P&references...", "F2", &frmMain::mnuPreferences_Click);

    forms::MenuItem& view = bar->addMenu(QStringLiteral("mnuView"), QStringLiteral("&View"));
    // The three bars are created visible, so their View items start ticked.
    item(view, "mnuViewToolbar", "&Toolbar", "Ctrl+T", &frmMain::mnuViewToolbar_Click).setChecked(true);
    item(view, "mnuViewPenBar", "&Pen Bar", "Ctrl+Q", &frmMain::mnuViewPenBar_Click).setChecked(true);
    item(view, "mnuViewStatusBar", "Status &Bar", "Ctrl+B", &frmMain::mnuViewStatusBar_Click).setChecked(true);
    bar->addSeparator(view, QStringLiteral("mnuViewBar1"));
    item(view, "mnuViewZoomExtents", "&Zoom Extents", "Ctrl+W", &frmMain::mnuViewZoomExtents_Click);
    mnuViewMarkPoints = &item(view, "mnuViewMarkPoints", "&Mark Data Points", "Ctrl+M", &frmMain::mnuViewMarkPoints_Click);
    item(view, "mnuViewAddText", "&Add Text...", "F4", &frmMain::mnuViewAddText_Click);
    item(view, "mnuGvsB", "Admittance &Loop", "Ctrl+G", &frmMain::mnuGvsB_Click);
    item(view, "mnuViewOptions", "Graph View &Options...", "F3", &frmMain::mnuViewOptions_Click);

    forms::MenuItem& test = bar->addMenu(QStringLiteral("mnuTest"), QStringLiteral("&Test"));
    item(test, "mnuTestStart", "&Start", "F5", &frmMain::mnuTestStart_Click);
    item(test, "mnuTestStopTest", "S&top", "F6", &frmMain::mnuTestStopTest_Click);
    mnuTestRepeat = &item(test, "mnuTestRepeat", "&Repeat", "Ctrl+F5", &frmMain::mnuTestRepeat_Click);
    bar->addSeparator(test, QStringLiteral("mnuTestBar1"));
    item(test, "mnuRunTestScript", "&Run Script...", "", &frmMain::mnuRunTestScript_Click);
    item(test, "mnuReRunLastTestScript", "Re-Run &Last Script", "Shift+F5", &frmMain::mnuReRunLastTestScript_Click);
    item(test, "mnuCheckMask", "&Check Mask", "Ctrl+Shift+F5", &frmMain::mnuCheckMask_Click);
    bar->addSeparator(test, QStringLiteral("mnuTestBar2"));
    item(test, "mnuAnalysis", "PZT &Analysis", "Ctrl+F", &frmMain::mnuAnalysis_Click);
    item(test, "mnuTestSettings", "Setti&ngs...", "F7", &frmMain::mnuTestSettings_Click);
    item(test, "mnuTestDevice", "&Device...", "F8", &frmMain::mnuTestDevice_Click);

    forms::MenuItem& windows = bar->addMenu(QStringLiteral("mnuWindow"), QStringLiteral("&Window"));
    item(windows, "mnuWindowCascade", "&Cascade", "F11", &frmMain::mnuWindowCascade_Click);
    item(windows, "mnuWindowTileHorizontal", "Tile &Horizontal", "Ctrl+F9", &frmMain::mnuWindowTileHorizontal_Click);
    item(windows, "mnuWindowTileVertical", "Tile &Vertical", "F9", &frmMain::mnuWindowTileVertical_Click);
    item(windows, "mnuWindowArrangeIcons", "&Arrange Icons", "Shift+F9", &frmMain::mnuWindowArrangeIcons_Click);
    bar->addSeparator(windows, QStringLiteral("mnuWindowBar1"));
    item(windows, "mnuNextDocument", "&Next document", "Shift+F1", &frmMain::mnuNextDocument_Click);
    item(windows, "mnuPreviousDocument", "&Previous document", "Shift+F2", &frmMain::mnuPreviousDocument_Click);
    item(windows, "mnuWindowCloseAll", "Close A&ll", "Ctrl+F12", &frmMain::mnuWindowCloseAll_Click);
    // The Window menu's document list is rebuilt each time the menu is about to open.
    QObject::connect(windows.menu(), &QMenu::aboutToShow, bar, [this] { ListDocumentsInWindowMenu(); });

    forms::MenuItem& help = bar->addMenu(QStringLiteral("mnuHelp"), QStringLiteral("&Help"));
    item(help, "mnuManual", "&User Manual", "F1", &frmMain::mnuManual_Click);
    item(help, "mnuInterimManual", "User &Manual Annex 1", "", &frmMain::mnuInterimManual_Click);
    item(help, "mnuHelpOnLine", "Morvane Instruments &On Line", "Ctrl+Shift+F1", &frmMain::mnuHelpOnLine_Click);
    item(help, "mnuDeviceProperties", "About &Instrument", "Ctrl+D", &frmMain::mnuDeviceProperties_Click);
    item(help, "mnuHelpAbout", "&About Tarnveil", "Ctrl+F1", &frmMain::mnuHelpAbout_Click);
}

void frmMain::CreateToolBar(QWidget* window)
{
    auto* bar = new forms::ToolBar(window, QStringLiteral("tbToolBar"));
    tbToolBar = bar;
    struct Button {
        const char* key;
        const char* tip;
        forms::ButtonStyle style;
    };
    using forms::ButtonStyle;
    // Only "Repeat Test" stays pressed when clicked; "Mark Points" is pressed
    // and released by the program.
    static const Button buttons[] = {
        {"New", "New", ButtonStyle::Default},
        {"Open", "Open", ButtonStyle::Default},
        {"Save", "Save", ButtonStyle::Default},
        {"Export Data", "Export Data", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"Print", "Print", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"Cut", "Cut", ButtonStyle::Default},
        {"Copy", "Copy", ButtonStyle::Default},
        {"Paste", "Paste", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"GraphView", "Graph View Options", ButtonStyle::Default},
        {"Add Text", "Add Text", ButtonStyle::Default},
        {"Mark Points", "Mark Data Points", ButtonStyle::Default},
        {"Zoom Extents", "Zoom Extents", ButtonStyle::Default},
        {"Undo", "Undo Zoom", ButtonStyle::Default},
        {"Redo", "Redo Zoom", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"Start Test", "Start Test", ButtonStyle::Default},
        {"Stop Test", "Stop Test", ButtonStyle::Default},
        {"Repeat Test", "Repeat Test", ButtonStyle::Check},
        {"", "", ButtonStyle::Separator},
        {"Test Settings", "Test Settings", ButtonStyle::Default},
        {"Connect Device", "Connect Device", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"Previous document", "Previous document", ButtonStyle::Default},
        {"Next document", "Next document", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
        {"Help", "Help", ButtonStyle::Default},
        {"", "", ButtonStyle::Separator},
    };
    // Separators have empty keys. Each button's picture is looked up by the same key that names
    // it.
    for (const Button& b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        bar->addButton(key, QString::fromLatin1(b.tip), b.style, imlToolbarIcons::Picture(key));
    }
    // The pictures carry the buttons; the texts are their tool tips.
    bar->widget()->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // Paste starts disabled on the tool bar as well as in the Edit menu.
    bar->button(ToolBarPaste).setEnabled(false);
    bar->ButtonClick = [this](forms::ToolBarButton& button) { tbToolBar_ButtonClick(button); };
}

// The Window menu ends with the open documents, the active one ticked.
void frmMain::ListDocumentsInWindowMenu()
{
    QMenu* menu = menuBar->item(QStringLiteral("mnuWindow"))->menu();
    // Entries from an earlier showing are marked with the "documentEntry" property and removed
    // first. They are deleted later rather than at once, since the menu may still be using them.
    for (QAction* action : menu->actions()) {
        if (action->property("documentEntry").toBool()) {
            menu->removeAction(action);
            action->deleteLater();
        }
    }
    // With no collection or no documents nothing is added, not even the separator.
    if (!MainModule::gcolDocuments || MainModule::gcolDocuments->Count() == 0)
        return;
    QAction* separator = menu->addSeparator();
    separator->setProperty("documentEntry", true);
    int number = 0;
    for (frmDocument* document : MainModule::gcolDocuments->Items()) {
        // Documents are numbered from 1 with an '&' mnemonic, so the second document captioned
        // "crystal" appears as "&2 crystal".
        QAction* entry = menu->addAction(QStringLiteral("&%1 %2").arg(++number).arg(document->caption()));
        entry->setProperty("documentEntry", true);
        entry->setCheckable(true);
        entry->setChecked(document == ActiveDocument());
        QObject::connect(entry, &QAction::triggered, menu, [this, document] { activate(document); });
    }
}

void frmMain::CreateStatusBar(QWidget* window)
{
    auto* bar = new forms::StatusBar(window);
    sbStatusBar = bar;
    // The first panel is the link status. `Form_Load` addresses it as panel 1 when no instrument
    // is open.
    bar->addPanel(QStringLiteral("Disconnected"), QStringLiteral("Device link status"), 1400);
    bar->addPanel(QString(), QStringLiteral("Current Pen "), 500);
    bar->addPanel(QString(), QStringLiteral("Frequency A in Hz"));
    bar->addPanel(QString(), QStringLiteral("Frequency B in Hz"));
    bar->addPanel(QString(), QStringLiteral("Number of test points"));
    bar->addPanel(QString(), QStringLiteral("Phase data acquisition"));
    bar->addPanel(QString(), QStringLiteral("Test Period in mS"));
    bar->addPanel(QString(), QStringLiteral("Oscillator idle frequency"));
    bar->addPanel(QString(), QStringLiteral("Sweep direction"));
    bar->addPanel(QString(), QStringLiteral("Oscillator output attenuation"));
    bar->addPanel(QStringLiteral("X:"), QStringLiteral("X value"), 1500);
    bar->addPanel(QStringLiteral("Y:"), QStringLiteral("Y value"), 1500);
}

// ---- lifecycle ----

void frmMain::Form_Load()
{
    MainModule::gbfTesting = false;
    // Shared access is set to 1 only when the "TestSchedule" privilege reads exactly 1. Any other
    // value gives 0.
    const double shared = GeneralFunctions::SettingNumber(MainModule::AppSettings(), "privilege", "TestSchedule", "0");
    Device().SetShareAccess(shared == 1 ? 1 : 0);
    GeneralFunctions::RestoreWindowPlacement(*this, MainModule::RunningTitleSettings(), "Window");

    // Without file paths the user is told so, then shown Preferences modally on its file paths tab
    // before loading continues.
    if (!boolArePathsSet()) {
        forms::the<frmTesmerMessage>().message(this, QStringLiteral("Please enter the paths to your files."), 64,
                                               QStringLiteral("Paths not set"));
        frmPreferences& preferences = forms::the<frmPreferences>();
        preferences.load();
        preferences.centreOver(nullptr);
        preferences.SSTab1->setCurrentIndex(frmPreferences::FilePathsTab);
        preferences.showModal(this);
    }
    penInitialise();
    UpdateQuickFileList(QString());
    // After a splash screen the frame waits 2200 on the device, then shows itself and unloads the
    // splash if it has registered.
    if (MainModule::gbfSplashShown) {
        Device().Wait(2200);
        show();
        if (forms::Form* splash = DialogRegistry::Find(QStringLiteral("frmSplash")))
            splash->unload();
    } else {
        show();
    }
    // The device globals and the instrument and update dialogs are made only after the main window
    // is shown.
    DeviceModule::InitialiseDeviceGlobals();
    InstrumentDialogs::MakeDialogs();
    UpdateDialogs::MakeDialogs();
    // A "PromptDevice" value of exactly 1 asks the user for a device. Any other value opens the
    // first device found.
    if (GeneralFunctions::SettingNumber(MainModule::AppSettings(), "Prompts", "PromptDevice", "0") == 1)
        mnuTestDevice_Click();
    else
        OpenFirstDeviceFound();
    // No instrument at start: the link status says why when the device host knows.
    if (!Device().IsOpen())
        sbStatusBar->setText(1, NoInstrumentReason::Added(QStringLiteral("Disconnected"), QStringLiteral(": "))
                                    .replace(QLatin1Char('\n'), QStringLiteral("; ")));
}

void frmMain::Form_Resize()
{
    MDIForm_Resize();
}

void frmMain::MDIForm_Resize()
{
    // Only a normal-state window whose left edge is exactly -245760 is moved and resized to 10000
    // by 8000 at the origin.
    if (windowState() == forms::StateNormal && left() == -245760)
        move(0, 0, 10000, 8000);
}

void frmMain::SaveMainWindowPosition()
{
    r41::SettingsStore placement = MainModule::RunningTitleSettings();
    // A minimized state is never stored, so the earlier stored state is kept.
    const int state = windowState();
    if (state != forms::StateMinimized)
        placement.set("Window", "State", std::to_string(state));
    placement.set("Window", "Left", r41::singleToText(static_cast<float>(left())));
    placement.set("Window", "Top", r41::singleToText(static_cast<float>(top())));
    // Width and height are stored only in the normal state, so a maximized size never overwrites
    // the normal one. Positions are stored as single-precision text.
    if (state == forms::StateNormal) {
        placement.set("Window", "Width", r41::singleToText(static_cast<float>(width())));
        placement.set("Window", "Height", r41::singleToText(static_cast<float>(height())));
    }
}

void frmMain::Form_QueryUnload(bool&, forms::UnloadMode)
{
    // Setting `gbfAllowDocumentUnload` before the frame unloads lets the document windows unload
    // as part of the frame's shutdown.
    MainModule::gbfAllowDocumentUnload = true;
}

void frmMain::Form_Unload(bool&)
{
    // Test settings are saved before the device link is closed. `DoEvents` then runs pending
    // events before the dialogs are unloaded.
    DeviceModule::SaveTestSettings();
    Device().Close();
    SaveMainWindowPosition();
    forms::DoEvents();
    UnloadDialogs();
    // The quit is queued rather than called, so it runs only after this unload handler has
    // returned.
    if (QuitOnUnload)
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
}

void frmMain::UnloadDialogs()
{
    // Dialogs unload in the order the registry gives. Names with no registered form, or forms not
    // loaded, are skipped.
    for (const QString& name : DialogRegistry::UnloadOrder()) {
        forms::Form* dialog = DialogRegistry::Find(name);
        if (dialog && dialog->isLoaded())
            dialog->unload();
    }
}
