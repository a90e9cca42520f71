#pragma once

#include "DeviceLink.h"

#include "forms/CommonDialog.h"
#include "forms/ControlArray.h"
#include "forms/MdiFrame.h"
#include "forms/MenuBar.h"
#include "forms/StatusBar.h"
#include "forms/ToolBar.h"

#include <QLabel>
#include <QStringList>

#include <cstdint>
#include <memory>

class frmDocument;
class ClickLabel;
namespace ferrow {
class FerrowClient;
}

// The main window: a multiple-document frame with menus, tool bar, pen bar and
// status bar, the link control `Device`, the script checker `Ferrow` and the
// shared common dialog. Its parts live in separate files: start-up and
// lifecycle (frmMain.cpp), documents and files (frmMainDocuments.cpp), the pen
// bar (frmMainPenBar.cpp) and the instrument commands (instrument/).
class frmMain : public forms::MdiFrame {
public:
    frmMain();
    ~frmMain() override;

    // ---- controls ----
    DeviceLink& Device() { return *device_; }
    // Replaces the link control (before the window loads); null makes an offline link.
    void SetDevice(std::unique_ptr<DeviceLink> device);
    ferrow::FerrowClient& Ferrow();
    forms::Ctl<forms::ToolBar> tbToolBar{this};
    forms::Ctl<forms::ToolBar> tbPenBar{this};
    forms::ControlArray<ClickLabel> lblPen{this};
    forms::Ctl<forms::StatusBar> sbStatusBar{this};
    forms::CommonDialog dlgCommonDialog;
    forms::Ctl<forms::MenuBar> menuBar{this};
    forms::Ctl<forms::MenuItem> mnuFileBar4{this};
    forms::ControlArray<forms::MenuItem> mnuFileMRU{this};
    forms::Ctl<forms::MenuItem> mnuEditUndo{this};
    forms::Ctl<forms::MenuItem> mnuEditRedo{this};
    forms::Ctl<forms::MenuItem> mnuEditPaste{this};
    forms::Ctl<forms::MenuItem> mnuViewMarkPoints{this};
    forms::Ctl<forms::MenuItem> mnuTestRepeat{this};

    // The active document, or null.
    frmDocument* ActiveDocument() const;

    // ---- instrument (instrument/frmMainInstrument.cpp) ----
    void SetRepeatStatus(bool bfRepeat);
    void GUISetPlotting();
    void GUISetViewing();
    bool QuestionTestCancel();
    void OpenFirstDeviceFound();
    void Device_Connect();
    void Device_DataReceived();
    void Device_Disconnect();
    void Device_WriteBufferFull();
    void Device_WriteFailed();
    void mnuTestStart_Click();
    void mnuTestStopTest_Click();
    void mnuTestRepeat_Click();
    void mnuTestSettings_Click();
    void mnuTestDevice_Click();
    void mnuRunTestScript_Click();
    void mnuReRunLastTestScript_Click();
    void RunScriptFile(const QString& strFileName);
    void mnuAnalysis_Click();
    // Admittance loop (views/frmMainViews.cpp).
    void mnuGvsB_Click();
    void mnuDeviceProperties_Click();
    void ShowScriptMessages();
    // True when the active document's current pen holds a point.
    bool CurrentPenHasData();

    // ---- lifecycle (frmMain.cpp) ----
    void SaveMainWindowPosition();
    void MDIForm_Resize();

    // ---- documents and files (frmMainDocuments.cpp) ----
    void UpdateQuickFileList(const QString& strFilePathName);
    // The stored recent-file list, File1 to File3 ("" where empty).
    static QStringList StoredRecentFiles();
    // Records a file just opened or saved in the stored recent-file list and
    // returns the list: a path not yet stored goes to the top and the others
    // move down (the third drops out); a stored one keeps its place. The list
    // is read, changed and written in one locked step of the settings, so
    // copies of the program running at once keep each other's entries.
    static QStringList StoreRecentFile(const QString& strFilePathName);
    int GetCurrentDocumentIndex();
    frmDocument* LoadNewDoc();
    frmDocument* LoadNewCleanDoc();
    bool LoadExistingDocument(const QString& strFileName);
    bool boolArePathsSet();
    void OpenFileByExtension(const QString& path);
    void MDIForm_OLEDragDrop(const QStringList& files);
    void OLEDragDrop(const QStringList& files) override { MDIForm_OLEDragDrop(files); }
    // Checks a script with Ferrow, then runs it or shows the checker's report.
    void RunCheckedScript(const QString& path);
    void mnuFileNew_Click();
    void mnuFileOpen_Click();
    void mnuFileClose_Click();
    void mnuFileSave_Click();
    void mnuFileSaveAs_Click();
    void mnuFileSaveAll_Click();
    void mnuFileProperties_Click();
    void mnuFilePrint_Click();
    void mnuFileExport_Click();
    void mnuFileMRU_Click(int Index);
    void mnuFileExit_Click();
    void mnuWindowCloseAll_Click();
    void mnuWindowCascade_Click();
    void mnuWindowTileHorizontal_Click();
    void mnuWindowTileVertical_Click();
    void mnuWindowArrangeIcons_Click();
    void mnuNextDocument_Click() { ActivateNextDocument(); }
    void mnuPreviousDocument_Click() { ActivatePreviousDocument(); }
    void ActivateNextDocument();
    void ActivatePreviousDocument();
    // Folder and names of the open dialog's answer.
    static QString SplitFileSelection(const QString& selection, QStringList& names);

