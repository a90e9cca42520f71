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
class frmDirSelect : public forms::Form {
public:
    frmDirSelect();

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

    void btnMakeDir_Click();
    void btnOK_Click();

    bool applyScriptedAnswer(const forms::ModalAnswer& answer) override;

protected:
    void createControls(QWidget* window) override;
    void Form_Load() override;
    void Form_QueryUnload(bool& cancel, forms::UnloadMode mode) override;
    void Dir1_Change();
};
