#pragma once

#include "forms/Form.h"
#include "forms/FolderLists.h"

#include <QLabel>
#include <QPushButton>

#include <cstdint>

// The folder picker. The caller sets the start folder (SetPath), its caption,
// shows it modally and reads Status: 1 when OK was pressed (the folder is
// Dir1's path), 2 when the window was closed. Closing only hides it, so the
// lists are kept for the next use. The file system has one root here, so there
// is no drive list.
//
// A program may choose, before the first load, the picker with a Cancel
// button (Status 2) and no close box, whose New Folder asks for the name with
// frmEnterDirName, owned by the program's main window, and makes one folder
// level inside the current folder.
class frmDirSelect : public forms::Form {
public:
    frmDirSelect();

    void setWithCancel(bool on);
    bool withCancel() const { return withCancel_; }

    QString StartPath;
    std::int16_t Status = 0;

    void SetPath(const QString& strPath);
    void Reset();

    forms::Ctl<QLabel> lblPath{this};
    forms::Ctl<forms::DirListBox> Dir1{this};
    forms::Ctl<forms::FileListBox> File1{this};
    forms::Ctl<QPushButton> btnReset{this};
    forms::Ctl<QPushButton> btnMakeDir{this};
    forms::Ctl<QPushButton> btnOK{this};
    forms::Ctl<QPushButton> btnCancel{this};   // null in the picker without Cancel

    void btnMakeDir_Click();
    void btnOK_Click();
    void btnCancel_Click();

    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Dir1_Change();

private:
    void MakeDirNamedByPrompt();

    bool withCancel_ = false;
};