    // ---- tool bar, Edit, View and Help commands (frmMainCommands.cpp) ----
    void mnuEditUndo_Click();
    void mnuEditRedo_Click();
    void mnuEditCut_Click();
    void mnuEditCopy_Click();
    void mnuEditPaste_Click();
    void mnuPreferences_Click();
    void mnuViewToolbar_Click();
    void mnuViewPenBar_Click();
    void mnuViewStatusBar_Click();
    void mnuViewZoomExtents_Click();
    void mnuViewMarkPoints_Click();
    void mnuViewAddText_Click();
    void mnuManual_Click();
    void mnuInterimManual_Click();
    void mnuHelpOnLine_Click();
    void mnuHelpAbout_Click();
    void tbToolBar_ButtonClick(forms::ToolBarButton& Button);
    // Graph view options of the active document (options/frmMainViewOptions.cpp).
    void mnuViewOptions_Click();
    void ShowGraphViewOptions(frmDocument& document);
    // Tests the active document's current pen against its masks (frmMainCheckMask.cpp).
    void mnuCheckMask_Click();

    // ---- pen bar (frmMainPenBar.cpp) ----
    void penInitialise();
    void penSetActive(std::int16_t iPenNumber);
    void penShowCurrent(std::int16_t iPenNumber);
    void penView_Click();
    void lblPen_MouseDown(int Index, Qt::MouseButton Button);
    void tbPenBar_ButtonClick(forms::ToolBarButton& Button);
    // The pen whose label carries the border, or -1.
    int MarkedPen() const { return markedPen_; }
    // A pen label's back colour (text in contrast) and caption.
    void SetPenLabel(int pen, std::int32_t colour, const QString& caption);
    std::int32_t PenLabelColour(int pen);
    // A pen's default colour for new documents: its label (when no document
    // shows its own colours), the colour list and the settings.
    void SetDefaultPenColour(int pen, std::int32_t colour);
    // The shared colour dialog, starting on `colour`; false when cancelled.
    bool ChooseColour(std::int32_t& colour);
    // Pictures of the pen bar's check buttons, by their image-list index.
    // Positions (from 1) of the bar buttons that documents update.
    static constexpr int PenBarLock = 1, PenBarView = 3;
    static constexpr int ToolBarPaste = 10, ToolBarMarkPoints = 14, ToolBarZoomExtents = 15, ToolBarUndo = 16, ToolBarRedo = 17;
    static constexpr int PictureUnlocked = 22, PictureLocked = 23, PictureHidden = 26, PictureShown = 32;
    static QIcon PenBarPicture(int index);

    // The program ends when the main window has unloaded (not in tests).
    bool QuitOnUnload = false;

    // A document tells the frame it became the active one.
    void DocumentActivated(frmDocument* document);

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Form_Unload(bool& cancel) override;
    void Form_Resize() override;

private:
    // Connects the five events of the link control to their handlers.
    void WireDeviceEvents();
    void CreateMenus(QWidget* window);
    void CreateToolBar(QWidget* window);
    void CreatePenBar(QWidget* window);
    void CreateStatusBar(QWidget* window);
    void ListDocumentsInWindowMenu();
    bool TestQuestionCancels();
    // A script is being downloaded into the instrument.
    static bool ScriptDownloading();
    // Save and Save As: the active document, unless its format is newer or a test asks first.
    void SaveActiveDocument(bool saveAs);
    void ShowOutOfMemoryMessage();
    int FindDocumentByFile(const QString& path);
    frmDocument* CreateDocument();
    void penLock_Click();
    void penUnlockAll_Click();
    void penViewAll_Click();
    void UnloadDialogs();
    // The refusal of a document of a newer format, titled after the command.
    void RefuseNewFormat(const QString& strTitle);
    // Copies the current pen and checks that the clipboard holds the copy;
    // when it does not, the clipboard gets its old text back and the user is told.
    bool CopyPenToClipboard(frmDocument& document, const QString& strTitle);
    void OpenManual(const char* defaultName);

    std::unique_ptr<DeviceLink> device_;
    std::unique_ptr<ferrow::FerrowClient> ferrow_;
    std::vector<std::unique_ptr<frmDocument>> documents_;   // every document made in this run
    void StylePenLabel(int pen);

    frmDocument* lastActive_ = nullptr;
    int markedPen_ = -1;
};
