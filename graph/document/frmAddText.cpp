/*
 * Builds and runs the Add Text dialog for the chart of the active document. createControls lays
 * out the title box, a two-column grid of ten legend rows with a colour spot each, and the three
 * buttons. Form_Load copies the chart's title, labels and pen colours into these controls, edits
 * enable Apply, and cmdApply_Click writes the texts back. Document is looked up through the main
 * window at every use, so each action works on whichever document is active at that moment.
 */
#include "frmAddText.h"

#include "DialogRegistry.h"
#include "MainModuleGlobals.h"
#include "frmDocument.h"
#include "frmMain.h"

#include "chart/ChartTypes.h"
#include "forms/Events.h"
#include "forms/Keys.h"
#include "forms/Placement.h"

using namespace PenSubsetGroup;

frmAddText::frmAddText() : forms::Form(QStringLiteral("frmAddText"))
{
    setBorderStyle(forms::BorderStyle::FixedDialog);
    setMinButton(false);
    setMaxButton(false);
    setShowInTaskbar(false);
    setCentreOnOwner(true);
    setDesignSize(6720, 4260);
    KeyPreview = true;
    // The dialog is registered under its form name, "frmAddText".
    DialogRegistry::Register(name(), this);
}

void frmAddText::createControls(QWidget* window)
{
    window->setWindowTitle(QStringLiteral("Add Text"));
    auto* title = new QGroupBox(QStringLiteral("&Title"), window);
    forms::placeControl(title, 120, 60, 6360, 720);
    fTitle = title;
    auto* titleText = new QLineEdit(QStringLiteral("Title"), title);
    forms::placeControl(titleText, 120, 300, 6120, 315);
    txtMainTitle = titleText;
    forms::onChange(titleText, [this] { txtMainTitle_Change(); });
    forms::onKeyPress(titleText, [this](int& key) { txtMainTitle_KeyPress(key); });

    auto* legends = new QGroupBox(QStringLiteral("Pen Legend"), window);
    forms::placeControl(legends, 120, 900, 6360, 2580);
    fLegend = legends;
    for (int i = 0; i < Pens; ++i) {
        // Pens 1 to 5 in the left column, 6 to 10 in the right one.
        const double left = 120 + (i / 5) * 3180;
        const double top = 300 + (i % 5) * 450;
        // Pens 1 to 9 use their digit as the mnemonic; pen 10 puts it on the "0", since two digits
        // cannot both be the accelerator.
        const QString number = i < 9 ? QStringLiteral("Pen &%1").arg(i + 1) : QStringLiteral("Pen 1&0");
        auto* caption = new QLabel(number, legends);
        forms::placeControl(caption, left, top + 30, 645, 285);
        lblPen.setElement(i, caption);
        auto* spot = new QLabel(legends);
        forms::placeControl(spot, left + 660, top + 60, 195, 195);
        lblColourSpot.setElement(i, spot);
        auto* text = new QLineEdit(QStringLiteral("Legend %1").arg(i + 1), legends);
        forms::placeControl(text, left + 960, top, 2040, 315);
        txtPenLegend.setElement(i, text);
        // The buddy lets a pen's mnemonic move focus to its legend box.
        caption->setBuddy(text);
        forms::onKeyPress(text, [this, i](int& key) { txtPenLegend_KeyPress(i, key); });
    }

    const auto button = [window](const QString& caption, double left) {
        auto* b = new QPushButton(caption, window);
        forms::placeControl(b, left, 3660, 1095, 375);
        // Return typed in a box then presses no button; the key-press handlers use Return to move
        // focus instead.
        b->setAutoDefault(false);
        return b;
    };
    cmdApply = button(QStringLiteral("&Apply"), 3000);
    cmdCancel = button(QStringLiteral("&Cancel"), 4200);
    cmdOK = button(QStringLiteral("&OK"), 5400);
    forms::onClick(static_cast<QAbstractButton*>(cmdApply.peek()), [this] { cmdApply_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdCancel.peek()), [this] { cmdCancel_Click(); });
    forms::onClick(static_cast<QAbstractButton*>(cmdOK.peek()), [this] { cmdOK_Click(); });
}

frmDocument* frmAddText::Document() const
{
    return MainModule::gfrmMain ? MainModule::gfrmMain->ActiveDocument() : nullptr;
}

void frmAddText::Form_Load()
{
    frmDocument* document = Document();
    if (!document)
        return;
    QString name = document->caption();
    // For example, a 60-character caption shows as "..." followed by its last 50 characters.
    if (name.size() > 50)
        name = QStringLiteral("...") + name.right(50);
    setCaption(QStringLiteral("Add text: ") + name);
    const chart::SciGraph& chart = *document->sgGraph;
    txtMainTitle->setText(chart.MainTitle());
    for (int i = 0; i < Pens; ++i) {
        txtPenLegend[i]->setText(chart.SubsetLabels(i));
        lblColourSpot[i]->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid black;")
                                            .arg(chart::toQColor(chart.SubsetColors(i)).name()));
    }
    // Apply is disabled after the boxes are filled, so it starts off until the user edits
    // something.
    cmdApply->setEnabled(false);
}

void frmAddText::txtMainTitle_Change()
{
    cmdApply->setEnabled(true);
}

void frmAddText::txtMainTitle_KeyPress(int& KeyAscii)
{
    // Setting KeyAscii to 0 cancels the key, so a '|' never reaches the title.
    if (KeyAscii == '|') {
        KeyAscii = 0;
    } else if (KeyAscii == forms::KeyCode::Return) {
        KeyAscii = 0;
        txtPenLegend[0]->setFocus();
    }
}

void frmAddText::txtPenLegend_KeyPress(int Index, int& KeyAscii)
{
    // Legends have no change handler, so any key, Return included, enables Apply.
    cmdApply->setEnabled(true);
    if (KeyAscii == forms::KeyCode::Return) {
        KeyAscii = 0;
        // Return steps from pen 1 to pen 10 and then back to the title, whose Return goes to pen
        // 1, closing the loop.
        if (Index < Pens - 1)
            txtPenLegend[Index + 1]->setFocus();
        else
            txtMainTitle->setFocus();
    }
}

void frmAddText::cmdApply_Click()
{
    if (frmDocument* document = Document()) {
        chart::SciGraph& chart = *document->sgGraph;
        chart.setMainTitle(txtMainTitle->text());
        for (int i = 0; i < Pens; ++i) {
            chart.setSubsetLabels(i, txtPenLegend[i]->text());
            // The same text goes to the alternate subset, so the pen's legend matches in either
            // view.
            chart.setSubsetLabels(i + AltOffset, txtPenLegend[i]->text());
        }
        document->SetModified();
        // The texts show at once, while the dialog stays open.
        chart.setSGactions(ChartAction::Redraw);
    }
    // Apply is disabled even when no document is active, until the next edit.
    cmdApply->setEnabled(false);
}

void frmAddText::cmdOK_Click()
{
    // OK applies even when Apply is disabled, writing the unchanged texts again.
    cmdApply_Click();
    unload();
}

void frmAddText::cmdCancel_Click()
{
    unload();
}

// Cancel is the cancel button: Esc presses it.
void frmAddText::Form_KeyDown(int& keyCode, int)
{
    if (keyCode == forms::KeyCode::Escape) {
        // Clearing the code keeps Esc from being passed on once Cancel has handled it.
        keyCode = 0;
        cmdCancel_Click();
    }
}
