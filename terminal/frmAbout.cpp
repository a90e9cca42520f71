/*
 * Builds and runs the about box. The constructor makes it a fixed dialog, centred on its owner,
 * that sees keys first. createControls places the controls: the title in a larger bold font, the
 * version, two sunken rules, a plain-text description and OK. Form_Load fills the caption, title
 * and version from modMain. OK, Return and Escape all unload the box.
 */
#include "frmAbout.h"

#include "modMain.h"

#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

#include <QFrame>

frmAbout::frmAbout() : forms::Form(QStringLiteral("frmAbout"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setCentreOnOwner(true);
    setDesignSize(5730, 3300);
    // Lets Form_KeyDown see Return and Escape before the focused control does, so either key
    // closes the box.
    KeyPreview = true;
}

void frmAbout::createControls(QWidget* window)
{
    auto* title = new QLabel(window);
    QFont large = title->font();
    // The default size times 1.6: for example, 8 points becomes 12.8.
    large.setPointSizeF(large.pointSizeF() * 1.6);
    large.setBold(true);
    title->setFont(large);
    forms::placeControl(title, 240, 180, 5100, 480);
    lblTitle = title;
    auto* version = new QLabel(window);
    forms::placeControl(version, 240, 720, 5100, 300);
    lblVersion = version;
    // Two sunken rules: one below the version and one above OK.
    for (int top : {1080, 2400}) {
        auto* line = new QFrame(window);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        forms::placeControl(line, 120, top, 5370, 30);
    }
    auto* description = new QLabel(window);
    description->setTextFormat(Qt::PlainText);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    forms::placeControl(description, 240, 1200, 5100, 1100);
    lblDescription = description;
    auto* ok = new QPushButton(QStringLiteral("OK"), window);
    forms::placeControl(ok, 4275, 2640, 1215, 375);
    forms::onClick(static_cast<QAbstractButton*>(ok), [this] { cmdOK_Click(); });
    cmdOK = ok;
}

void frmAbout::Form_Load()
{
    setCaption(QStringLiteral("About ") + modMain::ProgramTitle);
    lblVersion->setText(QStringLiteral("Version %1.%2.%3").arg(modMain::AppMajor).arg(modMain::AppMinor).arg(modMain::AppRevision));
    lblTitle->setText(modMain::ProgramTitle);
}

void frmAbout::cmdOK_Click()
{
    unload();
}

void frmAbout::Form_KeyDown(int& keyCode, int)
{
    if (keyCode == forms::KeyCode::Return || keyCode == forms::KeyCode::Escape) {
        // Setting the key to 0 stops it going any further.
        keyCode = 0;
        cmdOK_Click();
    }
}
