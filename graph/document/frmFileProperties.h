#pragma once

#include "forms/Form.h"

#include <QLabel>
#include <QPushButton>

class frmDocument;

// File Properties: where the active document's file lies and, from its
// provenance stamp, which program version made it, with which instrument and
// when.
class frmFileProperties : public forms::Form {
public:
    frmFileProperties();

    // Sets every label from the document.
    void ShowDetails(frmDocument* frmActive);

    forms::Ctl<QLabel> lblFileName{this};
    forms::Ctl<QLabel> lblFilePath{this};
    forms::Ctl<QLabel> lblDate{this};
    forms::Ctl<QLabel> lblVersion{this};
    forms::Ctl<QLabel> lblInstrument{this};
    forms::Ctl<QPushButton> btnOKButton{this};

    void btnOKButton_Click();
    void Form_KeyPress(int& KeyAscii) override;

    // The three parts of a provenance stamp "<program> | <instrument> : <date>".
    struct StampParts {
        QString version;
        QString instrument;
        QString date;
    };
    static StampParts SplitStamp(const QString& stamp);

protected:
    void createControls(QWidget* window) override;
};
